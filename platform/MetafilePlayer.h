#pragma once
// Plays a metafile into pixels without a display: a Windows metafile is
// played by libwmf's gd back end, an enhanced metafile is turned into SVG by
// libemf2svg, and the SVG is drawn by librsvg into a cairo image surface.
// Only TMetafile uses this unit; the data must have passed CheckMetafile.

#include <cstdint>
#include <span>

#include "MetafileRecords.h"

#include "Geometry.h"

class TBitmap32;

// Draws the metafile scaled to target's size into target, which receives
// straight (not premultiplied) ARGB: alpha 0 where nothing was drawn.
// Raises EInvalidGraphic when a library fails or gives up.
void PlayMetafile(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target);

// Draws the metafile stretched into rect of target, over the pixels there,
// without a picture-sized layer of its own: an enhanced metafile is drawn
// straight onto pixels that are all opaque, a Windows metafile is played once
// over the one opaque colour that fills rect. Returns false, having drawn
// nothing, when rect does not lie within target or its pixels are not such;
// the caller then plays into a layer with PlayMetafile and blends it.
bool PlayMetafileOver(std::span<const uint8_t> data, const TMetafileLayout& layout, TBitmap32& target,
                      const TRect& rect);
