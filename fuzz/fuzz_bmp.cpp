/*
 * Fuzz target: each input is read through TBitmap into a working bitmap.
 */
#include "Bitmap.h"
#include "FuzzSupport.h"

RASTIVA_FUZZ_GRAPHIC(TBitmap)
