#pragma once
// Autodesk Animator cel and picture files (".cel", ".pic"): a 32-byte header
// with the magic word 0x9119, a 256-entry palette of 6-bit colours and the
// 8-bit pixels stored as they stand, the top row first. Animator Pro
// pictures (another magic) are not of this layout and are refused.

#include "ReaderGraphic.h"

class TAutodeskGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // More than the header, the magic, 8 bits per pixel and no compression.
    static bool ProbeMemory(std::span<const uint8_t> data);

    // Refuses a header without the magic, of another depth or compression,
    // and data that cannot hold the palette and width x height pixels.
    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False for a block shorter than the header or without the magic.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
