// A .png source takes the engine's background-aware loader; the registry's
// path through TPNGPicture serves the preview and other callers.
#include "FuzzSupport.h"
#include "OptionRecords.h"
#include "PngLoader.h"
#include "png/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::LoadThroughGraphic<TPNGPicture>(data, size);
    const TPNGOptions options;
    fuzzsupport::LoadThroughLoader(data, size, [&](TStream& file, TBitmap32& working) {
        LoadPngToBitmap32(file, working, options.UseCustomColor, options.BackColor, fuzzsupport::kFuzzPixelLimit);
    });
    return 0;
}
