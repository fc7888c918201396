#include "PngLoader.h"

#include <vector>

#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "png/PngCodec.h"

namespace {

TColor32 Blend(TColor32 image, TColor32 fill)
{
    const uint32_t a = AlphaComponent(image);
    auto mix = [a](uint32_t s, uint32_t d) { return static_cast<uint8_t>((a * s + (255 - a) * d + 255) >> 8); };
    return Color32(mix(RedComponent(image), RedComponent(fill)), mix(GreenComponent(image), GreenComponent(fill)),
                   mix(BlueComponent(image), BlueComponent(fill)), 0);
}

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
            for (int x = 0; x < width; ++x)
                row[x] |= kOpaque;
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
                row[x] = Blend(row[x], fill) | alpha;
            }
            break;
        }
    }
}

} // namespace

void LoadPngToBitmap32(const std::string& fileName, TBitmap32& target, bool useCustomColor, TColor color)
{
    TPNGPicture png;
    png.LoadFromFile(fileName);
    PaintPng(png, target, useCustomColor, color);
}

void LoadPngToBitmap32(TStream& stream, TBitmap32& target, bool useCustomColor, TColor color)
{
    TPNGPicture png;
    png.LoadFromStream(stream);
    PaintPng(png, target, useCustomColor, color);
}

void LoadPngSource(TConvertEngine& engine, const std::string& fileName)
{
    TPNGPicture png;
    png.LoadFromFile(fileName);
    PaintPng(png, engine, engine.PngOptions.UseCustomColor, engine.PngOptions.BackColor);
    // Grey and colour images with an alpha plane keep it in the working bitmap.
    engine.SetSourceHasAlpha(png.AlphaRow(0) != nullptr);
}
