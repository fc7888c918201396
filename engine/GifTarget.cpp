#include "GifTarget.h"

#include "Bitmap.h"
#include "ConvertEngine.h"
#include "gif/GifImage.h"

namespace {

// The transparent colour is the top-left pixel's; the extension is taken
// out again once the file is written, as the writer lives on for the next file.
TGIFGraphicControlExtension* AddTransparency(TGIFImage& gif)
{
    if (gif.FrameCount() == 0 || gif.Frame(0).Empty())
        return nullptr;
    TGIFFrame& frame = gif.Frame(0);
    auto extension = std::make_unique<TGIFGraphicControlExtension>(frame);
    extension->SetTransparentFlag(true);
    extension->SetTransparentIndex(frame.PixelAt(0, 0));
    return frame.Extensions().Add(std::move(extension));
}

} // namespace

bool SaveAsGif(TConvertEngine& engine, std::string& fileName)
{
    TGIFImage& gif = engine.Writer<TGIFImage>();
    gif.SetDitherMethod(TDitherMethod::FloydSteinberg);
    gif.SetReductionMethod(TReductionMethod::OptimizedPalette);
    {
        // The reduction reads this copy; the working bitmap stays as it is.
        TBitmap picture;
        CopyToBitmap(engine, picture, pf24bit);
        gif.Assign(picture);
    }
    TGIFGraphicControlExtension* transparency = engine.GifOptions.IsTransparent ? AddTransparency(gif) : nullptr;
    fileName = engine.OutputFileName(fileName, ".gif");
    gif.SetEncodingMethod(engine.GifOptions.Compression == 1 ? TGIFEncoding::RunLengthEncoding
                                                             : TGIFEncoding::LzwEncoding);
    try {
        gif.SaveToFile(fileName);
    } catch (...) {
        if (transparency != nullptr)
            gif.Frame(0).Extensions().Delete(transparency);
        throw;
    }
    if (transparency != nullptr)
        gif.Frame(0).Extensions().Delete(transparency);
    return true;
}
