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
// Coordinates far outside the picture are brought to a margin around it
// first: libwmf fills a shape over its whole extent, clipped or not.
void PlayWmf(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target);

// Plays the metafile once over a picture filled with the opaque colour
// background (straight ARGB), into the width x height pixels of target's
// rect at (left, top), which must lie within target: every pixel there is
// written, opaque.
void PlayWmfOver(std::span<const uint8_t> data, const TMetafileLayout& layout, uint32_t background,
                 TBitmap32& target, int left, int top, int width, int height);
