#include "GifLoader.h"

#include "Canvas.h"
#include "ConvertEngine.h"
#include "gif/GifImage.h"

void LoadGifToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor)
{
    TGIFImage gif;
    gif.LoadFromFile(fileName);
    target.SetSize(gif.Width(), gif.Height());
    if (target.Empty())
        return;
    target.Clear(Color32FromColor(backColor));
    TCanvas& canvas = target.Canvas();
    if (gif.FrameCount() < 2) {
        gif.Draw(canvas, Rect(0, 0, gif.Width(), gif.Height()));
    } else if (const TBitmap* first = gif.FrameBitmap(0)) {
        canvas.BitBlt(0, 0, first->Width(), first->Height(), *first, 0, 0, SRCCOPY);
    }
    // Whatever the drawing did to the alpha bytes, a GIF source is opaque.
    TColor32* pixel = target.Bits();
    const size_t count = static_cast<size_t>(target.Width()) * static_cast<size_t>(target.Height());
    for (size_t i = 0; i < count; ++i)
        pixel[i] |= 0xFF000000u;
}

void LoadGifSource(TConvertEngine& engine, const std::string& fileName)
{
    LoadGifToBitmap32(fileName, engine, engine.GifOptions.BackColor);
}
