/*
 * Fuzz target: each input is read through TCUTGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "CutReader.h"

RASTIVA_FUZZ_GRAPHIC(TCUTGraphic)
