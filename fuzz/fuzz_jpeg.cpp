// The graphic keeps the compressed file; handing it to the working bitmap is
// what decodes it.
#include "FuzzSupport.h"
#include "jpeg/JpegAdapter.h"

RASTIVA_FUZZ_GRAPHIC(TJPEGImage)
