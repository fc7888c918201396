// A .emf source takes the engine's metafile loader: the records are checked,
// then played by the metafile libraries over a background.
#include "FuzzSupport.h"
#include "MetafileLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Playing costs in proportion to the picture size that the header
    // declares; a quarter of a megapixel keeps each input quick.
    constexpr uint64_t kPlayablePixels = uint64_t{1} << 18;
    fuzzsupport::LoadThroughLoader(data, size, [](TStream& file, TBitmap32& working) {
        LoadMetafileToBitmap32(file, working, clWhite, kPlayablePixels);
    });
    return 0;
}
