#pragma once
// A software canvas over a TBitmap32 or a TBitmap. Every operation is an
// explicit per-pixel rule, clipped to the target:
//   FillRect            dst = brush colour (opaque)
//   BitBlt/StretchBlt   SRCCOPY dst = src; SRCAND dst &= src; SRCINVERT dst ^= src;
//                       SRCPAINT dst |= src (on the colour bits; alpha of a 32-bit
//                       target is taken from the source for SRCCOPY and kept otherwise)
//   DrawMasked          dst = src where the monochrome mask is 0, unchanged where 1
//   BrushCopy           dst = src, except source pixels of one exact colour become
//                       the brush colour
//   AlphaBlend          dst = src * a + dst * (255 - a), a = source alpha, rounded,
//                       straight (not premultiplied) alpha
//   Draw / StretchDraw  the graphic draws itself (TGraphic::Draw)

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

    TColor Pixel(int x, int y) const;           // $00BBGGRR; clNone outside
    void SetPixel(int x, int y, TColor color);  // ignored outside

    void FillRect(const TRect& rect);
    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);

    // CopyRect uses CopyMode.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);
    void BitBlt(int x, int y, int width, int height, const TBitmap& source, int sx, int sy, TRasterOp op);
    void StretchBlt(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TRasterOp op);
    void BitBlt(int x, int y, int width, int height, const TBitmap32& source, int sx, int sy, TRasterOp op);
    void StretchBlt(const TRect& dest, const TBitmap32& source, const TRect& sourceRect, TRasterOp op);

    // mask: a bitmap of the same size as sourceRect's source, read as black (0) / other (1).
    void DrawMasked(const TRect& dest, const TBitmap& source, const TBitmap& mask);
    void BrushCopy(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TColor transparentColor);
    void AlphaBlend(int x, int y, const TBitmap32& source);

    TBitmap32* Target32() const { return FTarget32; }
    TBitmap* TargetBitmap() const { return FTargetBitmap; }

private:
    TBitmap32* FTarget32 = nullptr;
    TBitmap* FTargetBitmap = nullptr;
    TBrush FBrush;
    TRasterOp FCopyMode = SRCCOPY;
};
