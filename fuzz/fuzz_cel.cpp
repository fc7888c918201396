/*
 * Fuzz target: each input is read through TAutodeskGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "AutodeskReader.h"

RASTIVA_FUZZ_GRAPHIC(TAutodeskGraphic)
