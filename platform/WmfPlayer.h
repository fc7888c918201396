#pragma once
// Plays a Windows metafile through libwmf's gd back end. Only the metafile
// player uses this unit; the data must have passed CheckMetafile.

#include <cstdint>
#include <span>

#include "MetafileRecords.h"

class TBitmap32;

// Draws the metafile's picture rectangle (the placeable bounding box or the
// window its records set; else what it draws) over the whole of target, in
// straight ARGB: alpha 0 where the records paint nothing. Raises
// EInvalidGraphic when libwmf fails, runs out of its memory budget or time.
void PlayWmf(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target);
