#pragma once
// Reads a GIF source over the user's background colour.

#include <cstdint>
#include <string>

#include "Colors.h"

class TBitmap32;
class TConvertEngine;
class TStream;

// Sizes target to the logical screen, fills it with backColor and draws the
// GIF: a single image through its transparency, or the first frame of an
// animation opaque at (0, 0). The result is opaque. The GIF is read under
// pixelLimit (see TGraphic::SetPixelLimit).
void LoadGifToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit);
// The same from a GIF file held in a stream, read from its current position.
void LoadGifToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit);

// The engine's loader for ".gif", with GifOptions.BackColor.
void LoadGifSource(TConvertEngine& engine, const std::string& fileName);
