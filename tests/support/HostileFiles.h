#pragma once
// Small files that declare much more than they hold: a few bytes that ask
// for an image of hundreds of megapixels, or for endless work. Each is made
// here from the format's layout, so a test can show the bound that stops it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostile {

// An 8-bit RLE BMP of width x height whose data is one pixel and the end of
// the bitmap: everything else is left to the background.
std::vector<uint8_t> RleBmp(int32_t width, int32_t height);

// A GIF with a screen of screenWidth x screenHeight and one 1 x 1 frame at
// (left, top), which may lie far outside the screen and so grow it.
std::vector<uint8_t> GifWithScreen(uint16_t screenWidth, uint16_t screenHeight, uint16_t left = 0,
                                   uint16_t top = 0);

// A PNG of width x height, 8-bit RGBA, whose one IDAT chunk holds idat.
std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat);

// A grey progressive JPEG of width x height: a first DC scan whose data is
// dcBytes zero bytes (one bit a block codes "no change"), then scans - 1
// spectral scans, each a few bytes long.
std::vector<uint8_t> ProgressiveJpeg(uint16_t width, uint16_t height, int scans, size_t dcBytes);

// The zero bytes a ProgressiveJpeg's first scan needs to cover every block.
size_t ProgressiveDcBytes(uint16_t width, uint16_t height);

// ---- metafiles ----

// A placeable WMF of width x height pixels (96 units to the inch) that
// selects a solid brush and fills count rectangles, each from (left, top)
// to (right, bottom) in its logical units, which may lie far outside the
// picture.
std::vector<uint8_t> WmfRectangles(int width, int height, int count, int left, int top, int right, int bottom);

// A placeable WMF of width x height pixels that sets a red brush, then moves
// its window origin (so that its mapping is no longer the one it set up
// first) and fills a polygon at the 16-bit limits.
std::vector<uint8_t> WmfPolygonAfterMappingChange(int width, int height);

// An EMF whose frame makes a picture of width x height pixels, filled by
// count records of recordType (43 a rectangle, 42 an ellipse), each over the
// whole picture; count 0 gives a picture with nothing drawn.
std::vector<uint8_t> EmfShapes(int width, int height, int count, uint32_t recordType);

// ---- JPEG 2000 ----

// A bare code stream as an encoder lays it out: SIZ, COD, QCD, then one
// tile-part for each tile. Its packets are all empty (a 0 byte each) unless
// data gives the first tile-part's body.
struct TJp2CodeStream {
    uint32_t Width = 64, Height = 64;
    uint32_t TileWidth = 0, TileHeight = 0; // 0: the whole image
    uint16_t Components = 1;
    uint8_t Levels = 0;
    uint8_t BlockExponent = 6; // code blocks of 2^n x 2^n
    std::vector<uint8_t> Data = {0};

    std::vector<uint8_t> Bytes() const;
};

} // namespace hostile
