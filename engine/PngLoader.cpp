#include "PngLoader.h"

#include <vector>

#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "Flattening.h"
#include "png/PngCodec.h"

namespace {

// Reads the picture's rows into target as straight colour and alpha, and
// returns how the targets without transparency flatten them over the fill:
// the background colour, or the PNG's own key colour. With flattenNow the
// rows are flattened as they are read.
TFlattening PaintPng(const TPNGPicture& png, TBitmap32& target, bool useCustomColor, TColor color, bool flattenNow)
{
    const int width = png.Width();
    const int height = png.Height();
    target.SetSize(width, height);

    constexpr TColor32 kRgb = 0x00FFFFFFu;
    constexpr TColor32 kOpaque = 0xFF000000u;
    const TColor32 fill = Color32FromColor(useCustomColor ? color : png.TransparentColor());
    const TTransparencyKind kind = png.TransparencyKind();
    const TColor32 key = Color32FromColor(png.TransparentColor()) & kRgb;
    // Key pixels keep their alpha 0 over the fill; a palette's partial
    // alpha, unlike an alpha plane, is not kept.
    TFlattening flattening = TFlattening::None();
    if (kind != TTransparencyKind::tkNone)
        flattening = TFlattening::Over(fill, kind == TTransparencyKind::tkKey || png.AlphaRow(0) != nullptr);

    for (int y = 0; y < height; ++y) {
        TColor32* row = target.ScanLine(y);
        png.ReadRow32(y, row);
        switch (kind) {
        case TTransparencyKind::tkNone:
            MakeOpaque(row, static_cast<size_t>(width));
            break;
        case TTransparencyKind::tkKey:
            // Exactly the pixels of the key colour are transparent, whatever
            // alpha a palette gives them.
            for (int x = 0; x < width; ++x) {
                const TColor32 rgb = row[x] & kRgb;
                row[x] = rgb == key ? rgb : (rgb | kOpaque);
            }
            break;
        case TTransparencyKind::tkPartial:
            break;
        }
        if (flattenNow)
            FlattenRow(flattening, row, static_cast<size_t>(width));
    }
    return flattening;
}

} // namespace

void LoadPngToBitmap32(const std::string& fileName, TBitmap32& target, bool useCustomColor, TColor color,
                       uint64_t pixelLimit)
{
    TPNGPicture png;
    png.SetPixelLimit(pixelLimit);
    png.LoadFromFile(fileName);
    PaintPng(png, target, useCustomColor, color, true);
}

void LoadPngToBitmap32(TStream& stream, TBitmap32& target, bool useCustomColor, TColor color, uint64_t pixelLimit)
{
    TPNGPicture png;
    png.SetPixelLimit(pixelLimit);
    png.LoadFromStream(stream);
    PaintPng(png, target, useCustomColor, color, true);
}

void LoadPngSource(TConvertEngine& engine, const std::string& fileName)
{
    TPNGPicture png;
    png.SetPixelLimit(engine.PixelLimit());
    png.LoadFromFile(fileName);
    const TPNGOptions& options = engine.Options().PngOptions;
    TFileContext& file = engine.File();
    file.Flattening = PaintPng(png, engine.Image(), options.UseCustomColor, options.BackColor, false);
    // Key colours and palette alpha are transparency as much as an alpha plane.
    file.SourceHasAlpha = png.TransparencyKind() != TTransparencyKind::tkNone;
}
