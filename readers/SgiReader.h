#pragma once
// SGI image files (".sgi", ".rgb", ".rgba", ".bw"): one to four channels of
// 8 or 16 bits, stored as planes or run-length encoded row by row through a
// table of row starts and lengths, the bottom row first. Three channels load
// as 24-bit RGB, four as 32-bit RGB with alpha, one or two as 8-bit grey
// (from the first channel).

#include "ReaderGraphic.h"

class TSGIGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // More than a header, magic 474, 1 or 2 bytes per channel, dimension 1 to 3.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False unless the block holds a 512-byte header with magic 474.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
