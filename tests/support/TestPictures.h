#pragma once
// Made-up pictures for the writers' tests: red rises from left to right
// (0 to 255), green from top to bottom, and the test chooses blue and alpha,
// so that each writer meets the values it treats specially.

#include <cstdint>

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

} // namespace testsupport
