// A .ico source takes the engine's icon loader over TInternalIcon; the
// registry's path through the platform TIcon serves other callers.
#include "FuzzSupport.h"
#include "Icon.h"
#include "IconLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::LoadThroughGraphic<TIcon>(data, size);
    fuzzsupport::LoadThroughLoader(data, size, [](TStream& file, TBitmap32& working) {
        LoadIconToBitmap32(file, working, clWhite, fuzzsupport::kFuzzPixelLimit);
    });
    return 0;
}
