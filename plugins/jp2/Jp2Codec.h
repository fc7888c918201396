#pragma once
// JPEG 2000 over OpenJPEG, in memory: what the plug-in's exports and the fuzz
// target share. Every function returns a plug-in result code and never throws.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RastivaPlugin.h"

// How an option text maps onto the encoder (see plugins/README.md).
struct TJp2Quality {
    bool Lossless = true;
    double Ratio = 1.0; // compression ratio of the single quality layer when lossy
};
TJp2Quality Jp2QualityFromOptions(const char* options);

// Decodes a JP2 file or a bare code stream of size bytes into container:
// 8-bit grey (layout 1 without a palette) or blue, green, red (layout 3),
// rows packed. Images above maxPixels, with more than four components or in
// CMYK are refused.
int DecodeJp2(const uint8_t* data, size_t size, uint64_t maxPixels, TImageContainer* container);
// Releases what DecodeJp2 allocated.
void FreeJp2Image(TImageContainer* container);

// Encodes an 8-bit indexed (layout 1) or blue, green, red (layout 3)
// container as a JP2 file, or a bare code stream when codeStream is set.
int EncodeJp2(const TImageContainer& container, bool codeStream, const TJp2Quality& quality,
              std::vector<uint8_t>& out);
