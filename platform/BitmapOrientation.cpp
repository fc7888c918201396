#include "BitmapOrientation.h"

#include <algorithm>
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

// A source row becomes a column of the new bitmap, so the copy goes in
// square blocks: the few dozen rows of the new bitmap that one block writes
// stay in the cache while the block's source rows are read.
constexpr int kBlock = 64;

void TurnQuarter(TBitmap32& bitmap, int orientation, TBitmap32& turned)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // Every pixel is written below: no clearing pass first.
    turned.SetSize(height, width);
    turned.SetStretchFilter(bitmap.StretchFilter());
    const TQuarterLayout layout = QuarterLayout(orientation, width, height);
    TColor32* const bits = turned.Bits();
    for (int top = 0; top < height; top += kBlock) {
        const int bottom = std::min(top + kBlock, height);
        for (int left = 0; left < width; left += kBlock) {
            const int right = std::min(left + kBlock, width);
            for (int y = top; y < bottom; ++y) {
                const TColor32* source = bitmap.ScanLine(y);
                TColor32* dest = bits + layout.First + y * layout.RowStep + left * layout.ColumnStep;
                for (int x = left; x < right; ++x, dest += layout.ColumnStep)
                    *dest = source[x];
            }
        }
    }
    std::swap(bitmap, turned);
}

} // namespace

bool NeedsTurning(int orientation)
{
    return orientation >= 2 && orientation <= 8;
}

void TurnUpright(TBitmap32& bitmap, int orientation)
{
    TBitmap32 spare;
    TurnUpright(bitmap, orientation, spare);
}

void TurnUpright(TBitmap32& bitmap, int orientation, TBitmap32& spare)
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
        TurnQuarter(bitmap, orientation, spare);
    }
}
