#pragma once
// Reads a GIF source over the user's background colour.

#include <cstdint>
#include <string>

#include "Colors.h"

class TBitmap32;
class TConvertEngine;
class TStream;

// Sizes target to the logical screen, fills it with backColor and draws the
// GIF's first frame at its place through its transparency. The result is
// opaque. The GIF is read under pixelLimit (see TGraphic::SetPixelLimit).
void LoadGifToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit);
// The same from a GIF file held in a stream, read from its current position.
void LoadGifToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit);

// The engine's loader for ".gif": the working bitmap gets the first frame
// with its transparent pixels, and the screen around it, at alpha 0 (the
// index's own colour, black around the frame); laying it over
// GifOptions.BackColor as above is left to the targets that cannot keep
// transparency. A first frame with a transparent index is a source with alpha.
void LoadGifSource(TConvertEngine& engine, const std::string& fileName);
