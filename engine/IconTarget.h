#pragma once
// The ICO target: the picture fitted into a 32 x 32 icon, centred on white.

#include <string>

class TBitmap;
class TBitmap32;
struct TTargetInput;

// The size the picture takes in the icon. A side above the icon's is brought
// down by an integer factor (the wider side first), so the result is close
// to but not exactly proportional; a smaller picture is not enlarged. No side
// becomes 0.
struct TIconFit {
    int Width;
    int Height;
};
TIconFit FitToIcon(int width, int height);

// The icon-sized picture SaveBitmapAsIcon gets: source scaled (linear
// filter) to FitToIcon and drawn centred on white; an odd overhang loses one
// column or row more on the right or bottom.
TBitmap IconSquare(const TBitmap32& source);

bool SaveAsIco(const TTargetInput& input, std::string& fileName);
