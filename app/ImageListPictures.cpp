#include "ImageListPictures.h"

#include <QDir>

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
        const QPixmap picture = RenderSvg(resource, size, ratio);
        icon.addPixmap(picture, QIcon::Normal);
        icon.addPixmap(picture, QIcon::Selected);
    }
    return icon;
}

} // namespace

const TImageListPictures& TImageListPictures::Instance()
{
    static const TImageListPictures pictures;
    return pictures;
}

TImageListPictures::TImageListPictures() : FPictures(Count)
{
    EnsureAppResources();
    // The files are named "NN-role.svg"; the number is the index.
    const QDir folder(":/imagelist");
    for (const QString& name : folder.entryList({"[0-9][0-9]-*.svg"}, QDir::Files)) {
        bool ok = false;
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

QIcon TImageListPictures::StatePicture(int state) const
{
    switch (state) {
    case rsWaiting:
    case rsConverting:
    case rsDone:
    case rsFailed:
        return Picture(state);
    default:
        return FNeutral;
    }
}
