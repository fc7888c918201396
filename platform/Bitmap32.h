#pragma once
// The 32-bit ARGB working bitmap: one TColor32 ($AARRGGBB) per pixel, rows
// top row first, no padding.

#include <cstdint>
#include <memory>
#include <vector>

#include "Colors.h"
#include "Geometry.h"

class TBitmap;
class TCanvas;
class TGraphic;

enum class TStretchFilter { sfNearest, sfLinear };

class TBitmap32 {
public:
    TBitmap32();
    TBitmap32(int width, int height);
    virtual ~TBitmap32();
    TBitmap32(const TBitmap32& other);
    TBitmap32& operator=(const TBitmap32& other);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    // Resizes; the contents are undefined afterwards (callers fill or draw).
    void SetSize(int width, int height);

    TColor32* Bits() { return FBits.data(); }
    const TColor32* Bits() const { return FBits.data(); }
    TColor32* ScanLine(int y) { return FBits.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    const TColor32* ScanLine(int y) const { return FBits.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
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
    // size, and the alpha is then 255 everywhere.
    void Assign(const TGraphic& source);
    // Copies this image into a pf32bit TBitmap of the same size.
    void AssignTo(TBitmap& dest) const;

    // Stretches the whole of this bitmap onto dstRect of dest with this
    // bitmap's StretchFilter, replacing the destination pixels (no blending).
    void StretchTo(TBitmap32& dest, const TRect& dstRect) const;

    void FlipHorz();
    void FlipVert();

    // Draws (blends by alpha) this bitmap onto a canvas at (x, y).
    void DrawTo(TCanvas& canvas, int x, int y) const;

    // A canvas that draws onto these pixels.
    TCanvas& Canvas();

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<TColor32> FBits;
    TStretchFilter FStretchFilter = TStretchFilter::sfNearest;
    std::unique_ptr<TCanvas> FCanvas;
};
