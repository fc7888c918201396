#pragma once
// Metafile sources (.wmf, .emf) played over a background colour into a
// 32-bit bitmap.

#include <cstdint>
#include <string>

#include "Colors.h"

class TBitmap32;
class TConvertEngine;
class TStream;

// Sizes target to the metafile's picture (96 dots per inch), fills it with
// backColor and plays the metafile over it at (0, 0); what the metafile does
// not paint keeps the background. Every pixel is opaque afterwards. The
// metafile is read under pixelLimit (see TGraphic::SetPixelLimit).
void LoadMetafileToBitmap32(const std::string& fileName, TBitmap32& target, TColor backColor, uint64_t pixelLimit);
// The same from a metafile held in a stream, read from its current position.
void LoadMetafileToBitmap32(TStream& stream, TBitmap32& target, TColor backColor, uint64_t pixelLimit);

// The engine's loader for ".wmf" and ".emf", with MetaBackColor.
void LoadMetafileSource(TConvertEngine& engine, const std::string& fileName);
