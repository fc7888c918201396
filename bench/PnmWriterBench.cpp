// Any-map writer kernels: a photo-sized picture written as a binary and an
// ASCII pixel map, and as a binary grey map.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "PnmWriter.h"
#include "Stream.h"

namespace {

void BM_PnmEncode(benchmark::State& state)
{
    const auto mode = static_cast<uint8_t>(state.range(0));
    const auto format = static_cast<uint8_t>(state.range(1));
    TPpmGraphic pnm;
    pnm.Assign(PhotoLike());
    if (format != ifTrueColor)
        pnm.ConvertTo(format);
    pnm.SetMode(mode);
    // One stream, large enough from the start: the kernel, not the stream's
    // growth, is what is measured.
    TMemoryStream out;
    out.SetSize(int64_t{96} << 20);
    size_t size = 0;
    for (auto _ : state) {
        out.SetPosition(0);
        pnm.SaveToStream(out);
        size = static_cast<size_t>(out.Position());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * pnm.Width() * pnm.Height());
}
BENCHMARK(BM_PnmEncode)
    ->Args({TPpmGraphic::kBinaryMode, ifTrueColor})
    ->Args({TPpmGraphic::kAsciiMode, ifTrueColor})
    ->Args({TPpmGraphic::kBinaryMode, ifGray256})
    ->Unit(benchmark::kMillisecond);

} // namespace
