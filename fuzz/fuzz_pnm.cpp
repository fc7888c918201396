/*
 * Fuzz target: each input is read through TPPMGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "PnmReader.h"

RASTIVA_FUZZ_GRAPHIC(TPPMGraphic)
