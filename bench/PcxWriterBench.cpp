// PCX writer kernels: a photo-sized picture taken from the working bitmap and
// written run-length encoded as true colour (what the engine writes) and as
// 256 colours with the palette block.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "PcxWriter.h"
#include "Stream.h"

namespace {

void BM_PcxAssign(benchmark::State& state)
{
    for (auto _ : state) {
        TPcxGraphic pcx;
        pcx.Assign(PhotoLike());
        benchmark::DoNotOptimize(pcx.Bits());
    }
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PcxAssign)->Unit(benchmark::kMillisecond);

void BM_PcxEncode(benchmark::State& state)
{
    const auto format = static_cast<uint8_t>(state.range(0));
    TPcxGraphic pcx;
    pcx.Assign(PhotoLike());
    if (format != ifTrueColor)
        pcx.ConvertTo(format);
    // One stream, large enough from the start: the kernel, not the stream's
    // growth, is what is measured.
    TMemoryStream out;
    out.SetSize(int64_t{64} << 20);
    size_t size = 0;
    for (auto _ : state) {
        out.SetPosition(0);
        pcx.SaveToStream(out);
        size = static_cast<size_t>(out.Position());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * 3000 * 2000);
}
BENCHMARK(BM_PcxEncode)->Arg(ifTrueColor)->Arg(ifGray256)->Arg(ifBlackWhite)->Unit(benchmark::kMillisecond);

} // namespace
