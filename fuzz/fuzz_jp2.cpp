// The JPEG 2000 plug-in's loading: the decoder over the file in memory, then
// the loader's checks and copy of the container it fills, as a conversion
// takes it to the working bitmap.

#include "FuzzSupport.h"
#include "Jp2Codec.h"
#include "LinearBitmap.h"
#include "PluginContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TImageContainer container{};
    container.Options = "";
    constexpr uint64_t limit = fuzzsupport::kFuzzPixelLimit;
    if (DecodeJp2(data, size, limit, &container) != RASTIVA_PLUGIN_OK)
        return 0;
    fuzzsupport::Survives([&] {
        const TContainerView view(container, limit);
        TLinearBitmap linear;
        linear.SetPixelLimit(limit);
        linear.TakeRows(view);
        TBitmap bitmap;
        linear.AssignTo(bitmap);
        TBitmap32 working;
        working.Assign(bitmap);
    });
    FreeJp2Image(&container);
    return 0;
}
