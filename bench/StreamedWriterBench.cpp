// Writing a photo-sized working bitmap as BMP: row by row from the working
// bitmap (Arg 1), or through a whole-image copy first (Arg 0); and the PNG
// chunk CRC over a megabyte.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Bitmap.h"
#include "BmpCodec.h"
#include "ConvertEngine.h"
#include "Stream.h"
#include "png/PngCrc.h"

namespace {

void BM_BmpWriteFromWorkingBitmap(benchmark::State& state)
{
    const TBitmap32& photo = PhotoLike();
    const bool streamed = state.range(0) != 0;
    for (auto _ : state) {
        TFileStream out("/dev/null", fmOpenWrite);
        if (streamed) {
            WriteBmpFrom32(photo, pf24bit, out);
        } else {
            TBitmap copy;
            CopyToBitmap(photo, copy, pf24bit);
            WriteBmp(copy, out);
        }
        out.Flush();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{photo.Width()} * photo.Height());
}
BENCHMARK(BM_BmpWriteFromWorkingBitmap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngCrc(benchmark::State& state)
{
    const std::vector<uint8_t> data(size_t{1} << 20, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCrc(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_PngCrc);

} // namespace
