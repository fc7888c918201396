#pragma once
// A device-independent bitmap: rows of pixels in one of the platform pixel
// formats, with a colour table for the indexed formats, read from and
// written to Windows BMP files.
//
// Memory layout of one pixel by format (rows top row first, each row padded
// to a multiple of 4 bytes as in a BMP file):
//   pf1bit, pf4bit, pf8bit: palette indices, most significant bits leftmost
//   pf15bit: 16-bit little-endian 0RRRRRGGGGGBBBBB
//   pf16bit: 16-bit little-endian RRRRRGGGGGGBBBBB
//   pf24bit: B, G, R
//   pf32bit: B, G, R, A
// pfDevice is treated as pf24bit; pfCustom never describes stored pixels.

#include <cstdint>
#include <memory>
#include <vector>

#include "Colors.h"
#include "Graphic.h"
#include "ImageMemory.h"

class TCanvas;
class TBitmap32;

// The pixel bytes of a bitmap, in image memory.
using TPixelBytes = std::vector<uint8_t, TImageAllocator<uint8_t>>;

struct TPaletteEntry {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Flags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};
using TPalette = std::vector<TPaletteEntry>;

enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format);
    ~TBitmap() override;
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    // Moving takes the pixels; each bitmap keeps its own canvas.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override { SetSize(value, FHeight); }
    void SetHeight(int value) override { SetSize(FWidth, value); }
    // Resizes, keeping the pixels that still fit; new pixels are zero. Raises
    // EInvalidGraphic beyond kMaxImagePixels, what the program can address:
    // a size read from a file is checked against the load's PixelLimit()
    // before it comes here, so a copy or a canvas of a picture that a load
    // took in is never refused for the limit that load obeyed.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels to the new format. Reducing to an indexed format
    // maps each pixel to the nearest entry of the format's default palette
    // (black and white; the 16 VGA colours; the 256-colour halftone palette)
    // unless the bitmap already has a palette of the right size.
    void SetPixelFormat(TPixelFormat value);
    int BitsPerPixel() const;

    // Bytes per row including padding.
    size_t RowStride() const { return FStride; }
    // Row y, top row 0.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;

    // The colour table of pf1bit, pf4bit and pf8bit bitmaps (empty otherwise).
    // On an indexed bitmap an empty palette restores the format's default and
    // a longer one is cut to the format's size; on any other bitmap the palette
    // is kept for a later reduction to an indexed format of that size.
    const TPalette& Palette() const { return FPalette; }
    void SetPalette(const TPalette& palette);

    // Colour at (x, y) as $00BBGGRR, whatever the format.
    TColor GetPixel(int x, int y) const;

    // Row y as TColor32 values, whatever the format (alpha 255 unless pf32bit),
    // and back (indexed formats take the nearest palette entry). These are the
    // canvas's way into every format; width pixels each.
    void ReadRow32(int y, TColor32* out) const;
    void WriteRow32(int y, const TColor32* in);
    // Index of the palette entry nearest to color (indexed formats).
    int NearestPaletteIndex(TColor32 color) const;

    // Transparency: with tmAuto the colour of the bottom-left pixel is the
    // transparent colour; with tmFixed it is TransparentColor.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

    // A pf1bit mask of the same size: 1 (white) where the pixel has the
    // transparent colour, 0 (black) elsewhere.
    TBitmap TransparencyMask() const;

    TCanvas& Canvas();

    // Any common BMP file. A file whose bit fields declare an alpha mask
    // loads pf32bit with that alpha, and HasAlphaChannel() then says so,
    // unless every alpha sample is 0: such a file loads opaque. A 32-bit file
    // without an alpha mask has no alpha channel; its fourth bytes load as
    // stored, or opaque (alpha 255) when they are all 0.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override; // BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    const TBitmap* DecodedRows() const override { return this; }
    // The fourth bytes of a pf32bit bitmap are the alpha a loaded file
    // declared, not filler; a change of pixel format or Clear ends that.
    bool HasAlphaChannel() const override { return FAlphaChannel && FPixelFormat == pf32bit; }

    // Back to 0 x 0; keeps the pixel format, drops pixels and palette.
    void Clear();

private:
    void Allocate(int width, int height, TPixelFormat format);
    // Pixels, palette and transparency settings; not the canvas.
    void CopyImage(const TBitmap& other);
    void MoveImage(TBitmap& other) noexcept;

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pf24bit;
    size_t FStride = 0;
    TPixelBytes FBits;
    TPalette FPalette;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = TTransparentMode::tmAuto;
    bool FAlphaChannel = false;
    std::unique_ptr<TCanvas> FCanvas;
};

// Default palettes of the indexed formats.
const TPalette& BlackWhitePalette(); // 2 entries: black, white
const TPalette& VgaPalette();        // the 16 standard colours
const TPalette& HalftonePalette();   // 256 entries
