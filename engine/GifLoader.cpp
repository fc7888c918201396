#include "GifLoader.h"

#include <algorithm>
#include <array>

#include "ConvertEngine.h"
#include "Flattening.h"
#include "gif/GifImage.h"

namespace {

// The transparent index of the frame; -1 when it has none.
int TransparentIndex(const TGIFFrame& frame)
{
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    return frame.HasTransparency() && control != nullptr && control->TransparentFlag() ? control->TransparentIndex()
                                                                                      : -1;
}

// Paints the frame's pixels with their top-left corner at its place on the
// screen, clipped to the target; pixels of the transparent index get
// keyColour.
void PaintFrame(const TGIFFrame& frame, TBitmap32& target, int key, TColor32 keyColour)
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
    if (key >= 0 && key < 256)
        colors[static_cast<size_t>(key)] = keyColour;
    const int left = frame.Left(), top = frame.Top();
    const int width = std::min(frame.Width(), target.Width() - left);
    const int height = std::min(frame.Height(), target.Height() - top);
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = frame.Pixels() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width());
        TColor32* row = target.ScanLine(top + y) + left;
        for (int x = 0; x < width; ++x)
            row[x] = colors[source[x]];
    }
}

// What the entry points do once the GIF is read. A still and an animation
// alike show their first frame at its place on the logical screen: the screen
// as the file declares it, grown only where that frame reaches beyond it (the
// image's own Width() and Height() have grown for the later frames too).
// Every palette colour is opaque. Flattened, the screen is the background and
// the frame's transparent pixels show it; otherwise they, and the screen
// around a frame that has them, are transparent (the index's own colour with
// alpha 0, black around the frame). Returns how the targets without
// transparency flatten the straight picture.
TFlattening PaintGif(const TGIFImage& gif, TBitmap32& target, TColor backColor, bool flattenNow)
{
    const TGIFHeader& header = gif.Header();
    int width = header.DeclaredScreenWidth, height = header.DeclaredScreenHeight;
    if (gif.FrameCount() > 0) {
        const TGIFFrame& frame = gif.Frame(0);
        width = std::max(width, std::min(65535, frame.Left() + frame.Width()));
        height = std::max(height, std::min(65535, frame.Top() + frame.Height()));
    }
    target.SetSize(width, height);
    const int key = gif.FrameCount() > 0 ? TransparentIndex(gif.Frame(0)) : -1;
    const TColor32 background = Color32FromColor(backColor) | 0xFF000000u;
    const bool straight = key >= 0 && !flattenNow;
    if (target.Empty())
        return TFlattening::None();
    target.Clear(straight ? 0 : background);
    if (gif.FrameCount() > 0) {
        const TGIFFrame& frame = gif.Frame(0);
        TColor32 keyColour = background;
        if (straight) {
            const TGIFColorMap& map = frame.ActiveColorMap();
            keyColour = 0;
            if (key < map.Count()) {
                const TGIFColor& c = map.Colors()[key];
                keyColour = Color32(c.Red, c.Green, c.Blue, 0);
            }
        }
        PaintFrame(frame, target, key, keyColour);
    }
    return straight ? TFlattening::Over(background, false) : TFlattening::None();
}

} // namespace

void LoadGifToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TGIFImage gif;
    gif.SetPixelLimit(pixelLimit);
    gif.LoadFromFile(fileName);
    PaintGif(gif, target, backColor, true);
}

void LoadGifToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit)
{
    TGIFImage gif;
    gif.SetPixelLimit(pixelLimit);
    gif.LoadFromStream(stream);
    PaintGif(gif, target, backColor, true);
}

void LoadGifSource(TConvertEngine& engine, const std::string& fileName)
{
    TGIFImage gif;
    gif.SetPixelLimit(engine.PixelLimit());
    gif.LoadFromFile(fileName);
    TFileContext& file = engine.File();
    file.Flattening = PaintGif(gif, engine.Image(), engine.Options().GifOptions.BackColor, false);
    // A transparent index is the source's transparency.
    file.SourceHasAlpha = file.Flattening.Pending();
}
