#pragma once
// ZSoft Paintbrush files (".pcx", ".pcc") and Word 5.x screen captures
// (".scr"), which share the PCX layout and differ only in the first byte.
//
// Read: versions 0 to 5, run-length encoded or stored; 1, 2, 4 or 8 bits in
// one plane (indexed), 1 bit in 2 to 4 planes (indexed, up to 16 colours),
// 8 bits in 3 planes (RGB) and 8 bits in 4 planes (RGB with alpha, as
// ImageMagick writes images that have transparency). Colours come from the
// 16-colour header palette, the 256-colour palette at the end of 8-bit files,
// the default EGA/VGA palette for version 3 (which stores none), or a grey
// ramp. The writer of the format is a separate unit.

#include "ReaderGraphic.h"

class TPCXGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // More than a header, a first byte of 10 or 205, version 0 to 5 and
    // encoding 0 or 1.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False for a block shorter than the 128-byte header, a first byte other
    // than 10 or 205, a version above 5 or an encoding other than 0 and 1.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
