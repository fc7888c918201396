#pragma once
// Helpers of the WBMP tests: pictures with colours on both sides of the
// black-and-white threshold, the threshold worked out here on its own, and
// netpbm's view of a WBMP file.

#include <gtest/gtest.h>

#include <string>

#include "Bitmap32.h"
#include "TestSupport.h"

namespace wbmptest {

// White when the weighted sum 77R + 150G + 29B reaches 32513 (a grey of 127
// is black, 128 white).
inline bool ExpectWhite(TColor32 c)
{
    return 77 * RedComponent(c) + 150 * GreenComponent(c) + 29 * BlueComponent(c) >= 32513;
}

// The first row walks greys across the threshold; the others mix colours.
inline TBitmap32 ThresholdPicture(int width, int height)
{
    TBitmap32 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto grey = static_cast<uint8_t>(124 + x % 8);
            picture.SetPixel(x, y,
                             y == 0 ? Color32(grey, grey, grey, 0)
                                    : Color32(static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 + y * 53),
                                              static_cast<uint8_t>(x * 101 + y * 7), static_cast<uint8_t>(x)));
        }
    return picture;
}

// The file decoded by netpbm's wbmptopbm, as 8-bit grey (0 black, 255 white).
inline testsupport::RasterImage DecodeWithNetpbm(const std::string& wbmp)
{
    using namespace testsupport;
    const std::string pgm = wbmp + ".pgm";
    const int status =
        RunCommand("wbmptopbm " + Quote(wbmp) + " 2>/dev/null | pamdepth 255 >" + Quote(pgm) + " 2>/dev/null");
    EXPECT_EQ(status, 0) << "wbmptopbm refused " << wbmp;
    return status == 0 ? ReadPnmFile(pgm) : RasterImage{};
}

// Compares a decoded image (grey or RGBA) with the threshold applied to picture.
inline void ExpectThresholdOf(const TBitmap32& picture, const testsupport::RasterImage& decoded)
{
    ASSERT_EQ(decoded.Width, picture.Width());
    ASSERT_EQ(decoded.Height, picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const int want = ExpectWhite(picture.Pixel(x, y)) ? 255 : 0;
            for (int c = 0; c < std::min(decoded.Channels, 3); ++c)
                ASSERT_EQ(decoded.At(x, y, c), want) << "at " << x << "," << y;
        }
}

inline bool HaveNetpbm()
{
    return testsupport::HaveTool("wbmptopbm") && testsupport::HaveTool("pbmtowbmp") && testsupport::HaveTool("pamdepth");
}

} // namespace wbmptest
