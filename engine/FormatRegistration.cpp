#include "FormatRegistration.h"

#include "Picture.h"

void RegisterImageFormats()
{
    // The platform's own graphics (bitmaps, icons, metafiles) are seeded by
    // the registry on first use; the codecs add theirs here as they arrive.
    (void)TPicture::FileFormats();
}
