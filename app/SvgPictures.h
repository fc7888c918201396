#pragma once
// Our pictures are SVG resources; they are drawn into pixmaps once, at the
// sizes the windows use, so that painting never parses SVG.

#include <QPixmap>
#include <QString>

// Registers the program's resources (they live in a static library, whose
// resources are not registered by themselves). Safe to call often.
void EnsureAppResources();

// The resource drawn at its own size (or at size when given), sharp on
// screens with a device pixel ratio above 1.
QPixmap RenderSvg(const QString& resource, QSize size = {}, qreal devicePixelRatio = 0);
