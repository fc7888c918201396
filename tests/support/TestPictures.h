#pragma once
// Made-up pictures for the writers' tests: red rises from left to right
// (0 to 255), green from top to bottom, and the test chooses blue and alpha,
// so that each writer meets the values it treats specially.

#include <algorithm>
#include <cstdint>

#include "Bitmap.h"
#include "Bitmap32.h"

namespace testsupport {

template <typename BlueOf, typename AlphaOf>
void FillGradient(TBitmap32& bitmap, int width, int height, BlueOf blueOf, AlphaOf alphaOf)
{
    bitmap.SetSize(width, height);
    const int right = width > 1 ? width - 1 : 1;
    const int bottom = height > 1 ? height - 1 : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, Color32(static_cast<uint8_t>(x * 255 / right), static_cast<uint8_t>(y * 255 / bottom),
                                          static_cast<uint8_t>(blueOf(x, y)), static_cast<uint8_t>(alphaOf(x, y))));
}

// A photo-like 24-bit picture whose every row differs, with a run of equal
// pixels in its middle row, so that a run-length encoder writes repeat
// packets too.
inline TBitmap PhotoLikePicture(int width, int height)
{
    TBitmap bitmap(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + x * 3;
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
        }
    for (int x = 0; x < width / 2; ++x)
        std::fill_n(bitmap.ScanLine(height / 2) + x * 3, 3, uint8_t{200});
    return bitmap;
}

} // namespace testsupport
