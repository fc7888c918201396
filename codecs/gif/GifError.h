#pragma once
// The error every part of the GIF codec raises.

#include "Exceptions.h"

RASTIVA_EXCEPTION(EGIFError, EInvalidGraphic);
