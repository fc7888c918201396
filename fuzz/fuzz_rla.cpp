/*
 * Fuzz target: each input is read through TRLAGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "RlaReader.h"

RASTIVA_FUZZ_GRAPHIC(TRLAGraphic)
