// The working bitmap's two stretch filters, shrinking a photo-sized image and
// enlarging a small one.

#include <benchmark/benchmark.h>

#include "Bitmap32.h"

namespace {

// Fills the bitmap with a fixed pattern; the uint8_t casts wrap modulo 256 instead of saturating.
TBitmap32 Photo(int width, int height)
{
    TBitmap32 bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        TColor32* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = Color32(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y * 3));
    }
    return bitmap;
}

// Arguments are source width and height, then destination width and height; only StretchTo runs
// inside the timed loop.
void Stretch(benchmark::State& state, TStretchFilter filter)
{
    const int srcW = static_cast<int>(state.range(0)), srcH = static_cast<int>(state.range(1));
    const int dstW = static_cast<int>(state.range(2)), dstH = static_cast<int>(state.range(3));
    TBitmap32 source = Photo(srcW, srcH);
    source.SetStretchFilter(filter);
    TBitmap32 dest(dstW, dstH);
    for (auto _ : state) {
        source.StretchTo(dest, Rect(0, 0, dstW, dstH));
        benchmark::DoNotOptimize(dest.Bits());
    }
    // Counts destination pixels: 400 x 300 gives 120000 items per iteration, 1600 x 1200 gives
    // 1920000.
    state.SetItemsProcessed(state.iterations() * int64_t{dstW} * dstH);
}

void BM_Bitmap32StretchNearest(benchmark::State& state)
{
    Stretch(state, TStretchFilter::sfNearest);
}

void BM_Bitmap32StretchLinear(benchmark::State& state)
{
    Stretch(state, TStretchFilter::sfLinear);
}

} // namespace

// Each filter shrinks 1600 x 1200 by four per side, then enlarges 400 x 300 by four per side.
BENCHMARK(BM_Bitmap32StretchNearest)->Args({1600, 1200, 400, 300})->Args({400, 300, 1600, 1200});
BENCHMARK(BM_Bitmap32StretchLinear)->Args({1600, 1200, 400, 300})->Args({400, 300, 1600, 1200});
