/*
 * Reads a metafile from a file or a stream under a pixel limit and paints it over an opaque
 * background into a 32-bit bitmap. The engine's loader passes its own image, metafile background
 * colour and pixel limit.
 */
#include "MetafileLoader.h"

#include "Canvas.h"
#include "ConvertEngine.h"
#include "Metafile.h"

namespace {

void PaintMetafile(const TMetafile& metafile, TBitmap32& target, TColor backColor)
{
    target.SetSize(metafile.Width(), metafile.Height());
    // A metafile with no area leaves target empty and unfilled.
    if (target.Empty())
        return;
    // The OR sets the alpha byte to 255, so the background starts opaque whatever Color32FromColor
    // puts in the top byte.
    target.Clear(Color32FromColor(backColor) | 0xFF000000u);
    TCanvas canvas(target);
    canvas.Draw(0, 0, metafile);
    // The drawing blends over an opaque background; any alpha below 255 left
    // by rounding would make a 32-bit target partly transparent.
    target.ResetAlpha(255);
}

} // namespace

void LoadMetafileToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TMetafile metafile;
    metafile.SetPixelLimit(pixelLimit);
    metafile.LoadFromFile(fileName);
    PaintMetafile(metafile, target, backColor);
}

void LoadMetafileToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TMetafile metafile;
    metafile.SetPixelLimit(pixelLimit);
    metafile.LoadFromStream(stream);
    PaintMetafile(metafile, target, backColor);
}

void LoadMetafileSource(TConvertEngine& engine, const std::string& fileName)
{
    LoadMetafileToBitmap32(fileName, engine.Image(), engine.Options().MetaBackColor, engine.PixelLimit());
}
