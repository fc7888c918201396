// A .gif source takes the engine's background-aware loader; the registry's
// path through TGIFImage serves the preview and other callers.
#include "FuzzSupport.h"
#include "GifLoader.h"
#include "OptionRecords.h"
#include "gif/GifImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::LoadThroughGraphic<TGIFImage>(data, size);
    const TGIFOptions options;
    fuzzsupport::LoadThroughLoader(data, size, [&](TStream& file, TBitmap32& working) {
        LoadGifToBitmap32(file, working, options.BackColor, fuzzsupport::kFuzzPixelLimit);
    });
    return 0;
}
