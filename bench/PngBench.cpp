// PNG kernels: encoding a photo-sized working bitmap at the default level
// with the default filter (Sub), and decoding the result.

#include <benchmark/benchmark.h>

#include "Bitmap32.h"
#include "Stream.h"
#include "png/PngCodec.h"

namespace {

// Smooth gradients with mild noise, so the data compresses like a photo.
const TBitmap32& PhotoLike()
{
    static const TBitmap32 image = [] {
        TBitmap32 b(3000, 2000);
        uint32_t noise = 12345;
        for (int y = 0; y < b.Height(); ++y) {
            TColor32* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x) {
                noise = noise * 1103515245u + 12345u;
                const int n = static_cast<int>((noise >> 16) & 7) - 3;
                auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
                row[x] = Color32(clamp(x * 255 / 3000 + n), clamp(y * 255 / 2000 + n), clamp((x + y) * 255 / 5000 + n));
            }
        }
        return b;
    }();
    return image;
}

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
    const std::vector<uint8_t> file = Encode(source);
    for (auto _ : state) {
        TMemoryStream in(file);
        TPNGPicture png;
        png.LoadFromStream(in);
        benchmark::DoNotOptimize(png.HeaderChunk().Image.Bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

} // namespace
