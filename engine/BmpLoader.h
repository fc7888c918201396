#pragma once
// Windows bitmap sources (.bmp, .dib, .rle, .msk) into the working bitmap.

#include <string>

class TConvertEngine;

// The engine's loader for the bitmap extensions: the bitmap's pixels as they
// are. A bitmap with an alpha channel of its own (bit fields with an alpha
// mask, see TBitmap::LoadFromStream) keeps its straight colour and alpha, and
// the targets without transparency get it laid over white as a PNG with an
// alpha plane is laid over its background, per pixel
//   (a * image + (255 - a) * 255 + 255) div 256.
void LoadBmpSource(TConvertEngine& engine, const std::string& fileName);
