// Kernels of the GIF writer: the octree palette, Floyd-Steinberg over it,
// and both raster encoders, on a photo-like picture made here.

#include <benchmark/benchmark.h>

#include <cmath>

#include "Bitmap.h"
#include "Stream.h"
#include "gif/GifEncoder.h"
#include "gif/GifQuantizer.h"

namespace {

// A 1500 x 1000 24-bit picture built once: a sine-shaded sky, a cosine band in green and per-pixel
// grain, giving the palette reducer many close colours.
const TBitmap& PhotoLike()
{
    static const TBitmap picture = [] {
        const int w = 1500, h = 1000;
        TBitmap bitmap(w, h, pf24bit);
        uint32_t noise = 12345;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                noise = noise * 1103515245u + 12345u;
                // The top byte modulo 9 gives grain from -4 to +4.
                const int grain = static_cast<int>((noise >> 24) % 9) - 4;
                const double sky = 0.5 + 0.5 * std::sin(x * 0.004 + y * 0.002);
                auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
                row[3 * x + 0] = clamp(200 * sky + 30 + grain);
                row[3 * x + 1] = clamp(120 + 80 * std::cos(y * 0.01) + grain);
                row[3 * x + 2] = clamp(60 + 150 * (1 - sky) * (y / 1000.0) + grain);
            }
        }
        return bitmap;
    }();
    return picture;
}

void BM_GifOctreePalette(benchmark::State& state)
{
    const TBitmap& picture = PhotoLike();
    for (auto _ : state) {
        // A reader is made in each iteration, so its setup is timed along with the palette build.
        TDIBReader reader(picture);
        benchmark::DoNotOptimize(BuildOptimizedPalette(reader, 256, 8, false));
    }
    state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_GifOctreePalette)->Unit(benchmark::kMillisecond);

void BM_GifReduceFloydSteinberg(benchmark::State& state)
{
    const TBitmap& picture = PhotoLike();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReduceToPalette(picture, TReductionMethod::OptimizedPalette, TDitherMethod::FloydSteinberg, 8));
    state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_GifReduceFloydSteinberg)->Unit(benchmark::kMillisecond);

void BM_GifEncode(benchmark::State& state)
{
    // Static, so the reduced picture is built once per process: the dither cost stays out of the
    // encode timing, and both arguments reuse it.
    static const auto indexed =
        ReduceToPalette(PhotoLike(), TReductionMethod::OptimizedPalette, TDitherMethod::FloydSteinberg, 8);
    std::vector<uint8_t> pixels;
    // Copies Width bytes of each row end to end, so the buffer holds exactly width x height
    // indexes whatever the bitmap's row stride.
    for (int y = 0; y < indexed->Height(); ++y)
        pixels.insert(pixels.end(), indexed->ScanLine(y), indexed->ScanLine(y) + indexed->Width());
    const TGIFRasterFormat format{indexed->Width(), indexed->Height(), false, 8, 256};
    // Arg 0 and Arg 1 are cast straight to TGIFEncoding; the results label the argument rle.
    const auto method = static_cast<TGIFEncoding>(state.range(0));
    for (auto _ : state) {
        // A fresh stream in each iteration, so every encode starts from an empty output.
        TMemoryStream out;
        EncodeRaster(out, pixels.data(), format, method);
        benchmark::DoNotOptimize(out.Size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_GifEncode)->Arg(0)->Arg(1)->ArgName("rle")->Unit(benchmark::kMillisecond);

} // namespace
