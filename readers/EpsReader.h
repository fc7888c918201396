#pragma once
// Encapsulated PostScript files with a DOS binary header: the TIFF preview
// they carry is loaded; the PostScript itself is not interpreted.

#include "TiffReader.h"

class TEPSGraphic : public TTIFFGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // The binary header's word, a preview offset of at least 30 and a
    // preview length above 0.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // The properties of the TIFF preview; false without one.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};
