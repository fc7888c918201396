// JPEG 2000 kernels: the plug-in's encoder at the default quality and
// losslessly, and a load as a conversion makes it: the plug-in's decoder, then
// the loader's checked copy of the container into the bitmap the working
// bitmap takes its rows from.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "ImageLimits.h"
#include "Jp2Codec.h"
#include "LinearBitmap.h"
#include "PluginContainer.h"

namespace {

// Describes the bitmap's rows to the codec without copying: the container points into bitmap,
// which must outlive it, and is labelled BGR24.
TImageContainer ContainerOf(const TLinearBitmap& bitmap, const char* options)
{
    TImageContainer container{};
    container.Width = bitmap.Width();
    container.Height = bitmap.Height();
    container.BytesPerLine = static_cast<int32_t>(bitmap.BytesPerLine());
    container.PixelFormat = RASTIVA_LAYOUT_BGR24;
    container.PixelData = const_cast<uint8_t*>(bitmap.PixelMap());
    container.Options = options;
    return container;
}

const char* OptionsFor(int quality)
{
    // Arg 100 selects the first options string, any other argument the second.
    return quality == 100 ? "rate=0.100" : "rate=0.070";
}

void BM_Jp2Encode(benchmark::State& state)
{
    TLinearBitmap bitmap;
    bitmap.Assign(PhotoLike());
    const TImageContainer container = ContainerOf(bitmap, OptionsFor(static_cast<int>(state.range(0))));
    // The vector sits outside the loop, so the bytes counter shows its size after the last
    // iteration.
    std::vector<uint8_t> file;
    for (auto _ : state)
        EncodeJp2(container, false, Jp2QualityFromOptions(container.Options), file);
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * bitmap.Width() * bitmap.Height());
}
// Iterations(2) fixes each run at two timed iterations.
BENCHMARK(BM_Jp2Encode)->Arg(70)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Jp2Load(benchmark::State& state)
{
    TLinearBitmap bitmap;
    bitmap.Assign(PhotoLike());
    const TImageContainer source = ContainerOf(bitmap, OptionsFor(static_cast<int>(state.range(0))));
    std::vector<uint8_t> file;
    // Encoded once, outside the timed loop, so only decoding and the row copy are measured.
    EncodeJp2(source, false, Jp2QualityFromOptions(source.Options), file);
    for (auto _ : state) {
        TImageContainer decoded{};
        decoded.Options = "";
        // A failed decode ends the benchmark with an error rather than timing a partial load.
        if (DecodeJp2(file.data(), file.size(), kMaxImagePixels, &decoded) != RASTIVA_PLUGIN_OK) {
            state.SkipWithError("decoding failed");
            break;
        }
        // The view gets the same pixel limit as the decoder; each row is then copied into a 24-bit
        // bitmap.
        const TContainerView view(decoded, kMaxImagePixels);
        TBitmap rows(view.Width(), view.Height(), pf24bit);
        for (int y = 0; y < view.Height(); ++y)
            view.CopyRow(y, rows.ScanLine(y));
        benchmark::DoNotOptimize(rows.ScanLine(0));
        // Freed after the copy in every iteration, so repeated loads do not pile up decoded
        // images.
        FreeJp2Image(&decoded);
    }
    state.SetItemsProcessed(state.iterations() * bitmap.Width() * bitmap.Height());
}
BENCHMARK(BM_Jp2Load)->Arg(70)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
