#pragma once
// Writes the image of a TDibGraphic as a ZSoft PCX file, version 5, run-length
// encoded: 1-, 4- and 8-bit images as one plane of that depth (8-bit ones with
// the 769-byte palette block at the end, 4-bit ones with the 16-colour palette
// of the header), true colour as three 8-bit planes red, green, blue.

#include <cstddef>
#include <cstdint>

#include "DibGraphic.h"

RASTIVA_EXCEPTION(EGbmError, Exception);

// Run-length encodes one plane line of count bytes into out (room for
// 2 * count bytes) and returns the encoded length: runs of up to 63 equal
// bytes as 0xC0 + length and the byte; a single byte below 0xC0 stands alone.
size_t PcxEncodeLine(const uint8_t* line, size_t count, uint8_t* out);

class TPcxGraphic : public TDibGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // Raises EInvalidGraphicOperation for an empty image or one beyond the
    // format's 16-bit fields (nothing is written then), EGbmError
    // "gbm_write failed." when the stream does not take every byte.
    void SaveToStream(TStream& stream) override;
};
