// Turning a photo-sized working bitmap upright for each orientation code,
// against one plain copy of the same pixels (the cost of a single pass).

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "BitmapOrientation.h"

namespace {

void BM_TurnUpright(benchmark::State& state)
{
    const int orientation = static_cast<int>(state.range(0));
    TBitmap32 bitmap;
    TBitmap32 spare; // kept from photo to photo, as the engine keeps it
    for (auto _ : state) {
        state.PauseTiming();
        bitmap.Assign(PhotoLike());
        state.ResumeTiming();
        TurnUpright(bitmap, orientation, spare);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{PhotoLike().Width()} * PhotoLike().Height());
}
BENCHMARK(BM_TurnUpright)->DenseRange(2, 8)->Unit(benchmark::kMillisecond);

void BM_TurnUprightBaselineCopy(benchmark::State& state)
{
    for (auto _ : state) {
        TBitmap32 bitmap = PhotoLike();
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{PhotoLike().Width()} * PhotoLike().Height());
}
BENCHMARK(BM_TurnUprightBaselineCopy)->Unit(benchmark::kMillisecond);

} // namespace
