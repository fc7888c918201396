#pragma once
// Alias/Wavefront RLA files (".rla", ".rpf"): one or three colour channels
// and an optional matte channel of 8 or 16 bits, each row run-length encoded
// channel by channel at the file offset a row table gives, within the active
// window of the header. Three channels load as 24-bit RGB (32-bit with the
// matte as alpha), one as 8-bit grey. A gamma other than 1 in the header is
// applied to the colours.

#include "ReaderGraphic.h"

class TRLAGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // More than a header, revision 0xFFFE and a channel description starting
    // with "rgb" or "xyz" in any case.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False only for a block shorter than the 740-byte header.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
