// Paint Shop Pro kernels: reading a photo-sized 24-bit layer stored plain,
// run-length encoded and zlib-compressed, with a transparency mask for the
// 32-bit path. The files are made here, since no tool at hand writes them.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchPictures.h"
#include "PspReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The values are also the benchmark arguments, cast back in BM_PspDecode.
enum TPspBenchKind { bkPlain, bkRunLength, bkLZ77, bkRunLengthAlpha };

// Appends the low 16 bits of v, little-endian.
void Put16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Appends the low half first, so the 32 bits end up little-endian.
void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A version 4 block: magic, identifier, length, then a chunk that starts
// with its own length and the data after it.
Bytes Block(uint16_t id, const Bytes& chunk, const Bytes& rest = {})
{
    Bytes out = {'~', 'B', 'K', 0};
    Put16(out, id);
    // The block length counts the chunk, its four-byte length field and rest. The second field
    // counts the chunk plus those four bytes. Example: an 8-byte chunk and 100 bytes of rest give
    // 112 and 12.
    Put32(out, static_cast<uint32_t>(chunk.size() + 4 + rest.size()));
    Put32(out, static_cast<uint32_t>(chunk.size() + 4));
    Append(out, chunk);
    Append(out, rest);
    return out;
}

// Runs of three or more go out as 128 + count and the byte. Other bytes go out as a count below
// 128 and then the bytes. Both counts stop at 127, so a repeat header never passes 255.
Bytes RunLength(const Bytes& data)
{
    Bytes out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 127 && data[i + run] == data[i])
            ++run;
        if (run >= 3) {
            out.insert(out.end(), {static_cast<uint8_t>(128 + run), data[i]});
            i += run;
            continue;
        }
        // A literal stretch holds at least one byte and ends before three equal bytes.
        size_t literal = 0;
        while (i + literal < data.size() && literal < 127 &&
               !(i + literal + 2 < data.size() && data[i + literal] == data[i + literal + 1] &&
                 data[i + literal] == data[i + literal + 2]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i),
                   data.begin() + static_cast<ptrdiff_t>(i + literal));
        i += literal;
    }
    return out;
}

// Compresses at zlib level 6 into a buffer sized by compressBound, then trims it to the length
// compress2 reports.
Bytes Deflate(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Compression 1 selects RunLength and 2 selects Deflate. Any other value stores the plane as it
// is. The chunk gives the packed and unpacked sizes and two type fields, and the packed bytes
// follow as the block's rest.
Bytes Channel(const Bytes& plane, uint16_t compression, uint16_t bitmapType, uint16_t channelType)
{
    const Bytes packed = compression == 1 ? RunLength(plane) : compression == 2 ? Deflate(plane) : plane;
    Bytes fields;
    Put32(fields, static_cast<uint32_t>(packed.size()));
    Put32(fields, static_cast<uint32_t>(plane.size()));
    Put16(fields, bitmapType);
    Put16(fields, channelType);
    return Block(5, fields, packed);
}

Bytes EncodePsp(TPspBenchKind kind)
{
    const TBitmap32& photo = PhotoLike();
    const int width = photo.Width(), height = photo.Height();
    const uint16_t compression = kind == bkPlain ? 0 : kind == bkLZ77 ? 2 : 1;
    const bool alpha = kind == bkRunLengthAlpha;
    // Four planes the size of the picture are filled in row order for every kind. Only
    // bkRunLengthAlpha writes the fourth.
    std::vector<Bytes> planes(4, Bytes(static_cast<size_t>(width) * height));
    for (int y = 0; y < height; ++y) {
        const TColor32* row = photo.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            planes[0][i] = static_cast<uint8_t>(row[x] >> 16);
            planes[1][i] = static_cast<uint8_t>(row[x] >> 8);
            planes[2][i] = static_cast<uint8_t>(row[x]);
            // The mask is 255 on the left half and y & 0xFF on the right, so each mask row is two
            // runs.
            planes[3][i] = static_cast<uint8_t>(x < width / 2 ? 255 : y & 0xFF);
        }
    }
    // The 27-byte signature sits in a 32-byte zero-filled header, and the two version fields, 4
    // and 0, go after it.
    Bytes out(32, 0);
    std::memcpy(out.data(), "Paint Shop Pro Image File\n\x1a", 27);
    Put16(out, 4);
    Put16(out, 0);
    Bytes attributes;
    Put32(attributes, static_cast<uint32_t>(width));
    Put32(attributes, static_cast<uint32_t>(height));
    // Stores the bit pattern of 72.0 as a double, low 32 bits first, the same way Put32 orders its
    // halves.
    const uint64_t resolution = std::bit_cast<uint64_t>(72.0);
    Put32(attributes, static_cast<uint32_t>(resolution));
    Put32(attributes, static_cast<uint32_t>(resolution >> 32));
    attributes.push_back(1);
    Put16(attributes, compression);
    Put16(attributes, 24);
    Put16(attributes, 1);
    // 1 << 24 is the colour count for 24 bits.
    Put32(attributes, 1u << 24);
    attributes.resize(attributes.size() + 15, 0);
    Append(out, Block(0, attributes));

    // The little-endian name length of 5 matches the five letters after it.
    Bytes info = {5, 0, 'L', 'a', 'y', 'e', 'r', 1};
    info.resize(info.size() + 114, 0);
    Bytes counts;
    // The second count matches the channels appended below: 4 with the mask, 3 without.
    Put16(counts, alpha ? 2 : 1);
    Put16(counts, alpha ? 4 : 3);
    Bytes layer;
    // Each chunk starts with its own length plus four, as in Block.
    Put32(layer, static_cast<uint32_t>(info.size() + 4));
    Append(layer, info);
    Put32(layer, static_cast<uint32_t>(counts.size() + 4));
    Append(layer, counts);
    // Red, green and blue take channel types 1, 2 and 3 with bitmap type 0. The mask takes bitmap
    // type 1 and channel type 0.
    for (uint16_t c = 0; c < (alpha ? 4 : 3); ++c)
        Append(layer, Channel(planes[c], compression, c == 3 ? 1 : 0, c == 3 ? 0 : c + 1));
    // The layer block's data are whole chunks, not one: write its header by hand.
    Bytes layerBlock = {'~', 'B', 'K', 0};
    Put16(layerBlock, 4);
    Put32(layerBlock, static_cast<uint32_t>(layer.size()));
    Append(layerBlock, layer);
    // The bank wraps the layer block. Both lengths count only what follows their ten-byte header
    // (magic, identifier, length).
    Bytes bank = {'~', 'B', 'K', 0};
    Put16(bank, 3);
    Put32(bank, static_cast<uint32_t>(layerBlock.size()));
    Append(bank, layerBlock);
    Append(out, bank);
    return out;
}

void BM_PspDecode(benchmark::State& state)
{
    // The file is built once, outside the timed loop. Each pass decodes it with a new reader.
    const Bytes file = EncodePsp(static_cast<TPspBenchKind>(state.range(0)));
    for (auto _ : state) {
        TPSPGraphic psp;
        psp.LoadMemory(file, 0);
        benchmark::DoNotOptimize(psp.ScanLine(0));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * PhotoLike().Width() * PhotoLike().Height());
}
BENCHMARK(BM_PspDecode)->Arg(bkPlain)->Arg(bkRunLength)->Arg(bkLZ77)->Arg(bkRunLengthAlpha)->Unit(benchmark::kMillisecond);

} // namespace
