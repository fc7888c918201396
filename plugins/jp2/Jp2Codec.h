#pragma once
// JPEG 2000 over OpenJPEG, in memory: what the plug-in's exports and the fuzz
// target share. Every function returns a plug-in result code and never throws.

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// rows packed. Images above maxPixels (RASTIVA_PLUGIN_TOO_LARGE), that would
// take OpenJPEG more memory or work than maxPixels allows
// (RASTIVA_PLUGIN_TOO_MUCH_WORK; both with the declared size in the
// container's Width and Height), without any coded data
// (RASTIVA_PLUGIN_NO_IMAGE_DATA), with more than four components or in CMYK
// are refused.
int DecodeJp2(const uint8_t* data, size_t size, uint64_t maxPixels, TImageContainer* container);
// Releases what DecodeJp2 allocated.
void FreeJp2Image(TImageContainer* container);

// The limit a load's option text gives as "maxpixels=N", at most (and
// without it) ceiling.
uint64_t Jp2PixelLimitFromOptions(const char* options, uint64_t ceiling);

// Encodes an 8-bit indexed (layout 1) or blue, green, red (layout 3)
// container as a JP2 file, or a bare code stream when codeStream is set.
// Pictures above 4096 x 4096 pixels are coded in tiles of 512 x 512.
int EncodeJp2(const TImageContainer& container, bool codeStream, const TJp2Quality& quality,
              std::vector<uint8_t>& out);
// The same, written into file as it is coded. A failed write returns
// RASTIVA_PLUGIN_WRITE_FAILED with errno set to the system's reason.
int EncodeJp2ToFile(const TImageContainer& container, bool codeStream, const TJp2Quality& quality, std::FILE* file);
