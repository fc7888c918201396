#include "IconLoader.h"

#include <vector>

#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "Exceptions.h"
#include "Flattening.h"
#include "IconReader.h"

namespace {

constexpr TColor32 kOpaque = 0xFF000000u;

// Reads the chosen image into target as straight colour and alpha: the
// image's own alpha, or its AND mask as alpha 0 and 255. Returns whether any
// pixel is transparent, and sets flattening to what the targets without
// transparency make of it: the image laid over the background, keeping its
// alpha when it has alpha values, opaque when it was drawn through a mask.
// With flattenNow the rows are flattened as they are read.
bool PaintIcon(const TInternalIcon& icon, TBitmap32& target, TColor backColor, bool flattenNow,
               TFlattening& flattening)
{
    const TIconImageRef image = icon.ImageAt(icon.BestIndex());
    if (image.Bitmap == nullptr)
        throw EInvalidGraphic("Icon image is not valid (no image)");
    const TBitmap& bitmap = *image.Bitmap;
    target.SetSize(bitmap.Width(), bitmap.Height());
    flattening = TFlattening::Over(Color32FromColor(backColor), image.HasAlpha);
    const size_t width = static_cast<size_t>(bitmap.Width());
    TColor32 alphaOfAll = kOpaque;
    for (int y = 0; y < bitmap.Height(); ++y) {
        TColor32* row = target.ScanLine(y);
        bitmap.ReadRow32(y, row);
        for (size_t x = 0; x < width; ++x)
            alphaOfAll &= row[x];
        if (flattenNow)
            FlattenRow(flattening, row, width);
    }
    const bool transparent = (alphaOfAll & kOpaque) != kOpaque;
    if (!transparent)
        flattening = TFlattening::None();
    return transparent;
}

// What both file entry points do once the icon is read.
bool PaintFlattened(const TInternalIcon& icon, TBitmap32& target, TColor backColor)
{
    TFlattening flattening;
    PaintIcon(icon, target, backColor, true, flattening);
    return icon.ImageAt(icon.BestIndex()).HasAlpha;
}

} // namespace

bool LoadIconToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TInternalIcon icon;
    icon.SetPixelLimit(pixelLimit);
    icon.ReadFromFile(fileName);
    return PaintFlattened(icon, target, backColor);
}

bool LoadIconToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TInternalIcon icon;
    icon.SetPixelLimit(pixelLimit);
    icon.ReadFromStream(stream);
    return PaintFlattened(icon, target, backColor);
}

void LoadIconSource(TConvertEngine& engine, const std::string& fileName)
{
    TInternalIcon icon;
    icon.SetPixelLimit(engine.PixelLimit());
    icon.ReadFromFile(fileName);
    TFileContext& file = engine.File();
    file.SourceHasAlpha = PaintIcon(icon, engine.Image(), engine.Options().IconBackColor, false, file.Flattening);
}
