#include "PlatformTargets.h"

#include "Bitmap.h"
#include "BmpCodec.h"
#include "SafeOutput.h"
#include "ConvertEngine.h"
#include "Metafile.h"

bool SaveAsBmp(const TConvertEngine& engine, std::string& fileName)
{
    const auto format = static_cast<TPixelFormat>(engine.PixelFormat());
    if (format == pf24bit || format == pf32bit || format == pfDevice) {
        // Direct formats go out row by row from the working bitmap.
        fileName = engine.OutputFileName(fileName, ".bmp");
        WriteFileSafely(fileName, [&engine, format](TStream& stream) { WriteBmpFrom32(engine, format, stream); });
        return true;
    }
    TBitmap bitmap;
    CopyToBitmap(engine, bitmap, engine.PixelFormat());
    fileName = engine.OutputFileName(fileName, ".bmp");
    bitmap.SaveToFile(fileName);
    return true;
}

namespace {

bool SaveAsMetafile(const TConvertEngine& engine, std::string& fileName, bool enhanced)
{
    TMetafile metafile;
    metafile.SetWidth(engine.Width());
    metafile.SetHeight(engine.Height());
    {
        TMetafileCanvas canvas(metafile);
        canvas.Draw(0, 0, engine);
    }
    fileName = engine.OutputFileName(fileName, enhanced ? ".emf" : ".wmf");
    metafile.SetEnhanced(enhanced);
    metafile.SaveToFile(fileName);
    return true;
}

} // namespace

bool SaveAsWmf(const TConvertEngine& engine, std::string& fileName)
{
    return SaveAsMetafile(engine, fileName, false);
}

bool SaveAsEmf(const TConvertEngine& engine, std::string& fileName)
{
    return SaveAsMetafile(engine, fileName, true);
}
