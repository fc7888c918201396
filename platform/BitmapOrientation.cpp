#include "BitmapOrientation.h"

#include <cstddef>
#include <utility>

#include "Bitmap32.h"

namespace {

// Where the quarter-turned copy puts a source row: pixel x of source row y
// goes to First + y * RowStep + x * ColumnStep (pixel indexes of the new
// bitmap, whose width is the source's height).
struct TQuarterLayout {
    std::ptrdiff_t First;
    std::ptrdiff_t RowStep;
    std::ptrdiff_t ColumnStep;
};

TQuarterLayout QuarterLayout(int orientation, std::ptrdiff_t width, std::ptrdiff_t height)
{
    // The new bitmap is height pixels wide and width rows high; source pixel
    // (x, y) lands at (column, row) of it.
    const std::ptrdiff_t newWidth = height;
    switch (orientation) {
    case 5: // (y, x)
        return {0, 1, newWidth};
    case 6: // (height - 1 - y, x)
        return {height - 1, -1, newWidth};
    case 7: // (height - 1 - y, width - 1 - x)
        return {(width - 1) * newWidth + height - 1, -1, -newWidth};
    default: // 8: (y, width - 1 - x)
        return {(width - 1) * newWidth, 1, -newWidth};
    }
}

void TurnQuarter(TBitmap32& bitmap, int orientation)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    TBitmap32 turned(height, width);
    turned.SetStretchFilter(bitmap.StretchFilter());
    const TQuarterLayout layout = QuarterLayout(orientation, width, height);
    TColor32* const bits = turned.Bits();
    for (int y = 0; y < height; ++y) {
        const TColor32* source = bitmap.ScanLine(y);
        TColor32* dest = bits + layout.First + y * layout.RowStep;
        for (int x = 0; x < width; ++x, dest += layout.ColumnStep)
            *dest = source[x];
    }
    bitmap = std::move(turned);
}

} // namespace

bool NeedsTurning(int orientation)
{
    return orientation >= 2 && orientation <= 8;
}

void TurnUpright(TBitmap32& bitmap, int orientation)
{
    if (!NeedsTurning(orientation) || bitmap.Empty())
        return;
    switch (orientation) {
    case 2:
        bitmap.FlipHorz();
        break;
    case 3:
        bitmap.FlipHorz();
        bitmap.FlipVert();
        break;
    case 4:
        bitmap.FlipVert();
        break;
    default:
        TurnQuarter(bitmap, orientation);
    }
}
