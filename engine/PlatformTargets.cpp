/*
 * Writes the working image as BMP, WMF or EMF, settling the output name through the target input
 * before each save.
 */
#include "PlatformTargets.h"

#include "Bitmap.h"
#include "BmpCodec.h"
#include "ConvertEngine.h"
#include "Metafile.h"
#include "TargetInput.h"

bool SaveAsBmp(const TTargetInput& input, std::string& fileName)
{
    const auto format = static_cast<TPixelFormat>(input.PixelFormat);
    fileName = input.OutputName(fileName);
    // 24-bit, 32-bit and device formats are streamed straight from the working image. Every other
    // pixel format first goes through a TBitmap converted to the requested format.
    if (format == pf24bit || format == pf32bit || format == pfDevice) {
        // Direct formats go out row by row from the working bitmap.
        input.Write(fileName, [&input, format](TStream& stream) { WriteBmpFrom32(input.Image, format, stream); });
        return true;
    }
    TBitmap bitmap;
    CopyToBitmap(input.Image, bitmap, input.PixelFormat);
    input.Save(bitmap, fileName);
    return true;
}

namespace {

// WMF and EMF share this path; they differ only in the enhanced flag set just before the save.
bool SaveAsMetafile(const TTargetInput& input, std::string& fileName, bool enhanced)
{
    TMetafile metafile;
    metafile.SetWidth(input.Image.Width());
    metafile.SetHeight(input.Image.Height());
    {
        TMetafileCanvas canvas(metafile);
        canvas.Draw(0, 0, input.Image);
    }
    fileName = input.OutputName(fileName);
    metafile.SetEnhanced(enhanced);
    input.Save(metafile, fileName);
    return true;
}

} // namespace

bool SaveAsWmf(const TTargetInput& input, std::string& fileName)
{
    return SaveAsMetafile(input, fileName, false);
}

bool SaveAsEmf(const TTargetInput& input, std::string& fileName)
{
    return SaveAsMetafile(input, fileName, true);
}
