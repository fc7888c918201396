/*
 * Fuzz target: each input is read through TEPSGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "EpsReader.h"

RASTIVA_FUZZ_GRAPHIC(TEPSGraphic)
