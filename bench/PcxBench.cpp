// PCX kernels: reading photo-sized run-length encoded files of 24 bits
// (three planes), 8 bits (with the palette at the end) and 16 colours in
// four bit planes. The files are made here, since the program writes no PCX
// of its own yet.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchPictures.h"
#include "PcxReader.h"

namespace {

// The loops below read PhotoLike() rows and pixels up to these bounds, so the picture must be at
// least 3000 by 2000.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// The values are also the benchmark arguments, and BM_PcxDecode casts state.range(0) back to this
// type.
enum TPcxKind { pkTrueColour, pkIndexed8, pkBitPlanes };

// Writes value little-endian over two bytes that must already exist, as the 128-byte header's do.
// Example: 2999 (0x0BB7) gives B7 then 0B.
void Put16(std::vector<uint8_t>& out, size_t at, unsigned value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Runs of up to 63 equal bytes; a single byte below 0xC0 goes out as it is.
void EncodeRow(const std::vector<uint8_t>& row, std::vector<uint8_t>& out)
{
    for (size_t x = 0; x < row.size();) {
        size_t run = 1;
        while (x + run < row.size() && run < 63 && row[x + run] == row[x])
            ++run;
        // A lone byte of 0xC0 or more would read as a count, so it also gets a count of one: 0xC5
        // becomes C1 C5. A run of 63 gives 0xFF, the most the six low bits hold.
        if (run > 1 || row[x] >= 0xC0)
            out.push_back(static_cast<uint8_t>(0xC0 | run));
        out.push_back(row[x]);
        x += run;
    }
}

std::vector<uint8_t> EncodePcx(TPcxKind kind)
{
    const unsigned bits = kind == pkBitPlanes ? 1 : 8;
    const unsigned planes = kind == pkTrueColour ? 3 : kind == pkBitPlanes ? 4 : 1;
    // Rounds each plane's row up to an even byte count. Example: 3000 one-bit pixels give (3000 +
    // 15) / 16 * 2 = 376 bytes, and 3000 eight-bit pixels give exactly 3000.
    const size_t bytesPerLine = (static_cast<size_t>(kWidth) * bits + 15) / 16 * 2;
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = static_cast<uint8_t>(bits);
    Put16(out, 8, kWidth - 1);
    Put16(out, 10, kHeight - 1);
    // Fills the 16-entry header palette with the ramp 0, 5, 10 ... 235.
    for (unsigned i = 0; i < 48; ++i)
        out[16 + i] = static_cast<uint8_t>(i * 5);
    out[65] = static_cast<uint8_t>(planes);
    Put16(out, 66, static_cast<unsigned>(bytesPerLine));
    Put16(out, 68, 1);
    const TBitmap32& photo = PhotoLike();
    // There is one buffer per plane, reused for every row. Clearing it each row matters for bit
    // planes, which only OR bits in, and it zeroes the padding byte past the 375 used.
    std::vector<std::vector<uint8_t>> rows(planes, std::vector<uint8_t>(bytesPerLine));
    for (int y = 0; y < kHeight; ++y) {
        for (auto& row : rows)
            std::fill(row.begin(), row.end(), 0);
        const TColor32* pixels = photo.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const unsigned r = (pixels[x] >> 16) & 0xFF, g = (pixels[x] >> 8) & 0xFF, b = pixels[x] & 0xFF;
            if (kind == pkTrueColour) {
                rows[0][x] = static_cast<uint8_t>(r);
                rows[1][x] = static_cast<uint8_t>(g);
                rows[2][x] = static_cast<uint8_t>(b);
            } else if (kind == pkIndexed8) {
                // Packs 3-3-2: red's top three bits, green's top three in bits 4..2, and blue's
                // top two. Example: (255, 128, 64) gives 0xE0 | 0x10 | 0x01 = 0xF1.
                rows[0][x] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
            } else {
                // Bits 0..2 come from the top bit of red, green and blue. Bit 3 is set when the
                // sum reaches 384. Example: (200, 100, 50) gives 1, since 350 / 384 is 0.
                const unsigned index = (r >> 7) | ((g >> 7) << 1) | ((b >> 7) << 2) | (((r + g + b) / 384) << 3);
                // Plane k gets bit k of the index, most significant pixel first. Example: pixel 9
                // sets 0x40 in byte 1.
                for (unsigned k = 0; k < 4; ++k)
                    if (index & (1u << k))
                        rows[k][static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
        // Planes go out one after another for each scan line, each compressed on its own, so no
        // run crosses a plane or a line.
        for (const auto& row : rows)
            EncodeRow(row, out);
    }
    // The palette follows the data after the byte 12, 768 bytes long. Entry i undoes the
    // pkIndexed8 packing.
    if (kind == pkIndexed8) {
        out.push_back(12);
        for (unsigned i = 0; i < 256; ++i)
            out.insert(out.end(), {static_cast<uint8_t>(i & 0xE0), static_cast<uint8_t>((i & 0x1C) << 3),
                                   static_cast<uint8_t>((i & 3) << 6)});
    }
    return out;
}

void BM_PcxDecode(benchmark::State& state)
{
    // The file is built once, outside the timed loop. Each pass decodes it with a fresh reader.
    const std::vector<uint8_t> file = EncodePcx(static_cast<TPcxKind>(state.range(0)));
    for (auto _ : state) {
        TPCXGraphic pcx;
        pcx.LoadMemory(file, 0);
        benchmark::DoNotOptimize(pcx.ScanLine(0));
    }
    // The encoded size shows how well each kind compresses.
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PcxDecode)->Arg(pkTrueColour)->Arg(pkIndexed8)->Arg(pkBitPlanes)->Unit(benchmark::kMillisecond);

} // namespace
