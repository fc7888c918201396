// The camera tags of a source: the bytes are a whole JPEG, TIFF or PNG file
// handed to libexiv2 as the engine hands a loaded source to it, with the
// metadata kept for an output, and a small bitmap is turned by the
// orientation found. Reading never raises, whatever exiv2 makes of the input.
#include "BitmapOrientation.h"
#include "FuzzSupport.h"
#include "ImageMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TImageMetadata metadata;
    metadata.ReadMemory(data, size, true);
    static_cast<void>(metadata.HasMetadata());
    TBitmap32 bitmap(3, 2);
    TurnUpright(bitmap, metadata.PendingOrientation());
    return 0;
}
