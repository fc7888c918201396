#include "TargaReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TTargaGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "TGA";
constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTopFirst = 0x20;   // descriptor bit 5: the first stored row is the top row
constexpr uint8_t kRightToLeft = 0x10; // descriptor bit 4: pixels stored from the right
constexpr uint8_t kAttributeBits = 0x0F;

struct TTargaHeader {
    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t FirstEntry = 0;
    uint16_t MapLength = 0;
    uint8_t EntrySize = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelDepth = 0;
    uint8_t Descriptor = 0;
};

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

TTargaHeader ReadHeader(TBinaryCursor& cursor)
{
    TTargaHeader h;
    h.IdLength = cursor.U8();
    h.ColorMapType = cursor.U8();
    h.ImageType = cursor.U8();
    h.FirstEntry = cursor.U16LE();
    h.MapLength = cursor.U16LE();
    h.EntrySize = cursor.U8();
    cursor.Skip(4); // x and y origin
    h.Width = cursor.U16LE();
    h.Height = cursor.U16LE();
    h.PixelDepth = cursor.U8();
    h.Descriptor = cursor.U8();
    return h;
}

bool IsGrey(uint8_t imageType)
{
    return imageType == 3 || imageType == 11;
}

bool IsColorMapped(uint8_t imageType)
{
    return imageType == 1 || imageType == 9;
}

bool IsKnownImageType(uint8_t imageType)
{
    return (imageType >= 1 && imageType <= 3) || (imageType >= 9 && imageType <= 11);
}

// Colour-mapped images have 8-bit indexes and a map, grey ones 8-bit values
// (16 with an alpha byte), true-colour ones 15 bits or more.
bool DepthFitsType(const TTargaHeader& h)
{
    if (IsColorMapped(h.ImageType))
        return h.PixelDepth == 8 && h.ColorMapType == 1;
    if (IsGrey(h.ImageType))
        return h.PixelDepth == 8 || h.PixelDepth == 16;
    return h.PixelDepth != 8;
}

// Bytes a stored pixel takes; 0 for a depth the format does not have.
size_t StoredPixelBytes(uint8_t depth)
{
    switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Channels scaled as in 16-bit pixels: 31 is 255.
TPaletteEntry EntryFrom555(uint16_t word)
{
    return {Expand5((word >> 10) & 31u), Expand5((word >> 5) & 31u), Expand5(word & 31u), 0};
}

// The colour map as a 256-entry palette. The first stored entry is the one
// of index FirstEntry, as every other decoder reads it; indexes the map does
// not cover are black. Entries of sizes the format does not define are
// skipped by their length and left black.
TPalette ReadColorMap(TBinaryCursor& cursor, const TTargaHeader& h)
{
    TPalette palette(256);
    const size_t entryBytes = (static_cast<size_t>(h.EntrySize) + 7) / 8;
    const std::span<const uint8_t> map = cursor.Bytes(entryBytes * h.MapLength);
    const size_t used = std::min<size_t>(h.MapLength, 256 - std::min<size_t>(h.FirstEntry, 256));
    for (size_t i = 0; i < used; ++i) {
        const uint8_t* e = map.data() + i * entryBytes;
        TPaletteEntry& entry = palette[h.FirstEntry + i];
        if (h.EntrySize == 24 || h.EntrySize == 32)
            entry = {e[2], e[1], e[0], 0};
        else if (h.EntrySize == 15 || h.EntrySize == 16)
            entry = EntryFrom555(LoadU16LE(e));
    }
    return palette;
}

void ReversePixels(uint8_t* row, int width, size_t pixelBytes)
{
    for (int left = 0, right = width - 1; left < right; ++left, --right)
        std::swap_ranges(row + static_cast<size_t>(left) * pixelBytes, row + static_cast<size_t>(left + 1) * pixelBytes,
                         row + static_cast<size_t>(right) * pixelBytes);
}

// Whether remaining bytes of pixel data can make imageBytes: as they stand,
// or run-length encoded, where one packet of 1 + pixelBytes bytes makes at
// most 128 pixels.
bool CanHold(size_t remaining, size_t imageBytes, size_t pixelBytes, bool runLength)
{
    if (!runLength)
        return remaining >= imageBytes;
    const size_t packets = remaining / (1 + pixelBytes) + 1;
    return imageBytes / pixelBytes <= packets * 128;
}

// Grey images of 16 bits carry an alpha byte after each grey one; when the
// header declares no alpha bits it is not alpha, and the grey byte is kept.
void TakeFirstBytes(const uint8_t* source, uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x)
        row[x] = source[static_cast<size_t>(x) * 2];
}

// Grey and alpha bytes as blue, green, red and alpha.
void ExpandGreyAlpha(const uint8_t* source, uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, source += 2, row += 4) {
        row[0] = row[1] = row[2] = source[0];
        row[3] = source[1];
    }
}

} // namespace

bool TTargaGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    if (data.size() <= kHeaderSize)
        return false;
    const uint8_t mapType = data[1], imageType = data[2], entrySize = data[7], depth = data[16];
    const bool typeKnown = imageType == 0 || IsKnownImageType(imageType);
    const bool entryKnown = entrySize == 0 || entrySize == 15 || entrySize == 16 || entrySize == 24 || entrySize == 32;
    return typeKnown && mapType <= 1 && entryKnown && StoredPixelBytes(depth) != 0;
}

