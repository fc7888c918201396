// WBMP kernels: thresholding a photo-sized working bitmap to one bit a pixel,
// writing the file, and reading it back.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Stream.h"
#include "WbmpCodec.h"

namespace {

// Times only Assign, the conversion of the 32-bit picture to one bit a pixel, into a new image
// each pass.
void BM_WbmpThreshold(benchmark::State& state)
{
    const TBitmap32& picture = PhotoLike();
    for (auto _ : state) {
        TWBMPImage wbmp;
        wbmp.Assign(picture);
        // Using the first scanline keeps the conversion from being optimised away.
        benchmark::DoNotOptimize(wbmp.Picture().ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_WbmpThreshold)->Unit(benchmark::kMillisecond);

void BM_WbmpEncode(benchmark::State& state)
{
    const TBitmap32& picture = PhotoLike();
    TWBMPImage wbmp;
    wbmp.Assign(picture);
    TMemoryStream out;
    // The stream is sized once, before the loop, so each pass times writing rather than growing
    // memory. Rewinding to 0 reuses the same buffer.
    out.SetSize(int64_t{4} << 20);
    size_t size = 0;
    for (auto _ : state) {
        out.SetPosition(0);
        wbmp.SaveToStream(out);
        // Size stays at the preallocated 4 MiB, so the position after a save that starts at 0 is
        // the length of the file.
        size = static_cast<size_t>(out.Position());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_WbmpEncode)->Unit(benchmark::kMillisecond);

void BM_WbmpDecode(benchmark::State& state)
{
    const TBitmap32& picture = PhotoLike();
    TWBMPImage source;
    source.Assign(picture);
    TMemoryStream file;
    source.SaveToStream(file);
    // The file is made once. Each pass wraps these bytes in a new stream, loads them and converts
    // the result back to a 32-bit working bitmap, so both steps are timed.
    const std::vector<uint8_t> bytes = file.TakeBytes();
    for (auto _ : state) {
        TMemoryStream in(bytes);
        TWBMPImage wbmp;
        wbmp.LoadFromStream(in);
        TBitmap32 working;
        working.Assign(wbmp);
        benchmark::DoNotOptimize(working.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_WbmpDecode)->Unit(benchmark::kMillisecond);

} // namespace
