#include "GifLoader.h"

#include <algorithm>
#include <array>

#include "ConvertEngine.h"
#include "gif/GifImage.h"

namespace {

// Paints the frame's pixels with their top-left corner at its place on the
// screen, clipped to the target; pixels of the transparent index keep the
// background.
void PaintFrame(const TGIFFrame& frame, TBitmap32& target)
{
    if (frame.Empty())
        return;
    std::array<TColor32, 256> colors;
    colors.fill(Color32(0, 0, 0)); // indexes past the colour map are opaque black
    const TGIFColorMap& map = frame.ActiveColorMap();
    for (int i = 0; i < std::min(map.Count(), 256); ++i) {
        const TGIFColor& c = map.Colors()[i];
        colors[static_cast<size_t>(i)] = Color32(c.Red, c.Green, c.Blue);
    }
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    const int key = frame.HasTransparency() && control != nullptr && control->TransparentFlag()
                        ? control->TransparentIndex()
                        : -1;
    const int left = frame.Left(), top = frame.Top();
    const int width = std::min(frame.Width(), target.Width() - left);
    const int height = std::min(frame.Height(), target.Height() - top);
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = frame.Pixels() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width());
        TColor32* row = target.ScanLine(top + y) + left;
        for (int x = 0; x < width; ++x)
            if (source[x] != key)
                row[x] = colors[source[x]];
    }
}

// What both entry points do once the GIF is read. A still and an animation
// alike show their first frame at its place on the logical screen: the screen
// as the file declares it, grown only where that frame reaches beyond it (the
// image's own Width() and Height() have grown for the later frames too).
void PaintGif(const TGIFImage& gif, TBitmap32& target, TColor backColor)
{
    const TGIFHeader& header = gif.Header();
    int width = header.DeclaredScreenWidth, height = header.DeclaredScreenHeight;
    if (gif.FrameCount() > 0) {
        const TGIFFrame& frame = gif.Frame(0);
        width = std::max(width, std::min(65535, frame.Left() + frame.Width()));
        height = std::max(height, std::min(65535, frame.Top() + frame.Height()));
    }
    target.SetSize(width, height);
    if (target.Empty())
        return;
    // The background is opaque, and so is every palette colour: a GIF source
    // is opaque whatever its transparency.
    target.Clear(Color32FromColor(backColor) | 0xFF000000u);
    if (gif.FrameCount() > 0)
        PaintFrame(gif.Frame(0), target);
}

} // namespace

void LoadGifToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TGIFImage gif;
    gif.SetPixelLimit(pixelLimit);
    gif.LoadFromFile(fileName);
    PaintGif(gif, target, backColor);
}

void LoadGifToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TGIFImage gif;
    gif.SetPixelLimit(pixelLimit);
    gif.LoadFromStream(stream);
    PaintGif(gif, target, backColor);
}

void LoadGifSource(TConvertEngine& engine, const std::string& fileName)
{
    LoadGifToBitmap32(fileName, engine.Image(), engine.Options().GifOptions.BackColor, engine.PixelLimit());
}
