#include "FormatRegistration.h"

#include "Picture.h"
#include "gif/GifImage.h"
#include "jpeg/JpegAdapter.h"
#include "png/PngCodec.h"

void RegisterImageFormats()
{
    // The platform's own graphics (bitmaps, icons, metafiles) are seeded by
    // the registry on first use, so they come first; the codecs follow in the
    // order that decides which class serves an extension.
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", TPNGPicture::StaticClass());
    TPicture::RegisterFileFormat("GIF", "GIF Image", TGIFImage::StaticClass());
    // The reader family's "png" entry is served by the same reader.
    TPicture::RegisterFileFormat("png", "Portable network graphic images", TPNGPicture::StaticClass());
    // The main window registers the JPEG adapter last, so these win over any
    // earlier registration of the four extensions.
    for (const char* ext : {"jpg", "jpeg", "jpe", "jfif"})
        TPicture::RegisterFileFormat(ext, "JPEG Images", TJPEGImage::StaticClass());
}
