// SGI and Alias/Wavefront kernels: reading photo-sized files, SGI with 8-bit
// planes stored or run-length encoded, with 16-bit run-length planes, and
// RLA with 8-bit run-length planes. The files are made here, since the
// program writes neither format.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BenchPictures.h"
#include "RlaReader.h"
#include "SgiReader.h"

namespace {

// The loops read PhotoLike() up to these bounds, so the picture must be at least this large.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// The values are also the benchmark arguments, cast back in BM_SgiDecode.
enum TSgiKind { skVerbatim8, skRunLength8, skRunLength16 };

// Writes the low bytes of value, big-endian, over bytes that already exist. Example: 3000 in two
// bytes gives 0B B8.
void PutBE(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Channel c (0 red, 1 green, 2 blue) of photo row y, y counted from the top.
std::vector<uint8_t> PhotoChannel(int y, int c)
{
    // A shift of 16 - 8c takes red at 16, green at 8 and blue at 0.
    const TColor32* pixels = PhotoLike().ScanLine(y);
    std::vector<uint8_t> row(kWidth);
    for (int x = 0; x < kWidth; ++x)
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(pixels[x] >> (16 - 8 * c));
    return row;
}

// SGI runs: up to 127 equal samples in a repeat packet, others in literal
// packets of up to 127; then the end-of-row marker. 16-bit samples take the
// 8-bit value in both bytes.
void EncodeSgiRow(const std::vector<uint8_t>& row, int sampleBytes, std::vector<uint8_t>& out)
{
    // Every field, counts included, takes sampleBytes bytes, high byte first. In 16-bit files a
    // count's high byte is 0.
    const auto put = [&](unsigned value) {
        if (sampleBytes == 2)
            out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
    };
    for (size_t x = 0; x < row.size();) {
        size_t run = 1;
        while (x + run < row.size() && run < 127 && row[x + run] == row[x])
            ++run;
        // A repeat packet is the count with the high bit clear, then one sample. Multiplying by
        // 257 turns 200 into 0xC8C8; 8-bit files keep only the low byte, which is still 200.
        if (run > 2) {
            put(static_cast<unsigned>(run));
            put(row[x] * 257u);
            x += run;
            continue;
        }
        // A literal packet holds at least one sample, stops before three equal samples, and sets
        // 0x80 in its count.
        size_t literal = 1;
        while (x + literal < row.size() && literal < 127 &&
               !(x + literal + 2 < row.size() && row[x + literal] == row[x + literal + 1] &&
                 row[x + literal] == row[x + literal + 2]))
            ++literal;
        put(0x80u | static_cast<unsigned>(literal));
        for (size_t i = 0; i < literal; ++i)
            put(row[x + i] * 257u);
        x += literal;
    }
    // A count of zero ends the row.
    put(0);
}

std::vector<uint8_t> EncodeSgi(TSgiKind kind)
{
    const int sampleBytes = kind == skRunLength16 ? 2 : 1;
    // The header is 512 bytes. Run-length files then have two tables of 4-byte entries: first
    // every row's offset, then every row's length.
    std::vector<uint8_t> out(512, 0);
    PutBE(out, 0, 474, 2);
    out[2] = kind == skVerbatim8 ? 0 : 1;
    out[3] = static_cast<uint8_t>(sampleBytes);
    PutBE(out, 4, 3, 2);
    PutBE(out, 6, kWidth, 2);
    PutBE(out, 8, kHeight, 2);
    PutBE(out, 10, 3, 2);
    // There are 6000 rows, one per channel per line. Entry r + c * kHeight addresses a row.
    // Example: c = 1, r = 5 is entry 2005, with its offset at 512 + 8020 and its length at 512 + 4
    // * 8005.
    const size_t rows = 3 * static_cast<size_t>(kHeight);
    const size_t tables = out.size();
    if (kind != skVerbatim8)
        out.resize(tables + 8 * rows);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < kHeight; ++r) {
            // Rows are stored bottom up, so file row 0 is the photo's last row.
            const std::vector<uint8_t> row = PhotoChannel(kHeight - 1 - r, c);
            // Verbatim planes are appended as they are, with no tables.
            if (kind == skVerbatim8) {
                out.insert(out.end(), row.begin(), row.end());
                continue;
            }
            const size_t entry = static_cast<size_t>(r) + static_cast<size_t>(c) * kHeight;
            const size_t start = out.size();
            EncodeSgiRow(row, sampleBytes, out);
            // start was taken before encoding, so the offset points at the row's first packet, and
            // the length covers everything up to the end marker.
            PutBE(out, tables + 4 * entry, static_cast<uint32_t>(start), 4);
            PutBE(out, tables + 4 * (rows + entry), static_cast<uint32_t>(out.size() - start), 4);
        }
    return out;
}

void BM_SgiDecode(benchmark::State& state)
{
    const std::vector<uint8_t> file = EncodeSgi(static_cast<TSgiKind>(state.range(0)));
    for (auto _ : state) {
        TSGIGraphic sgi;
        sgi.LoadMemory(file, 0);
        benchmark::DoNotOptimize(sgi.ScanLine(0));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SgiDecode)->Arg(skVerbatim8)->Arg(skRunLength8)->Arg(skRunLength16)->Unit(benchmark::kMillisecond);

// RLA runs: count + 1 equal bytes (count 0..127), or -count literal bytes.
void EncodeRlaPlane(const std::vector<uint8_t>& row, std::vector<uint8_t>& out)
{
    // Two bytes are reserved for the plane's length and filled in last. The length excludes those
    // two bytes.
    const size_t lengthAt = out.size();
    out.resize(out.size() + 2);
    for (size_t x = 0; x < row.size();) {
        size_t run = 1;
        while (x + run < row.size() && run < 128 && row[x + run] == row[x])
            ++run;
        // A repeat stores run - 1. Runs stop at 128, so the count is at most 127.
        if (run > 2) {
            out.insert(out.end(), {static_cast<uint8_t>(run - 1), row[x]});
            x += run;
            continue;
        }
        // Anything that is not a run of three or more takes up to 128 literal bytes, even if a run
        // starts inside them. The count is negated: 128 bytes give 0x80, and 5 give 0xFB.
        const size_t literal = std::min<size_t>(row.size() - x, 128);
        out.push_back(static_cast<uint8_t>(-static_cast<int>(literal)));
        out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(x), row.begin() + static_cast<ptrdiff_t>(x + literal));
        x += literal;
    }
    PutBE(out, lengthAt, static_cast<uint32_t>(out.size() - lengthAt - 2), 2);
}

std::vector<uint8_t> EncodeRla()
{
    // The header is 740 bytes of zeros with a few fields set. The fields at 10 and 14 hold the
    // last column and the last row, 2999 and 1999.
    std::vector<uint8_t> out(740, 0);
    PutBE(out, 10, kWidth - 1, 2);
    PutBE(out, 14, kHeight - 1, 2);
    PutBE(out, 20, 3, 2);
    PutBE(out, 26, 0xFFFE, 2);
    out[580] = 'r', out[581] = 'g', out[582] = 'b';
    PutBE(out, 658, 8, 2);
    const size_t table = out.size();
    // One 4-byte offset for each scan line, bottom row first, followed by that line's three
    // planes.
    out.resize(table + 4 * static_cast<size_t>(kHeight));
    for (int r = 0; r < kHeight; ++r) {
        // The offset is recorded before the planes are appended, so it points at the first plane's
        // length field.
        PutBE(out, table + 4 * static_cast<size_t>(r), static_cast<uint32_t>(out.size()), 4);
        for (int c = 0; c < 3; ++c)
            EncodeRlaPlane(PhotoChannel(kHeight - 1 - r, c), out);
    }
    return out;
}

void BM_RlaDecode(benchmark::State& state)
{
    // The file is built once, outside the timed loop. Each pass decodes it with a new reader.
    const std::vector<uint8_t> file = EncodeRla();
    for (auto _ : state) {
        TRLAGraphic rla;
        rla.LoadMemory(file, 0);
        benchmark::DoNotOptimize(rla.ScanLine(0));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    // The bytes counter and the item count are set after the loop, from the encoded size and the
    // 3000 by 2000 pixels.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RlaDecode)->Unit(benchmark::kMillisecond);

} // namespace
