#pragma once
// The portable any-map writer: P1 to P6. The kind follows the image format
// (black and white -> bitmap, the grey formats -> grey map, the colour
// formats -> pixel map); Mode picks the ASCII (0) or binary (1) variant.
//
// A bitmap writes the palette's darker entry as black and the lighter as
// white; a grey map writes each pixel's grey level (its palette entry's
// brightness, which is the index itself for the 256-grey default palette).

#include <cstdint>

#include "DibGraphic.h"

class TBitmap32;
class TStream;

class TPpmGraphic : public TDibGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    static constexpr uint8_t kAsciiMode = 0;
    static constexpr uint8_t kBinaryMode = 1;

    uint8_t Mode() const { return FMode; }
    void SetMode(uint8_t mode) { FMode = mode; }

    // True when the stream starts with "P" and a digit 1 to 6; the stream's
    // position is left where it was.
    bool CanLoad(TStream& stream) override;
    // Header and samples; every write is checked (EWriteError on a short
    // write), and an empty image raises EInvalidGraphicOperation.
    void SaveToStream(TStream& stream) override;

    // The magic number ('1' ... '6') this image and mode write.
    char MagicDigit() const;

private:
    uint8_t FMode = kAsciiMode;
};

// The pixel map (P6, or P3 in ASCII mode) that a TPpmGraphic assigned from
// image writes, taken row by row from image itself: no second whole image.
void WritePixmapFrom32(const TBitmap32& image, uint8_t mode, TStream& stream);
