#include "PngTarget.h"

#include "TargetInput.h"
#include "png/PngCodec.h"

bool SaveAsPng(const TTargetInput& input, std::string& fileName)
{
    TPNGPicture png;
    png.Assign(input.Image);
    fileName = input.OutputName(fileName);
    png.SetCompressionLevel(input.Options.PngOptions.CompressionLevel);
    // Only 0 and 1 are interlace methods; anything else in a settings file
    // must not reach the header as an invalid value.
    png.SetInterlaceMethod(input.Options.PngOptions.InterlaceMethod == 1 ? 1 : 0);
    input.Save(png, fileName);
    return true;
}
