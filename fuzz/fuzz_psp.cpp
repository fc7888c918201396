/*
 * Fuzz target: each input is read through TPSPGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "PspReader.h"

RASTIVA_FUZZ_GRAPHIC(TPSPGraphic)
