#include "TgaTarget.h"

#include "ConvertEngine.h"
#include "TargaWriter.h"
#include "TargetInput.h"

bool TgaKeepsTransparency(const TConvertOptions& options)
{
    return options.TgaPixelFormat == pf32bit;
}

bool SaveAsTga(const TTargetInput& input, std::string& fileName)
{
    const auto format = static_cast<TPixelFormat>(input.Options.TgaPixelFormat);
    if (format == pf24bit || format == pf32bit) {
        // 24 and 32 bits go out row by row from the working bitmap.
        fileName = input.OutputName(fileName);
        const bool opaque = !input.SourceHasAlpha;
        input.Write(fileName,
                    [&input, format, opaque](TStream& stream) { WriteTargaFrom32(input.Image, format, opaque, stream); });
        return true;
    }
    TTargaGraphic targa;
    CopyToBitmap(input.Image, targa, input.Options.TgaPixelFormat);
    // The working bitmap's fourth bytes are alpha only when the source had
    // an alpha channel; otherwise 32-bit files are written opaque.
    if (targa.PixelFormat() == pf32bit && !input.SourceHasAlpha)
        for (int y = 0; y < targa.Height(); ++y)
            MakeOpaque(targa.ScanLine(y), static_cast<size_t>(targa.Width()));
    fileName = input.OutputName(fileName);
    input.Save(targa, fileName);
    return true;
}
