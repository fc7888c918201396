/*
 * Builds the outline used as a widget mask, with rounded top corners, and clamps a dragged
 * window's rectangle onto a work area.
 */
#include "SkinWindow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int RoundedPartHeight = 31;
constexpr int SquarePartTop = 25;

// The pixels of a rounded rectangle, row by row, so that the outline is the
// same on every platform and at every scale.
QRegion RoundRectRegion(int width, int height, int radius)
{
    QRegion region;
    // radius is the size of the corner ellipse, so the corner circle's radius is half of it.
    const double r = radius / 2.0;
    for (int y = 0; y < height; ++y) {
        const double fromTop = y + 0.5;
        const double fromBottom = height - fromTop;
        // dy is how far the row's centre lies into a corner band, and zero for rows more than r
        // from both top and bottom. With radius 10 (r = 5), row 0 gives dy 4.5, dx about 2.82, and
        // an inset of 3.
        const double dy = std::max(0.0, r - std::min(fromTop, fromBottom));
        const double dx = r - std::sqrt(std::max(0.0, r * r - dy * dy));
        const int inset = static_cast<int>(std::lround(dx));
        region += QRect(inset, y, width - 2 * inset, 1);
    }
    return region;
}

} // namespace

QRegion SkinWindowRegion(int width, int height, int radius)
{
    QRegion region = RoundRectRegion(width, RoundedPartHeight, radius);
    // The plain part starts at row 25 of the 31-row rounded part. With radius 10, the rounded
    // part's lower corners lie in rows 26 to 30, so the plain part covers them.
    region += QRect(0, SquarePartTop, width, height - SquarePartTop);
    return region;
}

void ShapeSkinWindow(QWidget* window, int width, int height, int radius)
{
    window->setMask(SkinWindowRegion(width, height, radius));
}

QRect KeepInWorkArea(const QRect& proposed, const QRect& workArea)
{
    QRect r = proposed;
    // These are exclusive right and bottom edges: 1920 for a work area at x 0 that is 1920 wide,
    // where QRect::right() would give 1919.
    const int workRight = workArea.x() + workArea.width();
    const int workBottom = workArea.y() + workArea.height();
    if (r.left() <= workArea.left())
        r.moveLeft(workArea.left());
    if (r.top() <= workArea.top())
        r.moveTop(workArea.top());
    // Example: a 400 x 300 window proposed at (1700, -20) on a 1920 x 1040 area at the origin. Its
    // top is pinned to 0; then its left of 1700 passes 1520 and is moved to 1520.
    if (r.top() >= workBottom - r.height())
        r.moveTop(workBottom - r.height());
    if (r.left() >= workRight - r.width())
        r.moveLeft(workRight - r.width());
    return r;
}
