// Showing the picture: drawing onto a canvas by its kind of transparency,
// and handing the image to a platform bitmap.

#include <algorithm>
#include <cstring>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Canvas.h"
#include "PngCodec.h"

namespace {

// Decodes the whole picture into a 32-bit bitmap one ReadRow32 row at a time, keeping whatever
// alpha ReadRow32 produced.
TBitmap32 ImageAs32(const TPNGPicture& png)
{
    TBitmap32 image(png.Width(), png.Height());
    for (int y = 0; y < png.Height(); ++y)
        png.ReadRow32(y, image.ScanLine(y));
    return image;
}

// Blends one image row over a canvas row by the codec's rule (BlendOver,
// not the canvas's AlphaBlend); the canvas stays opaque.
void BlendRow(const TColor32* image, TColor32* canvas, int count)
{
    // Forcing the top byte to 0xFF keeps the canvas opaque, whatever alpha BlendOver returns.
    for (int x = 0; x < count; ++x)
        canvas[x] = BlendOver(image[x], canvas[x]) | 0xFF000000u;
}

} // namespace

void TPNGPicture::Draw(TCanvas& canvas, const TRect& rect) const
{
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    // Nothing is drawn without a header or decoded pixel bits.
    if (header == nullptr || header->Image.Bits.empty())
        return;
    const TRect whole = Rect(0, 0, Width(), Height());
    switch (TransparencyKind()) {
    case TTransparencyKind::tkNone: {
        TBitmap32 image = ImageAs32(*this);
        // With alpha forced to 255, the stretched copy replaces the canvas pixels outright.
        image.ResetAlpha(255);
        canvas.StretchBlt(rect, image, whole, SRCCOPY);
        break;
    }
    case TTransparencyKind::tkKey: {
        // Pixels of the key colour leave the canvas as it was.
        TBitmap32 image = ImageAs32(*this);
        image.ResetAlpha(255);
        // ReadRow32 puts alpha in the top byte, so both sides of the comparison use only the low
        // 24 bits.
        const TColor32 key = Color32FromColor(ColorToRGB(TransparentColor())) & 0x00FFFFFFu;
        TBitmap32 mask32(Width(), Height());
        for (int y = 0; y < Height(); ++y) {
            const TColor32* src = image.ScanLine(y);
            TColor32* m = mask32.ScanLine(y);
            for (int x = 0; x < Width(); ++x)
                m[x] = (src[x] & 0x00FFFFFFu) == key ? 0xFFFFFFFFu : 0xFF000000u;
        }
        TBitmap source, mask;
        image.AssignTo(source);
        mask32.AssignTo(mask);
        canvas.DrawMasked(rect, source, mask);
        break;
    }
    case TTransparencyKind::tkPartial:
        // Partial transparency is drawn unscaled: only the rectangle's top-left corner is used.
        DrawPartial(canvas, rect);
        break;
    }
}

void TPNGPicture::DrawPartial(TCanvas& canvas, const TRect& rect) const
{
    // Drawn at its own size from the rectangle's top-left corner.
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    // The span is clipped to both the canvas and the picture. With rect.Left = -3, left becomes 0
    // and each image row is read from column 3 on.
    const int right = std::min(rect.Left + Width(), canvas.Width());
    const int bottom = std::min(rect.Top + Height(), canvas.Height());
    if (right <= left || bottom <= top)
        return;
    // The whole image is checked before any pixel is blended, so an index past the PLTE count
    // throws while the canvas is still untouched.
    if (HeaderChunk().ColorType == 3) {
        // Every index drawn must name a palette entry.
        const auto* plte = FChunkList.ItemFromClass<TChunkPLTE>();
        const int count = plte ? plte->Count : 0;
        const TPngImage& image = HeaderChunk().Image;
        const int bpp = image.BitsPerPixel;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) {
                const int perByte = 8 / bpp;
                const int index = (image.Row(y)[x / perByte] >> (8 - bpp * (x % perByte + 1))) & ((1 << bpp) - 1);
                if (index >= count)
                    throw EPngError(pngmsg::NoSuchPaletteEntry);
            }
    }
    std::vector<TColor32> imageRow(static_cast<size_t>(Width()));
    std::vector<TColor32> canvasRow(static_cast<size_t>(canvas.Width()));
    for (int y = top; y < bottom; ++y) {
        // Canvas row y shows image row y - rect.Top.
        ReadRow32(y - rect.Top, imageRow.data());
        const TColor32* src = imageRow.data() + (left - rect.Left);
        // A 32-bit target is blended in place, and a plain bitmap target is read, blended and
        // written back a whole row at a time. When the canvas has neither target, the row is
        // skipped.
        if (TBitmap32* target = canvas.Target32()) {
            BlendRow(src, target->ScanLine(y) + left, right - left);
        } else if (TBitmap* bitmap = canvas.TargetBitmap()) {
            bitmap->ReadRow32(y, canvasRow.data());
            BlendRow(src, canvasRow.data() + left, right - left);
            bitmap->WriteRow32(y, canvasRow.data());
        }
    }
}

bool TPNGPicture::AssignTo(TGraphic& dest) const
{
    if (auto* png = dynamic_cast<TPNGPicture*>(&dest)) {
        png->CopyPicture(*this);
        return true;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    // Any other destination, or a picture without a header, makes this return false.
    if (bitmap == nullptr || header == nullptr)
        return false;
    const TPngImage& image = header->Image;
    // The pixel format follows the decoded image's bits per pixel, and formats of 8 bits or fewer
    // get a palette of 2^bpp colour-table entries.
    const TPixelFormat format = PixelFormatForBits(image.BitsPerPixel);
    bitmap->Clear();
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(Width(), Height());
    if (image.BitsPerPixel <= 8) {
        TPalette palette(static_cast<size_t>(1) << image.BitsPerPixel);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = TPaletteEntry{image.ColorTable[i].Red, image.ColorTable[i].Green, image.ColorTable[i].Blue, 0};
        bitmap->SetPalette(palette);
    }
    // Using the smaller of the two strides keeps each row copy inside both buffers.
    const size_t rowBytes = std::min(bitmap->RowStride(), image.Stride);
    for (int y = 0; y < Height(); ++y)
        std::memcpy(bitmap->ScanLine(y), image.Row(y), rowBytes);
    // Only key transparency carries over, as a fixed transparent colour; this code does not copy
    // an alpha plane or palette alpha.
    if (TransparencyKind() == TTransparencyKind::tkKey) {
        bitmap->SetTransparentColor(TransparentColor());
        bitmap->SetTransparentMode(TTransparentMode::tmFixed);
        bitmap->SetTransparent(true);
    }
    return true;
}
