#pragma once
// The pieces every skinned, borderless window shares: its outline with
// rounded top corners, and the limits that keep it on the work area while
// it is dragged by its title strip.

#include <QRect>
#include <QRegion>

class QWidget;

// The union of a rounded rectangle over the title strip and a plain
// rectangle below it: rounded top corners, square bottom corners. radius is
// the size of the corner ellipse.
QRegion SkinWindowRegion(int width, int height, int radius);
void ShapeSkinWindow(QWidget* window, int width, int height, int radius);

// The proposed window rectangle moved back onto the work area. The left and
// top edges are pinned first, then the bottom and right ones, so a window
// larger than the work area ends at its bottom and right edges.
QRect KeepInWorkArea(const QRect& proposed, const QRect& workArea);
