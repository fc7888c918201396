#pragma once
// Truevision Targa files: the reader (colour-mapped, true-colour and grey
// images, plain or run-length encoded, every origin). The class saves too;
// its writing side is writers/TargaWriter.h.

#include "ReaderGraphic.h"

class TTargaGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // Accepts any header of 18 bytes or more.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;

    // Run-length encoded, the top row first, from a bitmap of 8, 15, 24 or
    // 32 bits (1- and 4-bit bitmaps are written as 8-bit, 5-6-5 ones as
    // 5-5-5). Raises for an empty bitmap and for one wider or higher than
    // 65535, before anything is written. 32-bit output declares 8 alpha bits.
    // Defined with the rest of the writer in writers/TargaWriter.cpp.
    void SaveToStream(TStream& stream) override;
};
