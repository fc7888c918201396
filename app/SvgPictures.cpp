/*
 * Registers the program's resources once, then renders SVG resources into pixmaps at the device
 * pixel ratio.
 */
#include "SvgPictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

static void InitResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

void EnsureAppResources()
{
    // A function-local static runs the registration only once, even when several threads call
    // this.
    static const bool registered = (InitResourcesOnce(), true);
    (void)registered;
}

QPixmap RenderSvg(const QString& resource, QSize size, qreal devicePixelRatio)
{
    EnsureAppResources();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    if (devicePixelRatio <= 0)
        devicePixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Device pixels are the size times the ratio: 14 x 14 at ratio 2 gives a 28 x 28 pixmap drawn
    // as 14 x 14.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}
