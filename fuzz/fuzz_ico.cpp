// An icon offers no rows of its own, so the working bitmap draws it through
// the canvas: the mask and the drawing code are under test as well.
#include "FuzzSupport.h"
#include "Icon.h"

RASTIVA_FUZZ_GRAPHIC(TIcon)
