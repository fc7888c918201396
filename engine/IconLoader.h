#pragma once
// Icon sources (.ico, .icon) drawn over a background colour into a 32-bit bitmap.

#include <cstdint>
#include <string>

#include "Colors.h"

class TBitmap32;
class TConvertEngine;
class TInternalIcon;
class TStream;

// Sizes target to the icon's chosen image (TInternalIcon::BestIndex), fills
// it with backColor and draws the image through its own transparency: the
// AND mask, or the alpha of 32-bit and PNG-coded images, per pixel
//   (a * image + (255 - a) * background + 255) div 256.
// Images drawn through a mask come out opaque; images with alpha keep it.
// Returns whether the target's alpha is the image's own. The icon is read
// under pixelLimit, all its images together (see TInternalIcon::SetPixelLimit).
bool LoadIconToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit);
// The same from an icon file held in a stream, read from its current position.
bool LoadIconToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit);

// The engine's loader for ".ico" and ".icon": the working bitmap gets the
// image's straight colour with its alpha, or its mask as alpha 0 and 255, and
// the drawing above over IconBackColor is left to the targets that cannot
// keep transparency. An image with any transparent pixel counts as a source
// with alpha.
void LoadIconSource(TConvertEngine& engine, const std::string& fileName);
