/*
 * Fuzz target: each input is read through TPCXGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "PcxReader.h"

RASTIVA_FUZZ_GRAPHIC(TPCXGraphic)
