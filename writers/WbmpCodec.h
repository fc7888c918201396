#pragma once
// Wireless bitmaps (WBMP type 0): a header of four multi-byte integers (type,
// fixed header, width, height), then rows of one bit a pixel, top row first,
// each row whole bytes with the leftmost pixel in the most significant bit;
// 1 is white and 0 is black.
//
// TWBMPImage reads and writes these files. Its picture is a 1-bit bitmap
// with the black-and-white palette, so that file bytes and bitmap rows are
// the same bits. Any other picture is made black and white by the GIF
// codec's monochrome rule, so that both formats agree on what is black.

#include <cstdint>
#include <vector>

#include "Bitmap.h"
#include "Graphic.h"

class TBinaryCursor;
class TBitmap32;

class TWBMPImage : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    int Width() const override { return FPicture.Width(); }
    int Height() const override { return FPicture.Height(); }
    // A wireless bitmap takes its size from its picture only.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FPicture.Empty(); }

    // Raises EReadError "Stream read error" when the file ends inside the
    // header or holds fewer pixel bytes than its rows need, and
    // EInvalidGraphic for a header integer beyond 31 bits or a size outside
    // the image limits. Any type and fixed-header value is accepted; bytes
    // after the last row are ignored.
    void LoadFromStream(TStream& stream) override;
    // Writes nothing when there is no picture.
    void SaveToStream(TStream& stream) override;

    // Another TWBMPImage's picture as it is; a TBitmap's pixels (any pixel
    // format) by the monochrome rule; anything else through AssignTo.
    void Assign(const TGraphic& source) override;
    // The working bitmap's colours by the monochrome rule; alpha is ignored.
    void Assign(const TBitmap32& source);
    // Copies the picture into a TBitmap.
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    const TBitmap* DecodedRows() const override { return FPicture.Empty() ? nullptr : &FPicture; }

    // The 1-bit picture (0 x 0 when there is none).
    const TBitmap& Picture() const { return FPicture; }

private:
    TBitmap FPicture;
};

// The header's integers: groups of 7 bits, the most significant group
// first, every byte but the last with bit 7 set.
void AppendWbmpInteger(std::vector<uint8_t>& out, uint32_t value);
// Reads one such integer of at most 5 bytes whose value fits in 31 bits;
// raises EInvalidGraphic otherwise, and the cursor's short-read error when
// the data ends inside it.
uint32_t ReadWbmpInteger(TBinaryCursor& cursor);

// Packs width pixels into 1-bit row bytes by the monochrome rule (1 white,
// 0 black); the bits after the last pixel are 0.
void PackMonochromeRow(const TColor32* pixels, int width, uint8_t* bits);
