#pragma once
// Plays a metafile into pixels without a display: a Windows metafile is
// turned into SVG by libwmf, an enhanced metafile by libemf2svg, and the SVG
// is drawn by librsvg into a cairo image surface of the picture's size.
// Only TMetafile uses this unit; the data must have passed CheckMetafile.

#include <cstdint>
#include <span>

#include "MetafileRecords.h"

class TBitmap32;

// Draws the metafile scaled to target's size into target, which receives
// straight (not premultiplied) ARGB: alpha 0 where nothing was drawn.
// Raises EInvalidGraphic when a library fails or gives up.
void PlayMetafile(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target);
