#pragma once
// The 32-bit ARGB working bitmap: one TColor32 ($AARRGGBB) per pixel, rows
// top row first, no padding. Alpha is straight (not premultiplied).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Colors.h"
#include "Geometry.h"
#include "ImageMemory.h"

class TBitmap;
class TCanvas;
class TGraphic;

enum class TStretchFilter { sfNearest, sfLinear };

class TBitmap32 {
public:
    TBitmap32();
    // Starts transparent black (every pixel 0).
    TBitmap32(int width, int height);
    virtual ~TBitmap32();
    // Copies and moves take size, pixels and stretch filter; each bitmap
    // keeps its own canvas. A moved-from bitmap is empty.
    TBitmap32(const TBitmap32& other);
    TBitmap32& operator=(const TBitmap32& other);
    TBitmap32(TBitmap32&& other) noexcept;
    TBitmap32& operator=(TBitmap32&& other) noexcept;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    // Resizes; the contents are undefined afterwards (callers fill or draw),
    // which spares loading a large photo a needless clearing pass. Raises
    // EInvalidGraphicOperation for a negative size and EInvalidGraphic beyond
    // kMaxImagePixels, what the program can address (a load's own limit is
    // checked where the load sizes it: see Assign). A size of 0 in either
    // direction holds no pixels.
    void SetSize(int width, int height);

    TColor32* Bits() { return FBits.get(); }
    const TColor32* Bits() const { return FBits.get(); }
    TColor32* ScanLine(int y) { return FBits.get() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    const TColor32* ScanLine(int y) const { return FBits.get() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }
    void SetPixel(int x, int y, TColor32 c) { ScanLine(y)[x] = c; }

    void Clear(TColor32 color);
    void FillRect(const TRect& rect, TColor32 color); // clipped to the bitmap
    // Sets the alpha byte of every pixel.
    void ResetAlpha(uint8_t alpha = 255);

    TStretchFilter StretchFilter() const { return FStretchFilter; }
    void SetStretchFilter(TStretchFilter filter) { FStretchFilter = filter; }

    void Assign(const TBitmap32& source);
    // A TBitmap gives its size and pixels, alpha 255 unless it is pf32bit;
    // any other graphic is drawn onto this bitmap resized to the graphic's
    // size and first cleared to opaque white (a blank page, so that what the
    // graphic leaves undrawn is white), and the alpha is then 255 everywhere.
    // A size beyond source.PixelLimit() raises EInvalidGraphic, as the load
    // of the source would have.
    void Assign(const TGraphic& source);
    // Copies this image into a pf32bit TBitmap of the same size.
    void AssignTo(TBitmap& dest) const;

    // Stretches the whole of this bitmap onto dstRect of dest with this
    // bitmap's StretchFilter, replacing the destination pixels (no blending),
    // clipped to dest. Sampling is at pixel centres (see StretchMap.h):
    //   sfNearest  dst(i, j) = src(floor((i + 1/2) * sw / dw), floor((j + 1/2) * sh / dh))
    //   sfLinear   u = (i + 1/2) * sw / dw - 1/2 and v likewise, clamped to the
    //              source, in 1/256 pixel: fu, fv are their fractions, s00 and
    //              s01 the pixels at floor(u) and the next column (clamped) on
    //              row floor(v), s10 and s11 those on the next row (clamped);
    //              per channel, alpha included,
    //              dst = ((s00 * (256 - fu) + s01 * fu) * (256 - fv)
    //                     + (s10 * (256 - fu) + s11 * fu) * fv + 32768) / 65536
    // Equal sizes copy the pixels unchanged with either filter.
    void StretchTo(TBitmap32& dest, const TRect& dstRect) const;

    void FlipHorz();
    void FlipVert();

    // Draws (blends by alpha, TCanvas::AlphaBlend) this bitmap onto a canvas at (x, y).
    void DrawTo(TCanvas& canvas, int x, int y) const;

    // A canvas that draws onto these pixels.
    TCanvas& Canvas();

private:
    int FWidth = 0;
    int FHeight = 0;
    // Image memory, not initialised; FCapacity pixels.
    TImageArray<TColor32> FBits;
    size_t FCapacity = 0;
    TStretchFilter FStretchFilter = TStretchFilter::sfNearest;
    std::unique_ptr<TCanvas> FCanvas;
};
