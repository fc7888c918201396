// PNG kernels: encoding a photo-sized working bitmap at the default level
// with the default filter (Sub), and decoding the result.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Bitmap32.h"
#include "Stream.h"
#include "png/PngCodec.h"

namespace {

// Saves into a new memory stream and takes its bytes, so the stream's growth is timed along with
// each encode.
std::vector<uint8_t> Encode(TPNGPicture& png)
{
    TMemoryStream out;
    png.SaveToStream(out);
    return out.TakeBytes();
}

void BM_PngEncodeLevel7Sub(benchmark::State& state)
{
    TPNGPicture png;
    png.Assign(PhotoLike());
    size_t size = 0;
    for (auto _ : state)
        size = Encode(png).size();
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PngEncodeLevel7Sub)->Unit(benchmark::kMillisecond);

void BM_PngDecode(benchmark::State& state)
{
    TPNGPicture source;
    source.Assign(PhotoLike());
    // Encoded once from the same picture and defaults, so the decode reads what the encode
    // benchmark writes.
    const std::vector<uint8_t> file = Encode(source);
    for (auto _ : state) {
        // Each pass gets a new stream and decoder, so every iteration parses from the first byte.
        TMemoryStream in(file);
        TPNGPicture png;
        png.LoadFromStream(in);
        benchmark::DoNotOptimize(png.HeaderChunk().Image.Bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

} // namespace
