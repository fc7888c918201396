#pragma once
// The raster encoders of the GIF writer: LZW, and run-length coding that
// emits only codes a standard LZW decoder understands.

#include <cstdint>

#include "GifImage.h"

class TStream;

struct TGIFRasterFormat {
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    int BitsPerPixel = 8;
    // Pixels at or above this raise "Color not in color table".
    int AllowedColors = 256;
};

// Writes the minimum code size, the data sub-blocks and the block terminator.
void EncodeRaster(TStream& stream, const uint8_t* pixels, const TGIFRasterFormat& format, TGIFEncoding method);
