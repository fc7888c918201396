/*
 * Fuzz target: each input is read through TGEDGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "GedReader.h"

RASTIVA_FUZZ_GRAPHIC(TGEDGraphic)
