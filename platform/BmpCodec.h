#pragma once
// Windows BMP and DIB coding for TBitmap: the file header, every common info
// header (Windows 40/52/56/108/124 bytes, OS/2 1.x 12 bytes and OS/2 2.x 16
// to 64 bytes), colour tables, uncompressed rows of 1, 2, 4, 8, 16, 24 and 32
// bits, bit-field masks and the RLE4, RLE8 and OS/2 RLE24 run-length codings.
// The icon reader shares the DIB-level pieces, since an icon entry is a DIB
// without the file header.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Bitmap.h"

class TBinaryCursor;
class TBitmap32;
class TStream;

// Compression values of the info header.
enum : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

struct TDibHeader {
    uint32_t HeaderSize = 0;
    int32_t Width = 0;
    int32_t Height = 0; // number of rows, always positive
    bool TopDown = false;
    uint16_t Planes = 1;
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t ColorsUsed = 0;
    // Red, green, blue and alpha masks; meaningful when HasMasks.
    uint32_t Masks[4] = {0, 0, 0, 0};
    bool HasMasks = false;
    // OS/2 headers give compression 3 and 4 other meanings (Huffman 1D, RLE24).
    bool Os2 = false;
    // Bytes per colour table entry: 3 for the OS/2 1.x header, else 4.
    int PaletteEntrySize = 4;
    // The header plus the masks stored after a 40-byte header.
    size_t InfoBytes = 0;

    // Entries of the colour table as the header declares it (before any cut
    // to the room the file leaves).
    size_t DeclaredColorCount() const;
};

// Parses the info header at the cursor and moves past it (and past the masks
// that follow a 40-byte header). Raises EInvalidGraphic for a header this
// reader does not know or cannot use, and for a size beyond pixelLimit.
TDibHeader ReadDibHeader(TBinaryCursor& cursor, uint64_t pixelLimit);

// Reads up to count colour table entries at the cursor.
TPalette ReadColorTable(TBinaryCursor& cursor, const TDibHeader& header, size_t count);
// Reads the colour table of a packed DIB (no file header, so no data offset)
// and moves past every entry the header counts, to the pixels.
TPalette ReadPackedColorTable(TBinaryCursor& cursor, const TDibHeader& header);

// Decodes the pixel data into out (format chosen from the header), with the
// given colour table for indexed data. Returns whether out's fourth bytes are
// the image's alpha: bit fields with an alpha mask, unless every alpha sample
// is 0 (out is then opaque). A 32-bit pixel without bit fields has no alpha;
// its fourth byte is kept as the file has it, or made 255 when it is 0 in
// every pixel. Raises EInvalidGraphic when the data are truncated, the
// header's combination is not valid or the size is beyond pixelLimit.
bool DecodeDibPixels(const TDibHeader& header, const TPalette& palette, std::span<const uint8_t> bits, TBitmap& out,
                     uint64_t pixelLimit);

// A whole BMP file in memory; also a one-image OS/2 bitmap array and a
// packed DIB without the file header; a size beyond pixelLimit is refused.
// Returns whether out has the file's alpha, as DecodeDibPixels does.
bool ReadBmp(std::span<const uint8_t> file, TBitmap& out, uint64_t pixelLimit);
// A BMP file from the stream's current position.
bool ReadBmpStream(TStream& stream, TBitmap& out, uint64_t pixelLimit);

// Writes a BITMAPFILEHEADER, a BITMAPINFOHEADER (with the 5-6-5 masks for
// pf16bit), the colour table of indexed formats and the rows bottom-up.
void WriteBmp(const TBitmap& bitmap, TStream& stream);
// The same file from a 32-bit image in a direct format (pf24bit, pf32bit or
// pfDevice), each row converted as TBitmap::WriteRow32 converts it on its way
// out: one row in memory instead of a second whole image.
void WriteBmpFrom32(const TBitmap32& image, TPixelFormat format, TStream& stream);
