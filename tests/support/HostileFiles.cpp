/*
 * Builds small files byte by byte in BMP, GIF, PNG, JPEG, WMF, EMF and JPEG 2000 layouts, each
 * declaring sizes or work far beyond the bytes that follow. The anonymous helpers append little-
 * or big-endian integers and wrap data as PNG chunks with a zlib CRC or as JPEG marker segments.
 * The exported builders use them to lay out each format's header fields in order. Metafiles go
 * through the builder classes, and TJp2CodeStream::Bytes writes its marker segments through its
 * own big-endian lambdas.
 */
#include "HostileFiles.h"

#include "MetafileBuilder.h"

#include <zlib.h>

#include <array>
#include <initializer_list>

namespace hostile {

namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes& out, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t byte : bytes) // one at a time: g++ 12 warns falsely about a block insert
        out.push_back(byte);
}

void AddLe16(Bytes& out, uint32_t value)
{
    Add(out, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

// The low half goes first, giving the four bytes in little-endian order.
void AddLe32(Bytes& out, uint32_t value)
{
    AddLe16(out, value & 0xFFFF);
    AddLe16(out, value >> 16);
}

void AddBe16(Bytes& out, uint32_t value)
{
    Add(out, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// The high half goes first, giving big-endian order.
void AddBe32(Bytes& out, uint32_t value)
{
    AddBe16(out, value >> 16);
    AddBe16(out, value & 0xFFFF);
}

void AddPngChunk(Bytes& out, const char* type, const Bytes& data)
{
    AddBe32(out, static_cast<uint32_t>(data.size()));
    // The CRC starts after the length, so it covers only the four type bytes and the data.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AddBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

void AddJpegSegment(Bytes& out, uint8_t marker, const Bytes& data)
{
    Add(out, {0xFF, marker});
    // The length counts its own two bytes but not the marker.
    AddBe16(out, static_cast<uint32_t>(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
}

// A Huffman table with one 1-bit code, for symbol.
Bytes OneCodeTable(uint8_t tableClassAndId, uint8_t symbol)
{
    // table[1] is the count of 1-bit codes, so the single code is the bit 0, and table[17] holds
    // its symbol.
    Bytes table(18, 0); // class and id, 16 code counts, the symbol
    table[0] = tableClassAndId;
    table[1] = 1;
    table[17] = symbol;
    return table;
}

} // namespace

std::vector<uint8_t> RleBmp(int32_t width, int32_t height)
{
    const Bytes rle = {1, 1, 0, 1}; // one pixel of index 1, end of bitmap
    // 14 bytes for the file header, 40 for the info header, and 8 for the two-entry palette at 4
    // bytes an entry.
    constexpr uint32_t kHeaders = 14 + 40 + 8;
    Bytes out = {'B', 'M'};
    AddLe32(out, kHeaders + static_cast<uint32_t>(rle.size()));
    AddLe32(out, 0);
    AddLe32(out, kHeaders);
    AddLe32(out, 40);
    // Width and height are cast without checks, so a negative value reaches the file as its
    // two's-complement bits.
    AddLe32(out, static_cast<uint32_t>(width));
    AddLe32(out, static_cast<uint32_t>(height));
    AddLe16(out, 1);
    AddLe16(out, 8);
    AddLe32(out, 1); // RLE8
    AddLe32(out, static_cast<uint32_t>(rle.size()));
    AddLe32(out, 2835);
    AddLe32(out, 2835);
    // Two palette colours are used, all of them important.
    AddLe32(out, 2);
    AddLe32(out, 0);
    // Palette entries are blue, green, red and a reserved byte: black, then white.
    Add(out, {0, 0, 0, 0, 255, 255, 255, 0});
    out.insert(out.end(), rle.begin(), rle.end());
    return out;
}

std::vector<uint8_t> GifWithScreen(uint16_t screenWidth, uint16_t screenHeight, uint16_t left, uint16_t top)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    AddLe16(out, screenWidth);
    AddLe16(out, screenHeight);
    Add(out, {0x80, 0, 0, 0, 0, 0, 255, 255, 255}); // a two-colour table
    Add(out, {','});
    AddLe16(out, left);
    AddLe16(out, top);
    // A 1 x 1 frame, whatever the screen size.
    AddLe16(out, 1);
    AddLe16(out, 1);
    Add(out, {0, 2, 2, 0x44, 0x01, 0, ';'}); // LZW: clear, pixel 0, end
    return out;
}

std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    AddBe32(header, width);
    AddBe32(header, height);
    // Bit depth 8 and colour type 6, then zero for the compression, filter and interlace methods.
    Add(header, {8, 6, 0, 0, 0});
    AddPngChunk(out, "IHDR", header);
    AddPngChunk(out, "IDAT", idat);
    AddPngChunk(out, "IEND", {});
    return out;
}

size_t ProgressiveDcBytes(uint16_t width, uint16_t height)
{
    // One 8 x 8 block for each started block row and column, at one bit a block, rounded up to
    // bytes: 100 x 50 gives 13 x 7 = 91 blocks, so 12 bytes.
    const size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
    return (blocks + 7) / 8;
}

std::vector<uint8_t> ProgressiveJpeg(uint16_t width, uint16_t height, int scans, size_t dcBytes)
{
    Bytes out = {0xFF, 0xD8};
    // A quantisation table: one byte for the precision and id 0, then 64 steps.
    Bytes quant(65, 1); // table 0, every step 1
    quant[0] = 0;
    AddJpegSegment(out, 0xDB, quant);
    Bytes frame;
    // Frame header: precision 8, height, width, then one component with id 1, sampling 1 x 1 and
    // quantisation table 0.
    Add(frame, {8});
    AddBe16(frame, height);
    AddBe16(frame, width);
    Add(frame, {1, 1, 0x11, 0});
    AddJpegSegment(out, 0xC2, frame);
    AddJpegSegment(out, 0xC4, OneCodeTable(0x00, 0x00)); // DC: "0" is no change
    AddJpegSegment(out, 0xC4, OneCodeTable(0x10, 0xE0)); // AC: "0" starts a run of empty blocks
    // The first scan: component 1 with tables 0 and 0, and a band from 0 to 0 (DC only) with no
    // successive approximation.
    AddJpegSegment(out, 0xDA, {1, 1, 0, 0, 0, 0});
    out.insert(out.end(), dcBytes, 0);
    for (int scan = 1; scan < scans; ++scan) {
        // Each later scan covers one AC coefficient, cycling through 1 to 63, so scan 64 returns
        // to 1.
        const auto band = static_cast<uint8_t>((scan - 1) % 63 + 1);
        AddJpegSegment(out, 0xDA, {1, 1, 0, band, band, 0});
        // Each later scan gets four zero bytes of data.
        out.insert(out.end(), 4, 0);
    }
    Add(out, {0xFF, 0xD9});
    return out;
}

// ---- metafiles ----

std::vector<uint8_t> WmfRectangles(int width, int height, int count, int left, int top, int right, int bottom)
{
    testsupport::TWmfBuilder wmf;
    wmf.Record(0x02FC, {0, 0x00FF, 0, 0}).Record(0x012D, {0}); // a solid red brush, selected
    for (int i = 0; i < count; ++i)
        wmf.Rectangle(left, top, right, bottom);
    return wmf.Placeable(0, 0, width, height, 96);
}

std::vector<uint8_t> WmfPolygonAfterMappingChange(int width, int height)
{
    testsupport::TWmfBuilder wmf;
    // The polygon's four corners lie at the ±32767 extremes of its 16-bit coordinates, after a
    // point count of 4.
    wmf.SolidFillNoOutline(0x000000FF)
        .Record(0x020B, {0, 0}) // SETWINDOWORG
        .Record(0x0324, {4, -32767, -32767, 32767, -32767, 32767, 32767, -32767, 32767}); // POLYGON
    return wmf.Placeable(0, 0, width, height, 96);
}

std::vector<uint8_t> EmfShapes(int width, int height, int count, uint32_t recordType)
{
    testsupport::TEmfBuilder emf(width, height);
    // Every record gets the same box: the whole picture from (0, 0).
    for (int i = 0; i < count; ++i)
        emf.Record(recordType, {0, 0, width, height});
    return emf.Bytes();
}

std::vector<uint8_t> TJp2CodeStream::Bytes() const
{
    std::vector<uint8_t> out;
    auto u8 = [&](unsigned v) { out.push_back(static_cast<uint8_t>(v)); };
    auto u16 = [&](unsigned v) { u8(v >> 8), u8(v); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    // A tile size of 0 means one tile the size of the image.
    const uint32_t tileWidth = TileWidth ? TileWidth : Width, tileHeight = TileHeight ? TileHeight : Height;
    u16(0xFF4F);
    // The SIZ length is 38 plus 3 per component, so 1 component gives 41.
    u16(0xFF51), u16(38 + 3 * Components), u16(0);
    // Image size, image offset, tile size and tile offset, with both offsets 0.
    for (uint32_t v : {Width, Height, 0u, 0u, tileWidth, tileHeight, 0u, 0u})
        u32(v);
    u16(Components);
    for (unsigned c = 0; c < Components; ++c)
        u8(7), u8(1), u8(1); // 8-bit unsigned, not subsampled
    // COD: style, progression order and one layer, then the component transform, set only for
    // three components.
    u16(0xFF52), u16(12), u8(0), u8(0), u16(1), u8(Components == 3 ? 1 : 0);
    // Decomposition levels, code-block width and height each stored as the exponent minus 2, style
    // 0, and transform 1.
    u8(Levels), u8(BlockExponent - 2), u8(BlockExponent - 2), u8(0), u8(1);
    // 3 subbands per level plus the lowest band, so 2 levels give 7.
    const unsigned bands = 3u * Levels + 1;
    // QCD holds a style byte and one byte per subband, hence its length of 3 + bands.
    u16(0xFF5C), u16(3 + bands), u8(0x40);
    for (unsigned b = 0; b < bands; ++b)
        u8(9 << 3);
    // The tile count is rounded up on each axis, so 64 x 64 with 16 x 16 tiles gives 16.
    const uint64_t tiles = uint64_t{(Width + tileWidth - 1) / tileWidth} * ((Height + tileHeight - 1) / tileHeight);
    for (uint64_t t = 0; t < tiles; ++t) {
        // Only tile 0 carries Data; every other tile-part has a single 0 byte.
        const std::vector<uint8_t> body = t == 0 ? Data : std::vector<uint8_t>{0};
        // Psot counts the 12-byte SOT segment, the 2-byte SOD marker and the body, hence 14 plus
        // the body size.
        u16(0xFF90), u16(10), u16(static_cast<unsigned>(t)), u32(static_cast<uint32_t>(14 + body.size()));
        // Each tile is tile-part 0 of 1.
        u8(0), u8(1);
        u16(0xFF93);
        out.insert(out.end(), body.begin(), body.end());
    }
    u16(0xFFD9);
    return out;
}

} // namespace hostile