bool TTargaGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || data.size() < kHeaderSize)
        return false;
    TBinaryCursor cursor(data);
    const TTargaHeader h = ReadHeader(cursor);
    TImageProperties& p = FImageProperties;
    p.Width = h.Width;
    p.Height = h.Height;
    p.BitsPerSample = 8;
    switch (h.PixelDepth) {
    case 8:
        p.ColorModel = IsGrey(h.ImageType) ? cmGray : cmIndexed;
        p.SamplesPerPixel = 1;
        break;
    case 15:
    case 16:
        p.ColorModel = IsGrey(h.ImageType) ? cmGrayAlpha : cmRGB;
        p.BitsPerSample = IsGrey(h.ImageType) ? 8 : 5;
        p.SamplesPerPixel = IsGrey(h.ImageType) ? 2 : 3;
        p.HasAlpha = IsGrey(h.ImageType) && (h.Descriptor & kAttributeBits) != 0;
        break;
    case 24:
        p.ColorModel = cmRGB;
        p.SamplesPerPixel = 3;
        break;
    case 32:
        p.ColorModel = cmRGBA;
        p.SamplesPerPixel = 4;
        p.HasAlpha = (h.Descriptor & kAttributeBits) != 0;
        break;
    default:
        p.ColorModel = cmUnknown;
        p.SamplesPerPixel = 0;
        break;
    }
    p.BitsPerPixel = static_cast<uint8_t>(p.SamplesPerPixel * p.BitsPerSample);
    p.Compression = h.ImageType >= 9 && h.ImageType <= 11 ? ckRLE : ckNone;
    p.BottomUp = (h.Descriptor & kTopFirst) == 0;
    return true;
}

void TTargaGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    TBinaryCursor cursor(data, ShortData);
    const TTargaHeader h = ReadHeader(cursor);
    const TImageProperties& p = FImageProperties;
    StartStage("Preparing...");

    // Colour manager: the depth decides the samples, and an unknown depth is
    // refused there (no samples per pixel).
    FColorManager.SetSourceSamplesPerPixel(p.SamplesPerPixel);
    FColorManager.SetTargetSamplesPerPixel(p.SamplesPerPixel);
    if (!IsKnownImageType(h.ImageType) || !DepthFitsType(h))
        RaiseInvalidFormat(kFormatName);
    CheckImageSize(h.Width, h.Height, PixelLimit());

    cursor.Skip(h.IdLength);
    TPalette palette;
    if (h.ColorMapType == 1)
        palette = ReadColorMap(cursor, h);
    const bool grey = IsGrey(h.ImageType);
    const size_t pixelBytes = StoredPixelBytes(h.PixelDepth);
    // Data that cannot fill the declared image fail before it is allocated.
    const size_t storedRow = CheckedMul(h.Width, pixelBytes);
    const size_t imageBytes = CheckedMul(storedRow, h.Height);
    if (!CanHold(cursor.Remaining(), imageBytes, pixelBytes, p.Compression == ckRLE))
        ShortData();
    // Grey with declared alpha bits becomes colour with that alpha.
    const bool greyAlpha = grey && pixelBytes == 2 && p.HasAlpha;
    TPixelFormat format = greyAlpha ? pf32bit : pf8bit;
    if (!grey)
        format = pixelBytes == 2 ? pf15bit : pixelBytes == 3 ? pf24bit : pixelBytes == 4 ? pf32bit : pf8bit;
    SetPixelFormat(format);
    if (grey && !greyAlpha) {
        FColorManager.SetTargetBitsPerSample(8);
        palette = FColorManager.BuildGrayPalette(false);
    }
    if (format == pf8bit)
        SetPalette(palette);
    SetSize(h.Width, h.Height);
    EndStage();
    StartStage("Transfering...");

    std::vector<uint8_t> decoded;
    std::span<const uint8_t> pixels;
    if (p.Compression == ckRLE) {
        decoded.resize(imageBytes);
        TTargaRLEDecoder decoder(h.PixelDepth);
        const TDecodeResult result = decoder.DecodePixels(data.subspan(cursor.Position()), decoded,
                                                          static_cast<size_t>(h.Width) * h.Height);
        if (result.Produced < imageBytes)
            ShortData();
        pixels = decoded;
    } else {
        pixels = cursor.Bytes(imageBytes);
    }

    const bool topFirst = (h.Descriptor & kTopFirst) != 0;
    const bool rightToLeft = (h.Descriptor & kRightToLeft) != 0;
    const bool opaque = pixelBytes == 4 && !p.HasAlpha;
    for (int r = 0; r < h.Height; ++r) {
        uint8_t* row = ScanLine(topFirst ? r : h.Height - 1 - r);
        const uint8_t* stored = pixels.data() + static_cast<size_t>(r) * storedRow;
        if (greyAlpha)
            ExpandGreyAlpha(stored, row, h.Width);
        else if (grey && pixelBytes == 2)
            TakeFirstBytes(stored, row, h.Width);
        else
            std::memcpy(row, stored, storedRow);
        if (rightToLeft)
            ReversePixels(row, h.Width, greyAlpha ? 4 : grey ? 1 : pixelBytes);
        if (opaque) // no alpha bits declared: the fourth bytes are not alpha
            MakeOpaque(row, h.Width);
        RowDone(r);
    }
    EndStage();
}
