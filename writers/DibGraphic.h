#pragma once
// The common base of the writers that hold one image as a device-independent
// bitmap: six image formats (1-bit to 24-bit), a logical palette, a
// resolution in dots per inch, pixel access by row and column, and virtual
// stream operations each writer fills in with its own file format.
//
// The pixels live in one plain buffer laid out as a DIB in memory: rows
// bottom-up (the top row of the image is the last row of the buffer), each
// padded to ((bits per pixel * width + 31) div 32) * 4 bytes; 1-bit pixels
// most significant bit first, 4-bit pixels high nibble first, true colour
// pixels as blue, green, red.
//
// Colours handed in and out of the pixel accessors are red * 65536 +
// green * 256 + blue (DibRgb).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Graphic.h"

class TBitmap32;

RASTIVA_EXCEPTION(EDibGraphicError, Exception);

// The image formats; the value is what ImageFormat() returns.
enum TDibImageFormat : uint8_t {
    ifBlackWhite = 0,
    ifGray16 = 1,
    ifGray256 = 2,
    ifColor16 = 3,
    ifColor256 = 4,
    ifTrueColor = 5,
};

// The resolution an image gets when none is given: the screen's.
constexpr int kScreenDpi = 96;

// The display name of a format ("Black and white" ... "True color"); raises
// EDibGraphicError "Internal error: Invalid image format" above ifTrueColor.
const char* ImageFormatName(uint8_t imageFormat);
// 1, 4, 8 or 24; raises like ImageFormatName.
int ImageFormatBits(uint8_t imageFormat);
// The palette a format gets when none is given (empty for true colour):
// black and white; 16 greys 17 * i; 256 greys; the 16 CGA/EGA colours; the
// VGA's 256-colour default table.
const TPalette& DefaultDibPalette(uint8_t imageFormat);

