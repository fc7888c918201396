#include "PngLoader.h"

#include <vector>

#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "png/PngCodec.h"

namespace {

// What both entry points do once the picture is read.
void PaintPng(const TPNGPicture& png, TBitmap32& target, bool useCustomColor, TColor color)
{
    const int width = png.Width();
    const int height = png.Height();
    target.SetSize(width, height);

    constexpr TColor32 kRgb = 0x00FFFFFFu;
    constexpr TColor32 kOpaque = 0xFF000000u;
    const TColor32 fill = Color32FromColor(useCustomColor ? color : png.TransparentColor()) & kRgb;
    const TTransparencyKind kind = png.TransparencyKind();
    const TColor32 key = Color32FromColor(png.TransparentColor()) & kRgb;
    const bool ownAlpha = png.AlphaRow(0) != nullptr;

    for (int y = 0; y < height; ++y) {
        TColor32* row = target.ScanLine(y);
        png.ReadRow32(y, row);
        switch (kind) {
        case TTransparencyKind::tkNone:
            MakeOpaque(row, static_cast<size_t>(width));
            break;
        case TTransparencyKind::tkKey:
            for (int x = 0; x < width; ++x) {
                const TColor32 rgb = row[x] & kRgb;
                row[x] = rgb == key ? fill : (rgb | kOpaque);
            }
            break;
        case TTransparencyKind::tkPartial:
            for (int x = 0; x < width; ++x) {
                const TColor32 alpha = ownAlpha ? row[x] & kOpaque : kOpaque;
                row[x] = BlendOver(row[x], fill) | alpha;
            }
            break;
        }
    }
}

} // namespace

void LoadPngToBitmap32(const std::string& fileName, TBitmap32& target, bool useCustomColor, TColor color,
                       uint64_t pixelLimit)
{
    TPNGPicture png;
    png.SetPixelLimit(pixelLimit);
    png.LoadFromFile(fileName);
    PaintPng(png, target, useCustomColor, color);
}

void LoadPngToBitmap32(TStream& stream, TBitmap32& target, bool useCustomColor, TColor color, uint64_t pixelLimit)
{
    TPNGPicture png;
    png.SetPixelLimit(pixelLimit);
    png.LoadFromStream(stream);
    PaintPng(png, target, useCustomColor, color);
}

void LoadPngSource(TConvertEngine& engine, const std::string& fileName)
{
    TPNGPicture png;
    png.SetPixelLimit(engine.PixelLimit());
    png.LoadFromFile(fileName);
    const TPNGOptions& options = engine.Options().PngOptions;
    PaintPng(png, engine.Image(), options.UseCustomColor, options.BackColor);
    // Grey and colour images with an alpha plane keep it in the working bitmap.
    engine.File().SourceHasAlpha = png.AlphaRow(0) != nullptr;
}
