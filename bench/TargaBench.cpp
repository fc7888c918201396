// Targa kernels: writing a photo-sized picture run-length encoded at 24 and
// 32 bits, and reading the result back.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Stream.h"
#include "TargaReader.h"

namespace {

std::vector<uint8_t> EncodeTarga(TPixelFormat format)
{
    TTargaGraphic tga;
    PhotoLike().AssignTo(tga);
    tga.SetPixelFormat(format);
    TMemoryStream out;
    tga.SaveToStream(out);
    return out.TakeBytes();
}

void BM_TargaEncode(benchmark::State& state)
{
    const auto format = static_cast<TPixelFormat>(state.range(0));
    TTargaGraphic tga;
    PhotoLike().AssignTo(tga);
    tga.SetPixelFormat(format);
    // One stream, large enough from the start: the kernel, not the stream's
    // growth, is what is measured.
    TMemoryStream out;
    out.SetSize(int64_t{64} << 20);
    size_t size = 0;
    for (auto _ : state) {
        out.SetPosition(0);
        tga.SaveToStream(out);
        size = static_cast<size_t>(out.Position());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_TargaEncode)->Arg(pf24bit)->Arg(pf32bit)->Unit(benchmark::kMillisecond);

void BM_TargaDecode(benchmark::State& state)
{
    const std::vector<uint8_t> file = EncodeTarga(static_cast<TPixelFormat>(state.range(0)));
    for (auto _ : state) {
        TTargaGraphic tga;
        tga.LoadMemory(file, 0);
        benchmark::DoNotOptimize(tga.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_TargaDecode)->Arg(pf24bit)->Arg(pf32bit)->Unit(benchmark::kMillisecond);

} // namespace
