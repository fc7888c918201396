/*
 * Fuzz target: each input is read through TWBMPImage into a working bitmap.
 */
#include "FuzzSupport.h"
#include "WbmpCodec.h"

RASTIVA_FUZZ_GRAPHIC(TWBMPImage)
