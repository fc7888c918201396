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

void AddLe32(Bytes& out, uint32_t value)
{
    AddLe16(out, value & 0xFFFF);
    AddLe16(out, value >> 16);
}

void AddBe16(Bytes& out, uint32_t value)
{
    Add(out, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void AddBe32(Bytes& out, uint32_t value)
{
    AddBe16(out, value >> 16);
    AddBe16(out, value & 0xFFFF);
}

void AddPngChunk(Bytes& out, const char* type, const Bytes& data)
{
    AddBe32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AddBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

void AddJpegSegment(Bytes& out, uint8_t marker, const Bytes& data)
{
    Add(out, {0xFF, marker});
    AddBe16(out, static_cast<uint32_t>(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
}

// A Huffman table with one 1-bit code, for symbol.
Bytes OneCodeTable(uint8_t tableClassAndId, uint8_t symbol)
{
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
    constexpr uint32_t kHeaders = 14 + 40 + 8;
    Bytes out = {'B', 'M'};
    AddLe32(out, kHeaders + static_cast<uint32_t>(rle.size()));
    AddLe32(out, 0);
    AddLe32(out, kHeaders);
    AddLe32(out, 40);
    AddLe32(out, static_cast<uint32_t>(width));
    AddLe32(out, static_cast<uint32_t>(height));
    AddLe16(out, 1);
    AddLe16(out, 8);
    AddLe32(out, 1); // RLE8
    AddLe32(out, static_cast<uint32_t>(rle.size()));
    AddLe32(out, 2835);
    AddLe32(out, 2835);
    AddLe32(out, 2);
    AddLe32(out, 0);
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
    Add(header, {8, 6, 0, 0, 0});
    AddPngChunk(out, "IHDR", header);
    AddPngChunk(out, "IDAT", idat);
    AddPngChunk(out, "IEND", {});
    return out;
}

size_t ProgressiveDcBytes(uint16_t width, uint16_t height)
{
    const size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
    return (blocks + 7) / 8;
}

std::vector<uint8_t> ProgressiveJpeg(uint16_t width, uint16_t height, int scans, size_t dcBytes)
{
    Bytes out = {0xFF, 0xD8};
    Bytes quant(65, 1); // table 0, every step 1
    quant[0] = 0;
    AddJpegSegment(out, 0xDB, quant);
    Bytes frame;
    Add(frame, {8});
    AddBe16(frame, height);
    AddBe16(frame, width);
    Add(frame, {1, 1, 0x11, 0});
    AddJpegSegment(out, 0xC2, frame);
    AddJpegSegment(out, 0xC4, OneCodeTable(0x00, 0x00)); // DC: "0" is no change
    AddJpegSegment(out, 0xC4, OneCodeTable(0x10, 0xE0)); // AC: "0" starts a run of empty blocks
    AddJpegSegment(out, 0xDA, {1, 1, 0, 0, 0, 0});
    out.insert(out.end(), dcBytes, 0);
    for (int scan = 1; scan < scans; ++scan) {
        const auto band = static_cast<uint8_t>((scan - 1) % 63 + 1);
        AddJpegSegment(out, 0xDA, {1, 1, 0, band, band, 0});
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

std::vector<uint8_t> EmfShapes(int width, int height, int count, uint32_t recordType)
{
    testsupport::TEmfBuilder emf(width, height);
    for (int i = 0; i < count; ++i)
        emf.Record(recordType, {0, 0, width, height});
    return emf.Bytes();
}

} // namespace hostile
