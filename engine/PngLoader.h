#pragma once
// PNG sources drawn over a background colour into a 32-bit bitmap, with the
// PNG's own alpha kept where it has an alpha channel; and the engine's loader,
// which leaves that drawing to the targets that need it.

#include <cstdint>
#include <string>

#include "Colors.h"

class TBitmap32;
class TConvertEngine;
class TStream;

// Per pixel, with "fill" the colour (opaque) when useCustomColor, else the
// PNG's tRNS key colour (black when it has none):
//   no transparency          the image pixel, alpha 255
//   a key colour             pixels of the key colour show fill with alpha 0,
//                            every other pixel the image pixel with alpha 255
//   partial (types 3, 4, 6)  (a * image + (255 - a) * fill + 255) div 256 per
//                            channel; alpha a for types 4 and 6 (their alpha
//                            plane), 255 for palette images
// This is the outcome of filling with the background, letting the PNG draw
// itself, flipping every alpha byte (what the drawing touched becomes
// opaque, what it left alone transparent) and laying the alpha plane over it.
// The PNG is read under pixelLimit (see TGraphic::SetPixelLimit).
void LoadPngToBitmap32(const std::string& fileName, TBitmap32& target, bool useCustomColor, TColor color,
                       uint64_t pixelLimit);
// The same from a PNG file held in a stream, read from its current position.
void LoadPngToBitmap32(TStream& stream, TBitmap32& target, bool useCustomColor, TColor color, uint64_t pixelLimit);

// The engine's loader for ".png": the working bitmap gets the PNG's straight
// colour, with alpha 0 on key pixels and the alpha of its palette or alpha
// plane, and the flattening above over the background its PNG options choose
// is left to the targets that cannot keep transparency.
void LoadPngSource(TConvertEngine& engine, const std::string& fileName);
