#pragma once
// Paint Shop Pro images, frames and tubes (file versions 3 and later): the
// first raster layer of the layer bank, in 1, 4, 8 or 24 bits, with channels
// stored plain, run-length encoded or zlib-compressed. Colour layers with a
// transparency mask load as 32-bit bitmaps with that mask as alpha.

#include "ReaderGraphic.h"

class TPSPGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // The signature (any letter case) and a major version of 3 or more.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False without the signature, a version of 3 or more and the general
    // image attributes as the first block.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
