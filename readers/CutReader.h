#pragma once
// Dr. Halo files (".cut"): a 6-byte header (width, height, a reserved word)
// and one run-length record per row, 8-bit indexes. The colours live in a
// separate palette file of the same name with the extension ".pal" (or
// ".PAL"), found beside the picture when it is loaded from a file. Without a
// palette file (always so when loading from a stream) the indexes are shown
// as a 256-level grey ramp.

#include <string>

#include "ReaderGraphic.h"

class TCUTGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // The format has no signature; never claims data.
    static bool ProbeMemory(std::span<const uint8_t> data);

    // Looks for the palette file beside fileName for this load only.
    void LoadFromFile(const std::string& fileName) override;

    // Refuses a header of zero or oversized dimensions and data that end
    // before the last row's record.
    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False for a block shorter than the header.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;

    // The palette file the current file load looks for; empty otherwise.
    const std::string& PaletteFileName() const { return FPaletteFileName; }

private:
    std::string FPaletteFileName;
};

// The palette of a Dr. Halo palette file's contents: at most 256 entries and
// only those the data hold, colours scaled to 0..255 by the file's maximum
// values. Empty when the data hold no entry.
TPalette ParseHaloPalette(std::span<const uint8_t> file);
