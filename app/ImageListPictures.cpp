/*
 * Loads the shared picture set once and hands out icons by index. Instance builds a single object
 * on first use; its constructor reads the numbered SVG files of the resource folder into fixed
 * slots, so an index with no file stays a null icon. Each icon holds pixmaps at two pixel ratios,
 * and CheckablePicture adds checked-state variants drawn by WithCheckMark.
 */
#include "ImageListPictures.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include "FormatCodes.h"
#include "SvgPictures.h"

namespace {

QIcon IconFromSvg(const QString& resource)
{
    QIcon icon;
    const QSize size(TImageListPictures::PictureSize, TImageListPictures::PictureSize);
    // The same picture on a selected row: the style's tinted variant would
    // wash out the colours that tell the formats apart.
    for (const qreal ratio : {1.0, 2.0}) {
        // Rendered at 1x and 2x so the icon stays sharp on high-density screens.
        const QPixmap picture = RenderSvg(resource, size, ratio);
        icon.addPixmap(picture, QIcon::Normal);
        icon.addPixmap(picture, QIcon::Selected);
    }
    return icon;
}

// A check mark over the lower right of picture, outlined so that it shows on
// any colour.
QPixmap WithCheckMark(const QPixmap& picture)
{
    QPixmap marked = picture;
    // The path points are fractions of the 16 px side: the mark starts at (7.2, 11.52), dips to
    // (9.92, 14.4) and rises to (15.52, 7.2).
    const qreal side = TImageListPictures::PictureSize;
    QPainterPath mark;
    mark.moveTo(side * 0.45, side * 0.72);
    mark.lineTo(side * 0.62, side * 0.90);
    mark.lineTo(side * 0.97, side * 0.45);
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The wide white stroke (4.48 px) is drawn first and the narrower coloured stroke (2.24 px)
    // over it, which leaves a white outline around the mark.
    painter.setPen(QPen(Qt::white, side * 0.28, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(mark);
    painter.setPen(QPen(QColor(0x1B, 0x7F, 0x2A), side * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(mark);
    return marked;
}

} // namespace

const TImageListPictures& TImageListPictures::Instance()
{
    static const TImageListPictures pictures;
    return pictures;
}

TImageListPictures::TImageListPictures() : FPictures(Count)
{
    // The resources are registered before the folder is listed.
    EnsureAppResources();
    // The files are named "NN-role.svg"; the number is the index.
    const QDir folder(":/imagelist");
    for (const QString& name : folder.entryList({"[0-9][0-9]-*.svg"}, QDir::Files)) {
        bool ok = false;
        // The first two characters give the slot: "07-...svg" goes to 7, while "60-...svg" fails
        // the range check and is skipped.
        const int index = name.left(2).toInt(&ok);
        if (ok && index >= 0 && index < Count)
            FPictures[static_cast<size_t>(index)] = IconFromSvg(folder.filePath(name));
    }
    FNeutral = IconFromSvg(":/imagelist/unknown-state.svg");
}

QIcon TImageListPictures::Picture(int index) const
{
    if (index < 0 || index >= Count)
        return {};
    return FPictures[static_cast<size_t>(index)];
}

QIcon TImageListPictures::CheckablePicture(int index) const
{
    QIcon picture = Picture(index);
    if (picture.isNull())
        return picture;
    for (const qreal ratio : {1.0, 2.0}) {
        const QSize size(qRound(PictureSize * ratio), qRound(PictureSize * ratio));
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
            QPixmap plain = picture.pixmap(size, mode, QIcon::Off);
            // The pixmap comes back at its full pixel size (32 for ratio 2); setting the ratio
            // makes WithCheckMark draw in 16 px logical units.
            plain.setDevicePixelRatio(ratio);
            picture.addPixmap(WithCheckMark(plain), mode, QIcon::On);
        }
    }
    return picture;
}

QIcon TImageListPictures::StatePicture(int state) const
{
    switch (state) {
    case rsWaiting:
    case rsConverting:
    case rsDone:
    case rsFailed:
        // Each of the four row states is itself the index of its picture.
        return Picture(state);
    default:
        return FNeutral;
    }
}
