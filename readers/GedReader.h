#pragma once
// Arts & Letters files (".ged"): the reader takes the thumbnail the file
// embeds, a device-independent bitmap of 1, 4, 8, 24 or 32 bits, stored or
// run-length encoded (RLE8, RLE4), at its own size. The drawing itself is not
// rendered.

#include "ReaderGraphic.h"

class TGEDGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // "A&L-" (any case) at the start and the marker bytes at 31, 32 and 127.
    static bool ProbeMemory(std::span<const uint8_t> data);

    // Refuses a file whose markers or thumbnail header it does not recognise,
    // and a thumbnail whose pixels the file cannot hold.
    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False when a marker word differs or the thumbnail header is missing.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
