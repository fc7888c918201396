#include "IconLoader.h"

#include <vector>

#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "Exceptions.h"
#include "IconReader.h"

namespace {

constexpr TColor32 kRgb = 0x00FFFFFFu;
constexpr TColor32 kOpaque = 0xFF000000u;

bool PaintIcon(const TInternalIcon& icon, TBitmap32& target, TColor backColor)
{
    const TIconImageRef image = icon.ImageAt(icon.BestIndex());
    if (image.Bitmap == nullptr)
        throw EInvalidGraphic("Icon image is not valid (no image)");
    const TBitmap& bitmap = *image.Bitmap;
    target.SetSize(bitmap.Width(), bitmap.Height());
    const TColor32 background = Color32FromColor(backColor) & kRgb;
    for (int y = 0; y < bitmap.Height(); ++y) {
        TColor32* row = target.ScanLine(y);
        bitmap.ReadRow32(y, row);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor32 alpha = image.HasAlpha ? row[x] & kOpaque : kOpaque;
            row[x] = BlendOver(row[x], background) | alpha;
        }
    }
    return image.HasAlpha;
}

} // namespace

bool LoadIconToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TInternalIcon icon;
    icon.SetPixelLimit(pixelLimit);
    icon.ReadFromFile(fileName);
    return PaintIcon(icon, target, backColor);
}

bool LoadIconToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TInternalIcon icon;
    icon.SetPixelLimit(pixelLimit);
    icon.ReadFromStream(stream);
    return PaintIcon(icon, target, backColor);
}

void LoadIconSource(TConvertEngine& engine, const std::string& fileName)
{
    engine.File().SourceHasAlpha =
        LoadIconToBitmap32(fileName, engine.Image(), engine.Options().IconBackColor, engine.PixelLimit());
}
