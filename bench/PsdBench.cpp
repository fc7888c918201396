// Photoshop kernel: reading the merged image of a photo-sized RGB file,
// stored raw and PackBits compressed.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "BenchPictures.h"
#include "PsdReader.h"

namespace {

// Appends big-endian, using only the low 16 bits of v. Example: 3000 gives 0B B8.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Appends two big-endian halves, high half first. Example: 0x00010002 gives 00 01 00 02.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// One row as PackBits: runs of three or more equal bytes repeat, the rest
// go literally, at most 128 bytes a packet.
std::vector<uint8_t> PackRow(const std::vector<uint8_t>& row)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        // A repeat packet's header is 257 - run. A run of 3 gives 254 (-3 as a signed byte), and a
        // run of 128 gives 129.
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal stretch stops before any three equal bytes so they can become a repeat. It
        // holds at least one byte, because a run under three failed that test at i; its header is
        // length - 1.
        size_t literal = 0;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
                 row[i + literal] == row[i + literal + 2]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(i), row.begin() + static_cast<ptrdiff_t>(i + literal));
        i += literal;
    }
    return out;
}

// PhotoLike() as a three-channel 8-bit RGB file.
std::vector<uint8_t> PhotoPsd(bool packBits)
{
    const TBitmap32& photo = PhotoLike();
    const auto width = static_cast<uint32_t>(photo.Width());
    const auto height = static_cast<uint32_t>(photo.Height());
    std::vector<uint8_t> file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16(file, 3);
    // Height is written before width.
    Put32(file, height);
    Put32(file, width);
    Put16(file, 8);
    Put16(file, 3);
    // Three zero lengths leave the colour-mode, resource and layer sections empty.
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, 0);
    // With PackBits, a table of 16-bit byte counts, one for each row of each channel, comes before
    // the data.
    Put16(file, packBits ? 1 : 0);
    std::vector<uint8_t> lengths, data;
    std::vector<uint8_t> row(width);
    // The data are planar: every red row, then green, then blue. Shifts of 16, 8 and 0 pick each
    // channel out of TColor32.
    for (int channel = 0; channel < 3; ++channel)
        for (uint32_t y = 0; y < height; ++y) {
            const TColor32* pixels = photo.ScanLine(static_cast<int>(y));
            const int shift = 16 - 8 * channel;
            std::transform(pixels, pixels + width, row.begin(),
                           [shift](TColor32 c) { return static_cast<uint8_t>(c >> shift); });
            const std::vector<uint8_t> stored = packBits ? PackRow(row) : row;
            if (packBits)
                Put16(lengths, static_cast<uint32_t>(stored.size()));
            data.insert(data.end(), stored.begin(), stored.end());
        }
    // For raw files lengths is empty, so only the data follow the header.
    file.insert(file.end(), lengths.begin(), lengths.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

void BM_PsdDecode(benchmark::State& state)
{
    // Any nonzero argument selects PackBits. The file is built once, outside the timed loop.
    const std::vector<uint8_t> file = PhotoPsd(state.range(0) != 0);
    for (auto _ : state) {
        TOrvoPSDGraphic psd;
        psd.LoadMemory(file);
        benchmark::DoNotOptimize(psd.ScanLine(0));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PsdDecode)->ArgName("packbits")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
