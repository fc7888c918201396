/*
 * Fuzz target: each input is read through TOrvoPSDGraphic into a working bitmap.
 */
#include "FuzzSupport.h"
#include "PsdReader.h"

RASTIVA_FUZZ_GRAPHIC(TOrvoPSDGraphic)
