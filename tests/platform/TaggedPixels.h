#pragma once
// Pictures whose every pixel tells where it came from, so a test can see
// which source pixel a stretch or a blit put where.

#include "Bitmap32.h"
#include "Colors.h"

inline TColor32 Tag(int x, int y)
{
    return Color32(static_cast<uint8_t>(10 + x), static_cast<uint8_t>(100 + y), static_cast<uint8_t>(x * 16 + y),
                   static_cast<uint8_t>(200 + x + y));
}

inline TBitmap32 Tagged32(int width, int height)
{
    TBitmap32 bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, Tag(x, y));
    return bitmap;
}
