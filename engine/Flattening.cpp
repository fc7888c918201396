/*
 * Lays each pixel over the flattening's background, row by row. When Blend is off, both functions
 * leave the pixels untouched.
 */
#include "Flattening.h"

#include "Bitmap32.h"

void FlattenRow(const TFlattening& flattening, TColor32* row, size_t count)
{
    constexpr TColor32 kOpaque = 0xFF000000u;
    const TColor32 background = flattening.Background;
    if (flattening.Blend && flattening.Opaque) {
        for (size_t x = 0; x < count; ++x)
            row[x] = BlendOver(row[x], background) | kOpaque;
    } else if (flattening.Blend) {
        for (size_t x = 0; x < count; ++x)
            row[x] = BlendOver(row[x], background) | (row[x] & kOpaque);
    }
}

void FlattenImage(const TFlattening& flattening, TBitmap32& image)
{
    if (!flattening.Pending())
        return;
    for (int y = 0; y < image.Height(); ++y)
        FlattenRow(flattening, image.ScanLine(y), static_cast<size_t>(image.Width()));
}
