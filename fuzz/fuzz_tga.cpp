/*
 * Fuzz target: each input is read through TTargaGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "TargaReader.h"

RASTIVA_FUZZ_GRAPHIC(TTargaGraphic)
