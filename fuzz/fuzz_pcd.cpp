/*
 * Fuzz target: each input is read through TPCDGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "PcdReader.h"

RASTIVA_FUZZ_GRAPHIC(TPCDGraphic)
