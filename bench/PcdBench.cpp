// Photo-CD kernels: reading a pack at Base/16 (what a conversion reads), at
// Base (the largest stored level) and at 16Base (Base doubled twice, 3072 x
// 2048), landscape and portrait. The pack is made here from the photo-like
// picture, since no program here writes Photo-CD in memory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchPictures.h"
#include "PcdReader.h"

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kLevelSector[3] = {4, 23, 96};

// Luma from the picture's green, chroma from its blue and red, sampled at
// each level's size.
std::vector<uint8_t> MakePack(uint8_t rotation)
{
    const TBitmap32& photo = PhotoLike();
    std::vector<uint8_t> out(kLevelSector[2] * kSector + 768 * 512 * 3 / 2);
    std::memcpy(out.data() + kSector, "PCD_IPI", 7);
    out[3586] = rotation;
    for (int level = 0; level < 3; ++level) {
        const int w = 192 << level, h = 128 << level;
        const auto sample = [&](int x, int y, int shift) {
            const TColor32 c = photo.ScanLine(y * photo.Height() / h)[x * photo.Width() / w];
            return static_cast<uint8_t>(c >> shift);
        };
        uint8_t* p = out.data() + kLevelSector[level] * kSector;
        for (int k = 0; k < h / 2; ++k) {
            for (int y : {2 * k, 2 * k + 1})
                for (int x = 0; x < w; ++x)
                    *p++ = sample(x, y, 8);
            for (int x = 0; x < w; x += 2)
                *p++ = sample(x, 2 * k, 0);
            for (int x = 0; x < w; x += 2)
                *p++ = sample(x, 2 * k, 16);
        }
    }
    return out;
}

void BM_PcdDecode(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const std::vector<uint8_t> file = MakePack(static_cast<uint8_t>(state.range(1)));
    for (auto _ : state) {
        TPCDGraphic pcd;
        pcd.LoadMemory(file, level);
        benchmark::DoNotOptimize(pcd.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t{192} << level) * (int64_t{128} << level));
}
BENCHMARK(BM_PcdDecode)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({4, 0})
    ->Args({4, 3})
    ->Unit(benchmark::kMillisecond);

} // namespace
