/*
 * Loads Autodesk 8-bit cel and picture data held in memory into an 8-bit paletted bitmap. The data
 * is a 32-byte header, a 768-byte palette and width × height pixel bytes, back to back.
 * ProbeMemory only inspects the header. ReadPropertiesFromMemory runs the base class first and
 * then fills the image properties from the header. LoadMemory relies on that property read to make
 * sure the header exists, then checks the depth, compression, size limit and data length before it
 * sets up the bitmap and copies the rows.
 */
#include "AutodeskReader.h"

#include <algorithm>
#include <cstring>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TAutodeskGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "Autodesk";
constexpr size_t kHeaderSize = 32;
constexpr uint16_t kMagic = 0x9119;
constexpr size_t kPaletteEntries = 256;
constexpr size_t kPaletteBytes = kPaletteEntries * 3;

struct TAutodeskHeader {
    uint16_t Magic = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t BitsPerPixel = 0;
    uint8_t Compression = 0;
};

// All header fields are little-endian. Bytes 6 to 9 and 12 to 31 are not read. The caller must
// already have checked that data holds at least 12 bytes.
TAutodeskHeader ReadHeader(std::span<const uint8_t> data)
{
    TAutodeskHeader h;
    h.Magic = LoadU16LE(data.data());
    h.Width = LoadU16LE(data.data() + 2);
    h.Height = LoadU16LE(data.data() + 4);
    h.BitsPerPixel = data[10];
    h.Compression = data[11];
    return h;
}

// Colours are stored as 0..63; 63 becomes 252. Larger values, which the
// format does not have, are taken as 63.
TPalette ReadPalette(const uint8_t* stored)
{
    TPalette palette(kPaletteEntries);
    // Each 6-bit component is multiplied by 4, so 63 becomes 252 and 32 becomes 128. Entry byte 3
    // is always 0.
    const auto scale = [](uint8_t v) { return static_cast<uint8_t>(std::min<uint8_t>(v, 63) * 4); };
    for (size_t i = 0; i < kPaletteEntries; ++i, stored += 3)
        palette[i] = {scale(stored[0]), scale(stored[1]), scale(stored[2]), 0};
    return palette;
}

} // namespace

bool TAutodeskGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    // Requires strictly more than the header, so an image with no palette or pixels is never
    // taken.
    if (data.size() <= kHeaderSize)
        return false;
    const TAutodeskHeader h = ReadHeader(data);
    return h.Magic == kMagic && h.BitsPerPixel == 8 && h.Compression == 0;
}

bool TAutodeskGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || data.size() < kHeaderSize)
        return false;
    const TAutodeskHeader h = ReadHeader(data);
    if (h.Magic != kMagic)
        return false;
    TImageProperties& p = FImageProperties;
    p.ColorModel = cmIndexed;
    p.Width = h.Width;
    p.Height = h.Height;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BitsPerPixel = 8;
    p.Compression = ckNone;
    return true;
}

void TAutodeskGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    // A true result guarantees at least kHeaderSize bytes, which is what makes the ReadHeader that
    // follows in bounds.
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TAutodeskHeader h = ReadHeader(data);
    if (h.BitsPerPixel != 8 || h.Compression != 0)
        RaiseInvalidFormat(kFormatName);
    // The size is checked against the limit before it is multiplied. For example, 320 × 200 needs
    // 32 + 768 + 64000 = 64800 bytes of data.
    CheckImageSize(h.Width, h.Height, PixelLimit());
    const size_t pixelBytes = CheckedMul(h.Width, h.Height);
    if (data.size() < CheckedAdd(kHeaderSize + kPaletteBytes, pixelBytes))
        throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));

    // The pixel format and palette are set before SetSize, and ScanLine is used only after the
    // size is set.
    SetPixelFormat(pf8bit);
    SetPalette(ReadPalette(data.data() + kHeaderSize));
    SetSize(h.Width, h.Height);
    StartStage("Transfering...");
    const uint8_t* stored = data.data() + kHeaderSize + kPaletteBytes;
    // Rows follow each other with no padding, so the source pointer advances by exactly Width
    // bytes per row.
    for (int y = 0; y < h.Height; ++y, stored += h.Width) {
        std::memcpy(ScanLine(y), stored, h.Width);
        RowDone(y);
    }
    EndStage();
}
