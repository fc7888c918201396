/*
 * Loads the thumbnail that an Arts & Letters file embeds. ThumbnailOffset walks from byte 50: a
 * version word of at least 133, title marker 95, a length-prefixed title, thumbnail marker 81 and
 * four skipped bytes, which leads to a 40-byte bitmap info header. ReadPropertiesFromMemory maps
 * that header onto the image properties. LoadMemory calls it again, reads the DIB header and
 * colour table with the shared BMP code, checks that the remaining bytes can hold the pixels, and
 * decodes them.
 */
#include "GedReader.h"

#include <cctype>
#include <optional>

#include "BinaryCursor.h"
#include "BmpCodec.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TGEDGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "GED";
constexpr size_t kVersionAt = 50;
constexpr uint16_t kMinVersion = 133;
constexpr uint16_t kTitleMarker = 95;
constexpr uint16_t kThumbnailMarker = 81;
constexpr size_t kInfoHeaderSize = 40;
// A run-length pair (count, index) makes at most 255 pixels.
constexpr size_t kMaxRunPixels = 255;

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

// Where the thumbnail's bitmap header starts: after the version and title
// markers, the length-prefixed title, the thumbnail marker and a 32-bit
// value. None when a marker differs or the data end first.
std::optional<size_t> ThumbnailOffset(std::span<const uint8_t> data)
{
    TBinaryCursor cursor(data);
    // Five bytes from byte 50: the version word, the title marker word and the title length byte.
    if (data.size() < kVersionAt + 5)
        return std::nullopt;
    cursor.Seek(kVersionAt);
    // The operands are read left to right, so the marker word is read only after the version has
    // passed.
    if (cursor.U16LE() < kMinVersion || cursor.U16LE() != kTitleMarker)
        return std::nullopt;
    const size_t titleLength = cursor.U8();
    // Covers the title, the two-byte thumbnail marker, the four skipped bytes and the whole info
    // header, so its fields can be loaded directly afterwards.
    if (cursor.Remaining() < titleLength + 6 + kInfoHeaderSize)
        return std::nullopt;
    cursor.Skip(titleLength);
    if (cursor.U16LE() != kThumbnailMarker)
        return std::nullopt;
    cursor.Skip(4);
    return cursor.Position();
}

bool IsSupportedDepth(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Colour table entries: 2^bits up to 8 bits, none above.
size_t ColorTableEntries(uint16_t bits)
{
    // 1 bit gives 2 entries and 8 bits give 256; 24 and 32 bits have no table.
    return bits <= 8 ? size_t{1} << bits : 0;
}

// Whether the pixel data can make the thumbnail: stored rows take their
// whole padded size, run-length data at least two bytes per 255 pixels.
bool CanHold(const TDibHeader& header, size_t available)
{
    const size_t pixels = CheckedMul(static_cast<size_t>(header.Width), static_cast<size_t>(header.Height));
    if (header.Compression == BI_RGB)
        return CheckedMul(CheckedRowBytes(header.Width, header.BitCount, 4), static_cast<size_t>(header.Height)) <=
               available;
    // Each two-byte pair makes at most 255 pixels, and the +1 allows a final partial run. For 1000
    // x 1000 pixels, 3921 pairs need at least 7840 bytes.
    return pixels / kMaxRunPixels <= available / 2 + 1;
}

} // namespace

bool TGEDGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    if (data.size() < 128)
        return false;
    const char tag[] = "A&L-";
    for (size_t i = 0; i < 4; ++i)
        if (std::toupper(data[i]) != std::toupper(static_cast<unsigned char>(tag[i])))
            return false;
    return data[31] >= kMinVersion && data[32] == kTitleMarker && data[127] == kThumbnailMarker;
}

bool TGEDGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex))
        return false;
    const std::optional<size_t> offset = ThumbnailOffset(data);
    if (!offset)
        return false;
    const uint8_t* info = data.data() + *offset;
    const uint16_t bits = LoadU16LE(info + 14);
    const uint32_t compression = LoadU32LE(info + 16);
    TImageProperties& p = FImageProperties;
    p.Width = static_cast<int32_t>(LoadU32LE(info + 4));
    p.Height = static_cast<int32_t>(LoadU32LE(info + 8));
    p.BitsPerPixel = static_cast<uint8_t>(bits);
    if (bits <= 8) {
        p.BitsPerSample = static_cast<uint8_t>(bits);
        p.SamplesPerPixel = 1;
        p.ColorModel = cmIndexed;
    } else {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = static_cast<uint8_t>(bits / 8);
        // 24 bits gives BGR; every other depth above 8 is taken as BGRA.
        p.ColorModel = bits == 24 ? cmBGR : cmBGRA;
    }
    p.Compression = compression == BI_RLE8 || compression == BI_RLE4 ? ckRLE : ckNone;
    return true;
}

void TGEDGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    // When this succeeds, ThumbnailOffset below is known to yield a value.
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    // Reading past the end raises the stream read error.
    TBinaryCursor cursor(data, ShortData);
    cursor.Seek(*ThumbnailOffset(data));
    if (LoadU32LE(cursor.Current()) != kInfoHeaderSize)
        RaiseInvalidFormat(kFormatName);
    const TDibHeader header = ReadDibHeader(cursor, PixelLimit());
    // RLE8 is accepted only with 8 bits and RLE4 only with 4 bits.
    const bool knownCompression = header.Compression == BI_RGB ||
                                  (header.Compression == BI_RLE8 && header.BitCount == 8) ||
                                  (header.Compression == BI_RLE4 && header.BitCount == 4);
    if (!IsSupportedDepth(header.BitCount) || !knownCompression)
        RaiseInvalidFormat(kFormatName);
    const TPalette palette = ReadColorTable(cursor, header, ColorTableEntries(header.BitCount));
    // The pixel data start right after the colour table.
    const std::span<const uint8_t> pixels = data.subspan(cursor.Position());
    if (!CanHold(header, pixels.size()))
        ShortData();

    StartStage("Transfering...");
    DecodeDibPixels(header, palette, pixels, *this, PixelLimit());
    EndStage();
}
