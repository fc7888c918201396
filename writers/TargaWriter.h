#pragma once
// The Targa writer the engine's TGA target uses: run-length encoded files,
// top row first. TTargaGraphic (readers/TargaReader.h) saves its own rows
// through it; WriteTargaFrom32 writes straight from a 32-bit image.

#include "TargaReader.h"

class TBitmap32;

// The file a TTargaGraphic of format (pf24bit or pf32bit) filled from image
// writes, each row converted on its way out; opaque sets every alpha byte of
// a 32-bit file to 255. One row in memory instead of a second whole image.
void WriteTargaFrom32(const TBitmap32& image, TPixelFormat format, bool opaque, TStream& stream);
