/*
 * Writes the working bitmap as a GIF: it is assigned to a GIF image reduced to an optimized
 * palette with Floyd-Steinberg dithering, optionally the first frame's top-left pixel index is
 * made transparent, and the output is named, coded and saved through the target input.
 */
#include "GifTarget.h"

#include "Bitmap.h"
#include "TargetInput.h"
#include "gif/GifImage.h"

namespace {

// The transparent colour is the top-left pixel's.
void AddTransparency(TGIFImage& gif)
{
    // PixelAt(0, 0) needs a first frame with pixels.
    if (gif.FrameCount() == 0 || gif.Frame(0).Empty())
        return;
    TGIFFrame& frame = gif.Frame(0);
    auto extension = std::make_unique<TGIFGraphicControlExtension>(frame);
    extension->SetTransparentFlag(true);
    extension->SetTransparentIndex(frame.PixelAt(0, 0));
    frame.Extensions().Add(std::move(extension));
}

} // namespace

bool SaveAsGif(const TTargetInput& input, std::string& fileName)
{
    TGIFImage gif;
    // Set before Assign, whose reduction uses them.
    gif.SetDitherMethod(TDitherMethod::FloydSteinberg);
    gif.SetReductionMethod(TReductionMethod::OptimizedPalette);
    // The reduction reads the working bitmap's rows; it stays as it is.
    gif.Assign(input.Image);
    // Comes after Assign, which creates the frame whose pixel gives the index.
    if (input.Options.GifOptions.IsTransparent)
        AddTransparency(gif);
    fileName = input.OutputName(fileName);
    // Compression 1 selects run-length coding; any other value selects LZW.
    gif.SetEncodingMethod(input.Options.GifOptions.Compression == 1 ? TGIFEncoding::RunLengthEncoding
                                                             : TGIFEncoding::LzwEncoding);
    input.Save(gif, fileName);
    return true;
}
