#pragma once
// Targa run-length packets of whole pixels (1, 2, 3 or 4 bytes), as the
// Targa writer packs its rows; readers/Decoders.h holds the decoder.

#include <cstddef>
#include <cstdint>
#include <span>

class TTargaRLEEncoder {
public:
    // 8, 15, 16, 24 or 32; any other depth raises EGraphicCompression.
    explicit TTargaRLEEncoder(int pixelDepthBits);

    // Encodes one row of pixelCount pixels; returns the bytes written to
    // target (which must hold at least 2 * row bytes + 2). Raises
    // EGraphicCompression when row or target is too small for that.
    size_t EncodeRow(std::span<const uint8_t> row, size_t pixelCount, std::span<uint8_t> target) const;
    // The same for a 24-bit encoder from a row of 32-bit pixels (blue in the
    // low byte, the top byte ignored): the bytes EncodeRow writes for the
    // row converted to 24 bits.
    size_t EncodeRow32(std::span<const uint32_t> row, std::span<uint8_t> target) const;

    size_t PixelBytes() const { return FPixelBytes; }

private:
    size_t FPixelBytes;
};
