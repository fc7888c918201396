#pragma once
// Portable any-map files: bitmaps (P1 text, P4 raw), grey maps (P2, P5) and
// pixel maps (P3, P6), whatever the file's extension says. Header comments
// may stand anywhere between the header's numbers. Samples of a maximum value
// other than 255 are scaled to 8 bits with rounding; raw samples of a maximum
// value above 255 take two bytes, high byte first.

#include "ReaderGraphic.h"

class TPPMGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // "P1" to "P6" at the start of more than 10 bytes.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False unless the block starts with "P1" to "P6" and a separator; a
    // header that ends early or holds something other than numbers raises.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
