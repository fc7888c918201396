#include "PngTarget.h"

#include "ConvertEngine.h"
#include "png/PngCodec.h"

bool SaveAsPng(const TConvertEngine& engine, std::string& fileName)
{
    TPNGPicture png;
    png.Assign(static_cast<const TBitmap32&>(engine));
    fileName = engine.OutputFileName(fileName, ".png");
    png.SetCompressionLevel(engine.PngOptions.CompressionLevel);
    // Only 0 and 1 are interlace methods; anything else in a settings file
    // must not reach the header as an invalid value.
    png.SetInterlaceMethod(engine.PngOptions.InterlaceMethod == 1 ? 1 : 0);
    png.SaveToFile(fileName);
    return true;
}
