// Autodesk, Dr. Halo and Arts & Letters kernels: reading a photo-sized picture
// of 8-bit indexes stored as they stand (Animator), run-length encoded in row
// records (Dr. Halo) and as an RLE8 or 24-bit thumbnail (Arts & Letters; no
// drawing is this large, but the loop is the same). The files are made here,
// since no tool writes these formats.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AutodeskReader.h"
#include "BenchPictures.h"
#include "CutReader.h"
#include "GedReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

void Put16(Bytes& out, size_t at, unsigned value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The green channel of the photo, in 64 levels (runs, as in a painted picture).
uint8_t Index(int x, int y)
{
    return static_cast<uint8_t>((PhotoLike().ScanLine(y)[x] >> 8 & 0xFF) >> 2);
}

Bytes IndexRow(int y)
{
    Bytes row(kWidth);
    for (int x = 0; x < kWidth; ++x)
        row[static_cast<size_t>(x)] = Index(x, y);
    return row;
}

Bytes EncodeCel()
{
    Bytes out(32 + 768);
    Put16(out, 0, 0x9119);
    Put16(out, 2, kWidth);
    Put16(out, 4, kHeight);
    out[10] = 8;
    for (int y = 0; y < kHeight; ++y) {
        const Bytes row = IndexRow(y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Runs of up to 127 equal bytes, literals of up to 127 between them.
Bytes EncodeCutRow(const Bytes& row)
{
    Bytes runs;
    for (size_t x = 0; x < row.size();) {
        size_t run = 1;
        while (x + run < row.size() && run < 127 && row[x + run] == row[x])
            ++run;
        if (run > 2) {
            runs.insert(runs.end(), {static_cast<uint8_t>(0x80 | run), row[x]});
            x += run;
            continue;
        }
        size_t literal = 1;
        while (x + literal < row.size() && literal < 127 &&
               !(x + literal + 2 < row.size() && row[x + literal] == row[x + literal + 1] &&
                 row[x + literal] == row[x + literal + 2]))
            ++literal;
        runs.push_back(static_cast<uint8_t>(literal));
        runs.insert(runs.end(), row.begin() + static_cast<ptrdiff_t>(x),
                    row.begin() + static_cast<ptrdiff_t>(x + literal));
        x += literal;
    }
    Bytes record(2);
    Put16(record, 0, static_cast<unsigned>(runs.size() + 1));
    record.insert(record.end(), runs.begin(), runs.end());
    record.push_back(0);
    return record;
}

Bytes EncodeCut()
{
    Bytes out(6);
    Put16(out, 0, kWidth);
    Put16(out, 2, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const Bytes record = EncodeCutRow(IndexRow(y));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// RLE8: runs of up to 255, single pixels as runs of one (absolute runs need
// padding and gain little here); 24 bits: the photo as it stands.
Bytes EncodeGed(int bits)
{
    Bytes out(50);
    out.insert(out.end(), {133, 0, 95, 0, 0, 81, 0, 0, 0, 0, 0});
    const size_t info = out.size();
    out.resize(info + 40 + (bits == 8 ? 1024 : 0));
    Put32(out, info, 40);
    Put32(out, info + 4, kWidth);
    Put32(out, info + 8, kHeight);
    Put16(out, info + 12, 1);
    Put16(out, info + 14, static_cast<unsigned>(bits));
    Put32(out, info + 16, bits == 8 ? 1 : 0);
    for (int y = kHeight - 1; y >= 0; --y) {
        if (bits == 24) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t c = PhotoLike().ScanLine(y)[x];
                out.insert(out.end(),
                           {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
            }
            continue;
        }
        const Bytes row = IndexRow(y);
        for (size_t x = 0; x < row.size();) {
            size_t run = 1;
            while (x + run < row.size() && run < 255 && row[x + run] == row[x])
                ++run;
            out.insert(out.end(), {static_cast<uint8_t>(run), row[x]});
            x += run;
        }
        out.insert(out.end(), {0, 0});
    }
    if (bits == 8)
        out.insert(out.end(), {0, 1});
    return out;
}

template <class TGraphic> void Decode(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        TGraphic graphic;
        graphic.LoadMemory(file, 0);
        benchmark::DoNotOptimize(graphic.ScanLine(0));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_AutodeskDecode(benchmark::State& state)
{
    Decode<TAutodeskGraphic>(state, EncodeCel());
}
BENCHMARK(BM_AutodeskDecode)->Unit(benchmark::kMillisecond);

void BM_CutDecode(benchmark::State& state)
{
    Decode<TCUTGraphic>(state, EncodeCut());
}
BENCHMARK(BM_CutDecode)->Unit(benchmark::kMillisecond);

void BM_GedDecode(benchmark::State& state)
{
    Decode<TGEDGraphic>(state, EncodeGed(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_GedDecode)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace
