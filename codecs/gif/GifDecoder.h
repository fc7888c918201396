#pragma once
// The LZW raster decoder of the GIF reader.

#include <cstdint>
#include <functional>
#include <string>

#include "GifImage.h"

using TGIFWarningSink = std::function<void(const std::string& message)>;

// Decodes one frame's raster, from its minimum code size byte on, into
// pixels (width x height, already filled with the value that pixels the data
// does not reach keep).
void DecodeRaster(TGIFReader& reader, uint8_t* pixels, int width, int height, bool interlaced,
                  const TGIFWarningSink& warning);
