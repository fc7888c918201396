/*
 * Fuzz target: each input is read through TTIFFGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "TiffReader.h"

RASTIVA_FUZZ_GRAPHIC(TTIFFGraphic)
