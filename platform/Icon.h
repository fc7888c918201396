#pragma once
// Windows icon files (.ico; cursors, of type 2, alike), and TIcon, the graphic
// the picture registry loads them as.
//
// A file is a 6-byte header, a directory of 16-byte entries and, for each
// entry, its image: a PNG file, or a bitmap-coded image, which is a DIB
// without file header whose height counts the colour rows and the AND mask
// together, the mask (1 bit a pixel, rows bottom first, padded to 4 bytes,
// 1 for transparent) following the colour rows. The parsing here is the one
// both icon readers share: TIcon below, and TInternalIcon
// (writers/IconReader.h), which reads every image, PNG-coded ones too, for
// the engine's icon loader. What each accepts stays its own (see each).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Graphic.h"

struct TDibHeader;

struct TIconDirectoryHeader {
    uint16_t Reserved = 0;
    uint16_t Type = 0; // 1 icon, 2 cursor
    uint16_t Count = 0;
};

struct TIconDirectoryEntry {
    uint8_t Width = 0; // 0 means 256
    uint8_t Height = 0;
    uint8_t ColorCount = 0;
    uint8_t Reserved = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t BytesInResource = 0;
    uint32_t ImageOffset = 0;
};

// The width or height of a directory entry: 0 stands for 256.
inline int EntrySide(uint8_t value)
{
    return value == 0 ? 256 : value;
}

constexpr size_t kIconHeaderBytes = 6;
constexpr size_t kIconEntryBytes = 16;

struct TIconDirectory {
    TIconDirectoryHeader Header;
    // The first min(Header.Count, maxEntries) entries, as far as the file
    // holds them whole: a reader compares their number with what it needs.
    std::vector<TIconDirectoryEntry> Entries;
};

// Reads the header and the directory. A file shorter than the header raises
// EReadError; a reserved word other than 0 or a type other than 1 or 2 raises
// EInvalidGraphic "Icon image is not valid (no icon header)".
TIconDirectory ReadIconDirectory(std::span<const uint8_t> file, size_t maxEntries);

// Whether an entry's image is PNG-coded (starts with the PNG signature).
bool IsPngCoded(std::span<const uint8_t> image);

// Raises EInvalidGraphic "Icon image is not valid (detail)".
[[noreturn]] void RaiseInvalidIcon(const std::string& detail);

// A bitmap-coded image as 32-bit pixels whose alpha is 0 where the image is
// transparent.
struct TIconBitmap {
    TBitmap Image; // pf32bit
    // A 32-bit image with alpha values: drawn by them, its mask ignored.
    bool HasAlpha = false;
    // Drawn through a mask the data hold only in part; rows they leave out
    // are opaque.
    bool MaskCut = false;
};

// Decodes a bitmap-coded image: header is its info header with Height the
// rows of the colour image (half the stored height), bottom row first, and
// pixels the colour rows followed by the mask. An uncompressed image without
// alpha values is drawn through the mask; one of another compression keeps
// the alpha its decoding gives. Raises as DecodeDibPixels (BmpCodec.h) does.
TIconBitmap DecodeIconBitmap(const TDibHeader& header, const TPalette& palette, std::span<const uint8_t> pixels,
                             uint64_t pixelLimit);

// A Windows icon read from an .ico file: the image nearest to 32 x 32 of the
// largest colour depth, with its AND mask applied as transparency. Only
// bitmap-coded images are read here; a PNG-coded entry raises EInvalidGraphic.

class TIcon : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TIcon();
    ~TIcon() override;

    int Width() const override;
    int Height() const override;

    void LoadFromStream(TStream& stream) override;
    // Writes a one-image icon holding the image and the mask.
    void SaveToStream(TStream& stream) override;
    // A TBitmap becomes the image (pf32bit); a transparent bitmap's
    // transparent colour becomes alpha 0.
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // The colour image (pf32bit, alpha 0 where the mask is transparent).
    const TBitmap& Image() const { return FImage; }

private:
    TBitmap FImage;
};
