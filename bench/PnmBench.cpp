// Portable any-map kernels: reading a photo-sized pixel map raw (maximum 255
// and 65535), as text, and a grey map raw, beside a plain copy of the same
// bytes as the memory-speed yardstick for the raw 8-bit paths.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "PnmReader.h"

namespace {

enum TBenchFile { bfRaw8, bfRaw16, bfText, bfGrey8 };

void Append(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// The picture as netpbm would store it.
std::vector<uint8_t> EncodePnm(TBenchFile kind)
{
    const TBitmap32& picture = PhotoLike();
    const int width = picture.Width(), height = picture.Height();
    const char* magic = kind == bfRaw8 || kind == bfRaw16 ? "P6" : kind == bfText ? "P3" : "P5";
    std::vector<uint8_t> out;
    Append(out, std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                    (kind == bfRaw16 ? "65535" : "255") + "\n");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TColor32 c = picture.Pixel(x, y);
            const uint8_t rgb[3] = {RedComponent(c), GreenComponent(c), BlueComponent(c)};
            switch (kind) {
            case bfRaw8: out.insert(out.end(), rgb, rgb + 3); break;
            case bfRaw16:
                for (uint8_t v : rgb)
                    out.insert(out.end(), {v, v});
                break;
            case bfText:
                for (int i = 0; i < 3; ++i) // five pixels a line, as netpbm keeps lines short
                    Append(out, std::to_string(rgb[i]) + (i == 2 && x % 5 == 4 ? "\n" : " "));
                break;
            case bfGrey8: out.push_back(rgb[1]); break;
            }
        }
    return out;
}

void BM_PnmDecode(benchmark::State& state)
{
    const std::vector<uint8_t> file = EncodePnm(static_cast<TBenchFile>(state.range(0)));
    for (auto _ : state) {
        TPPMGraphic pnm;
        pnm.LoadMemory(file, 0);
        benchmark::DoNotOptimize(pnm.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_PnmDecode)
    ->ArgName("file")
    ->Arg(bfRaw8)
    ->Arg(bfRaw16)
    ->Arg(bfText)
    ->Arg(bfGrey8)
    ->Unit(benchmark::kMillisecond);

// A fresh buffer of the raw pixel map's size filled by one copy: what
// allocating and filling the bitmap cannot beat.
void BM_PnmCopyYardstick(benchmark::State& state)
{
    const std::vector<uint8_t> file = EncodePnm(bfRaw8);
    for (auto _ : state) {
        std::vector<uint8_t> copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_PnmCopyYardstick)->Unit(benchmark::kMillisecond);

} // namespace
