#pragma once
// A software canvas over a TBitmap32 or a TBitmap. Every operation is an
// explicit per-pixel rule on TColor32 values, clipped to the target and, for
// blits, to the source. A TBitmap target in any format is read and written a
// row at a time through ReadRow32/WriteRow32; indexed formats store only the
// changed pixels, as their nearest palette entry, so that pixels outside the
// operation keep their palette index. Colours given as TColor (brush,
// SetPixel, BrushCopy's key) are resolved by ColorToRGB and are opaque.
//
//   FillRect            dst = brush colour
//   BitBlt/StretchBlt   SRCCOPY   dst = src (alpha included)
//                       SRCAND    dst.rgb &= src.rgb
//                       SRCINVERT dst.rgb ^= src.rgb
//                       SRCPAINT  dst.rgb |= src.rgb
//                       (the last three keep the destination's alpha)
//   DrawMasked          dst = src where the mask pixel is black (RGB 0), unchanged
//                       elsewhere and where the mask has no pixel
//   BrushCopy           dst = brush colour where src.rgb is the given colour, else src
//   AlphaBlend          a = src alpha; per colour channel
//                       dst = (src * a + dst * (255 - a) + 127) / 255, and
//                       dst alpha = a + (dst alpha * (255 - a) + 127) / 255
//   Draw / StretchDraw  the graphic draws itself (TGraphic::Draw)
//
// Stretching maps each destination pixel to one source pixel (nearest
// neighbour at pixel centres, see StretchMap.h); destination pixels whose
// source pixel lies outside the source bitmap are left unchanged. Rectangles
// with Right <= Left or Bottom <= Top draw nothing (there is no mirroring).
// Blitting a bitmap onto its own canvas reads the pixels as they were before.

#include "Colors.h"
#include "Geometry.h"

class TBitmap;
class TBitmap32;
class TGraphic;

enum TRasterOp { SRCCOPY, SRCAND, SRCINVERT, SRCPAINT };

struct TBrush {
    TColor Color = clWhite;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap32& target);
    explicit TCanvas(TBitmap& target);

    int Width() const;
    int Height() const;

    TBrush& Brush() { return FBrush; }
    TRasterOp CopyMode() const { return FCopyMode; }
    void SetCopyMode(TRasterOp mode) { FCopyMode = mode; }

    TColor Pixel(int x, int y) const;          // $00BBGGRR; clNone outside
    void SetPixel(int x, int y, TColor color); // ignored outside

    void FillRect(const TRect& rect);
    // Draws the graphic in its own size with its top-left corner at (x, y).
    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);

    // CopyRect uses CopyMode.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);
    void BitBlt(int x, int y, int width, int height, const TBitmap& source, int sx, int sy, TRasterOp op);
    void StretchBlt(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TRasterOp op);
    void BitBlt(int x, int y, int width, int height, const TBitmap32& source, int sx, int sy, TRasterOp op);
    void StretchBlt(const TRect& dest, const TBitmap32& source, const TRect& sourceRect, TRasterOp op);

    // The whole source stretched onto dest through mask, a bitmap of the
    // source's size read as black (draw) / any other colour (keep).
    void DrawMasked(const TRect& dest, const TBitmap& source, const TBitmap& mask);
    void BrushCopy(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TColor transparentColor);
    // The source in its own size with its top-left corner at (x, y).
    void AlphaBlend(int x, int y, const TBitmap32& source);

    TBitmap32* Target32() const { return FTarget32; }
    TBitmap* TargetBitmap() const { return FTargetBitmap; }

private:
    TBitmap32* FTarget32 = nullptr;
    TBitmap* FTargetBitmap = nullptr;
    TBrush FBrush;
    TRasterOp FCopyMode = SRCCOPY;
};
