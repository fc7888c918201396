#include "TgaTarget.h"

#include "ConvertEngine.h"
#include "SafeOutput.h"
#include "TargaWriter.h"

bool SaveAsTga(const TConvertEngine& engine, std::string& fileName)
{
    const auto format = static_cast<TPixelFormat>(engine.TgaPixelFormat);
    if (format == pf24bit || format == pf32bit) {
        // 24 and 32 bits go out row by row from the working bitmap.
        fileName = engine.OutputFileName(fileName, ".tga");
        const bool opaque = !engine.SourceHasAlpha();
        WriteFileSafely(
            fileName, [&engine, format, opaque](TStream& stream) { WriteTargaFrom32(engine, format, opaque, stream); });
        return true;
    }
    TTargaGraphic targa;
    CopyToBitmap(engine, targa, engine.TgaPixelFormat);
    // The working bitmap's fourth bytes are alpha only when the source had
    // an alpha channel; otherwise 32-bit files are written opaque.
    if (targa.PixelFormat() == pf32bit && !engine.SourceHasAlpha())
        for (int y = 0; y < targa.Height(); ++y) {
            uint8_t* row = targa.ScanLine(y);
            for (int x = 0; x < targa.Width(); ++x)
                row[static_cast<size_t>(x) * 4 + 3] = 255;
        }
    fileName = engine.OutputFileName(fileName, ".tga");
    targa.SaveToFile(fileName);
    return true;
}
