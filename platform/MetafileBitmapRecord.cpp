/*
 * Recognises a checked metafile whose only drawing is one uncompressed 24-bit bitmap placed 1:1
 * over the whole picture, and returns its pixels. ReadSingleBitmapDrawing picks by layout.Kind
 * between the EMF reader, which expects exactly header, STRETCHDIBITS and end, and the
 * placeable-WMF reader, which accepts neutral window records around one STRETCHDIB. Both compare
 * every placement field with layout.Width and layout.Height and pass the bitmap to ReadDib, which
 * copies its rows top row first into a TDibDrawing. Any mismatch gives nullopt, and the caller
 * then plays the picture instead. Offsets are read directly, because CheckMetafile has already
 * bounded every record.
 */
#include "MetafileBitmapRecord.h"

#include <cstdlib>

#include "BinaryCursor.h"

namespace {

using TDibDrawing = TMetafile::TDibDrawing;

// Only a plain copy of the source is accepted; any other raster operation would combine the bitmap
// with what lies beneath, and the pixels would not come back as stored.
constexpr uint32_t kSrcCopy = 0x00CC0020;
// The size of the info header. Because the colours-used field must be 0 and the depth must be 24,
// no palette follows, and the rows start right after these 40 bytes.
constexpr size_t kInfoHeaderBytes = 40;

int16_t I16At(std::span<const uint8_t> data, size_t offset)
{
    return static_cast<int16_t>(LoadU16LE(data.data() + offset));
}

int32_t I32At(std::span<const uint8_t> data, size_t offset)
{
    return static_cast<int32_t>(LoadU32LE(data.data() + offset));
}

// A 40-byte header of an uncompressed 24-bit bitmap of width x height
// (rows either way up) followed by its rows, read top row first.
std::optional<TDibDrawing> ReadDib(std::span<const uint8_t> dib, int width, int height)
{
    // The fields checked are: header size at 0, width at 4, signed height at 8, planes at 12, bit
    // count at 14, compression at 16 (0, uncompressed) and colours used at 32 (0). The height may
    // be negative, which means the rows are stored top-down.
    if (dib.size() < kInfoHeaderBytes || I32At(dib, 0) != static_cast<int32_t>(kInfoHeaderBytes) ||
        I32At(dib, 4) != width || std::abs(I32At(dib, 8)) != height || I16At(dib, 12) != 1 || I16At(dib, 14) != 24 ||
        I32At(dib, 16) != 0 || I32At(dib, 32) != 0)
        return std::nullopt;
    // A positive stored height means the first stored row is the bottom row of the picture.
    const bool bottomUp = I32At(dib, 8) > 0;
    // Rows are padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes of pixels,
    // rounded up to 16.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    // The subtraction cannot wrap, because the first test ensured the dib has at least 40 bytes.
    if (rowBytes * static_cast<size_t>(height) > dib.size() - kInfoHeaderBytes)
        return std::nullopt;
    TDibDrawing drawing;
    drawing.Width = drawing.DestWidth = width;
    drawing.Height = drawing.DestHeight = height;
    drawing.Bgr.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const size_t pixelBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        // For bottom-up rows the order is reversed. With height 3, output row 0 comes from stored
        // row 2 and output row 2 from stored row 0.
        const int stored = bottomUp ? height - 1 - y : y;
        const uint8_t* row = dib.data() + kInfoHeaderBytes + static_cast<size_t>(stored) * rowBytes;
        // Only width * 3 bytes of each row are copied, so the padding is dropped and Bgr stays
        // tightly packed.
        std::copy(row, row + pixelBytes, drawing.Bgr.begin() + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(pixelBytes));
    }
    return drawing;
}

// ---- Enhanced metafiles: header, one STRETCHDIBITS, end -------------------

constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_STRETCHDIBITS = 81;

std::optional<TDibDrawing> ReadEmfDrawing(std::span<const uint8_t> data, const TMetafileLayout& layout)
{
    // Exactly three records are allowed: the header, the drawing and the end record.
    if (layout.Records != 3)
        return std::nullopt;
    // The header's size at +4 is also the offset of the record that follows it. That record's own
    // size is at its +4.
    const size_t first = LoadU32LE(data.data() + 4);
    const std::span<const uint8_t> record = data.subspan(first, LoadU32LE(data.data() + first + 4));
    if (LoadU32LE(record.data()) != EMR_STRETCHDIBITS || record.size() < 80)
        return std::nullopt;
    // Destination x and y at 24 and 28, source x and y at 32 and 36, source size at 40 and 44, and
    // destination size at 72 and 76 must together copy the whole picture 1:1 from the origin.
    const bool placedWhole = I32At(record, 24) == 0 && I32At(record, 28) == 0 && I32At(record, 32) == 0 &&
                             I32At(record, 36) == 0 && I32At(record, 40) == layout.Width &&
                             I32At(record, 44) == layout.Height && I32At(record, 72) == layout.Width &&
                             I32At(record, 76) == layout.Height;
    // The usage at 64 must be 0, so the colours are RGB values rather than palette indices.
    if (!placedWhole || I32At(record, 64) != 0 || LoadU32LE(record.data() + 68) != kSrcCopy)
        return std::nullopt;
    const size_t headerOffset = LoadU32LE(record.data() + 48);
    const size_t bitsOffset = LoadU32LE(record.data() + 56);
    // The 40-byte header must be followed immediately by the bits, and the bits must start within
    // the record.
    if (headerOffset + kInfoHeaderBytes != bitsOffset || LoadU32LE(record.data() + 52) != kInfoHeaderBytes ||
        bitsOffset > record.size())
        return std::nullopt;
    // The third record, which comes right after the drawing, must be the end record.
    if (LoadU32LE(data.data() + first + record.size()) != EMR_EOF)
        return std::nullopt;
    // ReadDib then checks the header against the picture size and checks that the rows fit in what
    // remains of the record.
    return ReadDib(record.subspan(headerOffset), layout.Width, layout.Height);
}