constexpr uint32_t DibRgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}
constexpr uint8_t DibRed(uint32_t color) { return static_cast<uint8_t>(color >> 16); }
constexpr uint8_t DibGreen(uint32_t color) { return static_cast<uint8_t>(color >> 8); }
constexpr uint8_t DibBlue(uint32_t color) { return static_cast<uint8_t>(color); }
// Brightness 0..255 of a colour (ITU-R BT.601 weights, rounded).
constexpr uint8_t DibLuminance(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// Finds the palette entry nearest to a colour (smallest sum of squared
// channel differences, the first of equal distances), remembering recent
// answers in a small cache indexed by colour mod 1020.
class TRgbToPaletteConverter {
public:
    explicit TRgbToPaletteConverter(const TPalette& palette);
    int NearestIndex(uint32_t color);
    uint64_t Hits() const { return FHits; }
    uint64_t Misses() const { return FMisses; }

private:
    static constexpr size_t kSlots = 1020;
    struct TSlot {
        uint32_t Color = 0;
        int Index = -1; // -1: empty
    };
    int Search(uint32_t color) const;

    const TPalette& FPalette;
    std::array<TSlot, kSlots> FSlots{};
    uint64_t FHits = 0;
    uint64_t FMisses = 0;
};

class TDibGraphic : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TDibGraphic();
    ~TDibGraphic() override;
    TDibGraphic(const TDibGraphic&) = delete;
    TDibGraphic& operator=(const TDibGraphic&) = delete;

    // Replaces the image with a zero-filled one. palette == nullptr (or an
    // empty one) takes the format's default; a longer palette than the format
    // holds is cut. A dpi of 0 takes the screen's. Raises EDibGraphicError for
    // a bad format and EInvalidGraphic for a size outside 1..PixelLimit();
    // on failure the object is left empty. The copies below (Assign,
    // ConvertTo) take any image the program can address.
    virtual void NewImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi,
                          int vertDpi);

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // The size changes only through NewImage: these raise EDibGraphicError.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FBits == nullptr; }

    uint8_t ImageFormat() const { return FImageFormat; }
    int BitsPerPixel() const { return ImageFormatBits(FImageFormat); }
    size_t RowStride() const { return FRowStride; }
    // The whole pixel buffer, Height() * RowStride() bytes, bottom row first.
    uint8_t* Bits() { return FBits.get(); }
    const uint8_t* Bits() const { return FBits.get(); }
    // Row y counted from the top of the image.
    uint8_t* RowPointer(int y) { return FBits.get() + RowOffset(y); }
    const uint8_t* RowPointer(int y) const { return FBits.get() + RowOffset(y); }

    // The palette; empty for true colour.
    const TPalette& LogPalette() const { return FLogPalette; }

    int HorzDpi() const;
    int VertDpi() const;
    void SetHorzDpi(int dpi);
    void SetVertDpi(int dpi);
    int HorzPelsPerMeter() const { return FHorzPelsPerMeter; }
    int VertPelsPerMeter() const { return FVertPelsPerMeter; }

    // The pixel's colour (indexed formats: its palette entry's).
    uint32_t PixelColor(int x, int y) const;
    // True colour stores the colour; indexed formats its NearestIndex.
    void SetPixelColor(int x, int y, uint32_t color);
    // Indexed formats only; raise EDibGraphicError "The image does not have a
    // palette" on true colour. A 1-bit pixel is set when index > 0.
    int PixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, int index);
    // The palette entry nearest to color; raises like PixelIndex.
    int NearestIndex(uint32_t color);
    uint64_t NearestIndexHits() const;
    uint64_t NearestIndexMisses() const;

    // Row y as red, green, blue triples, Width() of them.
    void ReadRowRgb(int y, uint8_t* rgb) const;

    // Converts the image to another format in place, row by row. To the grey
    // and black-and-white formats without a palette, a pixel's brightness
    // (DibLuminance) picks the grey, or white from 128 up; otherwise each
    // pixel takes the nearest entry of the palette (the format's default when
    // none is given). Size and resolution stay.
    void ConvertTo(uint8_t imageFormat, const TPalette* palette = nullptr);

    // A TDibGraphic copies format, palette, resolution and rows (an empty
    // one empties this); a TBitmap keeps its bit depth where a format has it
    // (1, 4 and 8 bits as black and white, 16 and 256 colour with the
    // bitmap's palette), other depths become true colour; any other graphic
    // becomes true colour from its pixels on a white page.
    void Assign(const TGraphic& source) override;
    // The 32-bit working bitmap: true colour at the screen's resolution,
    // alpha dropped.
    void Assign(const TBitmap32& source);
    // Into a TDibGraphic (it assigns this) or a TBitmap (same depth and
    // palette); false for anything else.
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // The stream hooks of the writers' formats. The base recognises nothing,
    // holds one image, reads nothing and writes nothing.
    virtual bool CanLoad(TStream& stream);
    virtual int ImageCount(TStream& stream);
    virtual void ReadImage(TStream& stream, int imageNumber);
    // Raises EDibGraphicError "The %s format does not support multiple images".
    virtual void AppendToStream(TStream& stream);
    // Reads image 1 through ReadImage.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    // Progress of reads and writes in percent.
    std::function<void(TDibGraphic& sender, int percent)> OnProgressPercent;

protected:
    // Empties the image; never raises.
    void ReleaseImage() noexcept;
    // Starts a new progress sequence so that its first report is sent.
    void ResetProgress() { FLastPercent = -1; }
    // Sends clamp((value - low) * 100 / (high - low), 0, 100), or 0 when
    // high <= low, when it differs from the last one sent.
    void ProgressPercent(int64_t value, int64_t low, int64_t high);

private:
    size_t RowOffset(int y) const { return static_cast<size_t>(FHeight - 1 - y) * FRowStride; }
    // A size outside 1..pixelLimit raises EInvalidGraphic: NewImage's own
    // PixelLimit(), or kMaxImagePixels for a copy of an image in memory.
    void CreateImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi, int vertDpi,
                     bool zeroFill, uint64_t pixelLimit);
    void RequirePalette() const;
    void AssignDib(const TDibGraphic& source);
    void AssignBitmap(const TBitmap& source);
    void WriteRowFromRgb(int y, const uint8_t* rgb, bool byLuminance);

    int FWidth = 0;
    int FHeight = 0;
    uint8_t FImageFormat = ifTrueColor;
    size_t FRowStride = 0;
    TImageArray<uint8_t> FBits;
    TPalette FLogPalette;
    std::unique_ptr<TRgbToPaletteConverter> FConverter;
    int FHorzPelsPerMeter = 0;
    int FVertPelsPerMeter = 0;
    int FLastPercent = -1;
};
