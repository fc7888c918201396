#pragma once
// What every reader's fuzz target shares. The fuzzer's bytes are a whole
// file held in memory, read the way a conversion reads it; an exception
// derived from std::exception is how a reader turns bad input away, so it
// ends the input quietly. Anything else (a crash, a sanitizer report, a
// leak, a hang, memory out of bounds) is what the fuzzer is after.
//
// A reader whose graphic the picture registry serves gets its target from
// one file, fuzz/fuzz_<format>.cpp, with <format> its files' extension as
// ImageMagick names the format (scripts/fuzz.sh makes the seeds by it):
//
//     #include "FuzzSupport.h"
//     #include "SgiReader.h"
//     RASTIVA_FUZZ_GRAPHIC(TSgiGraphic)
//
// fuzz/CMakeLists.txt builds every such file; nothing else changes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Bitmap32.h"
#include "ImageLimits.h"
#include "Stream.h"

namespace fuzzsupport {

// The pixel limit every load of a target obeys: images stay within 16
// megapixels while fuzzing. What a reader does with a huge declared size is
// the pixel limit's business, and filling gigabytes would only slow the search
// and trip the memory limit on inputs that are legitimately large. A load
// carries its limit (TGraphic::SetPixelLimit, the loaders' pixelLimit), so
// each target hands it to what it loads.
inline constexpr uint64_t kFuzzPixelLimit = uint64_t{1} << 24;

// The input as a file in memory, in a block of exactly its size: a read past
// the end of the file is then a read past the end of a heap block, which
// AddressSanitizer reports.
inline TMemoryStream FileInMemory(const uint8_t* data, size_t size)
{
    return TMemoryStream(std::vector<uint8_t>(data, data + size));
}

// Runs one path of a conversion over the input; returns whether it got through.
template <class Step> bool Survives(Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The picture registry's path: the graphic reads the file under the given
// limit, then the working bitmap takes its pixels and asks whether they carry
// alpha (TConvertEngine::LoadImage).
template <class Graphic>
bool LoadThroughGraphic(const uint8_t* data, size_t size, uint64_t pixelLimit = kFuzzPixelLimit)
{
    return Survives([&] {
        TMemoryStream file = FileInMemory(data, size);
        Graphic graphic;
        graphic.SetPixelLimit(pixelLimit);
        graphic.LoadFromStream(file);
        TBitmap32 working;
        working.Assign(graphic);
        static_cast<void>(graphic.HasAlphaChannel());
    });
}

// A background-aware loader's path: load(file, working) reads the file
// straight into the working bitmap, under a limit of its own (kFuzzPixelLimit
// unless the target says otherwise).
template <class Load> bool LoadThroughLoader(const uint8_t* data, size_t size, Load&& load)
{
    return Survives([&] {
        TMemoryStream file = FileInMemory(data, size);
        TBitmap32 working;
        load(file, working);
    });
}

} // namespace fuzzsupport

// The whole target of a reader that the picture registry serves.
#define RASTIVA_FUZZ_GRAPHIC(Graphic)                                         \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)  \
    {                                                                         \
        fuzzsupport::LoadThroughGraphic<Graphic>(data, size);                 \
        return 0;                                                             \
    }
