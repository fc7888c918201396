// TIFF writer kernels: a photo-sized true colour picture written with deflate
// and with JPEG, and a 256-colour picture written with deflate.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Stream.h"
#include "TiffWriter.h"

namespace {

void BM_TiffEncode(benchmark::State& state)
{
    const auto compression = static_cast<uint8_t>(state.range(0));
    const auto format = static_cast<uint8_t>(state.range(1));
    TTiffGraphic tiff;
    tiff.Assign(PhotoLike());
    if (format != ifTrueColor)
        tiff.ConvertTo(format);
    tiff.SetCompression(compression);
    tiff.SetJpegQuality(70);
    size_t size = 0;
    for (auto _ : state) {
        TMemoryStream out;
        tiff.SaveToStream(out);
        size = static_cast<size_t>(out.Size());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * tiff.Width() * tiff.Height());
}
BENCHMARK(BM_TiffEncode)
    ->Args({tcZLib, ifTrueColor})
    ->Args({tcJpeg, ifTrueColor})
    ->Args({tcZLib, ifColor256})
    ->Unit(benchmark::kMillisecond);

} // namespace
