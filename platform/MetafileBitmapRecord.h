#pragma once
// Recognises a metafile whose whole content is one uncompressed 24-bit
// bitmap drawn 1:1 over the whole picture (what TMetafile writes) and takes
// its pixels exactly. Such a picture is not played through a renderer, which
// would resample the bitmap and smooth its edges.

#include <cstdint>
#include <optional>
#include <span>

#include "Metafile.h"
#include "MetafileRecords.h"

// The drawing, or nothing when the metafile holds anything else. The data
// must have passed CheckMetafile, which gave layout.
std::optional<TMetafile::TDibDrawing> ReadSingleBitmapDrawing(std::span<const uint8_t> data,
                                                              const TMetafileLayout& layout);
