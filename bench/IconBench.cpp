// Icon kernels: the ICO target's work on a photo-sized picture (fit into
// 32 x 32, centred on white, masked, mapped to 256 colours, written), and
// reading icons of 8 bits at 32 x 32 and of 32 bits at 256 x 256.

#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "Bitmap.h"
#include "IconReader.h"
#include "IconTarget.h"
#include "IconWriter.h"
#include "LittleEndianBuffer.h"
#include "Stream.h"

namespace {

std::vector<uint8_t> EightBitIcon()
{
    TMemoryStream out;
    TIconWriter().SaveBitmapAsIcon(IconSquare(PhotoLike()), out);
    return out.TakeBytes();
}

// A one-image 32-bit icon of side x side cut from the photo, with its mask.
std::vector<uint8_t> TrueColorIcon(int side)
{
    const uint32_t colorBytes = static_cast<uint32_t>(side * side * 4);
    const uint32_t maskBytes = static_cast<uint32_t>((side + 31) / 32 * 4 * side);
    TLittleEndianBuffer out;
    for (uint16_t v : {0, 1, 1})
        out.U16(v);
    out.U8(static_cast<uint8_t>(side));
    out.U8(static_cast<uint8_t>(side));
    out.U16(0);
    out.U16(1);
    out.U16(32);
    out.U32(40 + colorBytes + maskBytes);
    out.U32(22);
    out.U32(40);
    out.I32(side);
    out.I32(2 * side);
    out.U16(1);
    out.U16(32);
    for (int i = 0; i < 6; ++i)
        out.U32(0);
    const TBitmap32& photo = PhotoLike();
    for (int y = side - 1; y >= 0; --y)
        for (int x = 0; x < side; ++x)
            out.U32(photo.Pixel(x, y));
    for (uint32_t i = 0; i < maskBytes; ++i)
        out.U8(0);
    return out.Bytes();
}

void BM_IconEncode(benchmark::State& state)
{
    const TBitmap32& photo = PhotoLike();
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        TIconWriter().SaveBitmapAsIcon(IconSquare(photo), out);
    }
    state.counters["bytes"] = static_cast<double>(out.Position());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IconEncode)->Unit(benchmark::kMicrosecond);

void BM_IconDecode(benchmark::State& state)
{
    const std::vector<uint8_t> file = state.range(0) == 8 ? EightBitIcon() : TrueColorIcon(256);
    for (auto _ : state) {
        TMemoryStream stream(file);
        TInternalIcon icon;
        icon.ReadFromStream(stream);
        benchmark::DoNotOptimize(icon.ImageAt(0).Bitmap);
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_IconDecode)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