// ---- Placeable WMF at 96 dpi: window set to the picture, one STRETCHDIB ---

constexpr size_t kPlaceableBytes = 22;
constexpr size_t kWmfHeaderBytes = 18;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_STRETCHDIB = 0x0F43;
constexpr uint16_t META_EOF = 0x0000;

// The parameters hold, in order: the raster operation, usage at 4, source height, width, y and x
// at 6 to 12, and destination height, width, y and x at 14 to 20. These must amount to a 1:1 copy
// of the whole picture, and the bitmap follows at 22.
bool StretchDibCoversPicture(std::span<const uint8_t> params, const TMetafileLayout& layout)
{
    // rop, usage, source h w y x, destination h w y x, then the bitmap
    return params.size() >= 22 && LoadU32LE(params.data()) == kSrcCopy && I16At(params, 4) == 0 &&
           I16At(params, 6) == layout.Height && I16At(params, 8) == layout.Width && I16At(params, 10) == 0 &&
           I16At(params, 12) == 0 && I16At(params, 14) == layout.Height && I16At(params, 16) == layout.Width &&
           I16At(params, 18) == 0 && I16At(params, 20) == 0;
}

// The bounding box must run from 0,0 to the picture size at 96 units per inch, so that one logical
// unit is one pixel.
bool PlaceableAtPixelScale(std::span<const uint8_t> data, const TMetafileLayout& layout)
{
    return I16At(data, 6) == 0 && I16At(data, 8) == 0 && I16At(data, 10) == layout.Width &&
           I16At(data, 12) == layout.Height && I16At(data, 14) == 96;
}

std::optional<TDibDrawing> ReadWmfDrawing(std::span<const uint8_t> data, const TMetafileLayout& layout)
{
    if (layout.Kind != TMetafileKind::mkPlaceableWmf || !PlaceableAtPixelScale(data, layout))
        return std::nullopt;
    std::optional<TDibDrawing> drawing;
    // Records begin after the 22-byte placeable header and the 18-byte Windows metafile header.
    size_t position = kPlaceableBytes + kWmfHeaderBytes;
    for (size_t i = 0; i < layout.Records; ++i) {
        // A record's size is given in 16-bit words at +0, its function at +4, and its parameters
        // follow from +6.
        const size_t bytes = static_cast<size_t>(LoadU32LE(data.data() + position)) * 2;
        const uint16_t function = LoadU16LE(data.data() + position + 4);
        const std::span<const uint8_t> params = data.subspan(position + 6, bytes - 6);
        position += bytes;
        // A window origin of 0,0 and a window extent equal to the picture (height first) leave the
        // placement unchanged, so they are skipped. Any other values fall through to the
        // STRETCHDIB test and are refused.
        if (function == META_SETWINDOWORG && params.size() >= 4 && I16At(params, 0) == 0 && I16At(params, 2) == 0)
            continue;
        if (function == META_SETWINDOWEXT && params.size() >= 4 && I16At(params, 0) == layout.Height &&
            I16At(params, 2) == layout.Width)
            continue;
        if (function == META_EOF)
            break;
        // Anything else is refused: a different record, a second STRETCHDIB, or one that does not
        // cover the picture.
        if (function != META_STRETCHDIB || drawing || !StretchDibCoversPicture(params, layout))
            return std::nullopt;
        drawing = ReadDib(params.subspan(22), layout.Width, layout.Height);
        if (!drawing)
            return std::nullopt;
    }
    // When only window records and the end record were seen, drawing is still empty and nullopt is
    // returned.
    return drawing;
}

} // namespace

std::optional<TMetafile::TDibDrawing> ReadSingleBitmapDrawing(std::span<const uint8_t> data,
                                                              const TMetafileLayout& layout)
{
    // A plain WMF goes to ReadWmfDrawing, which refuses it because it is not placeable.
    return layout.Kind == TMetafileKind::mkEmf ? ReadEmfDrawing(data, layout) : ReadWmfDrawing(data, layout);
}
