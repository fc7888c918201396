/*
 * Fuzz target: each input is read through TSGIGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "SgiReader.h"

RASTIVA_FUZZ_GRAPHIC(TSGIGraphic)
