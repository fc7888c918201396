#include "PcxReader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPCXGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "PCX or SCR";
const char* const kShortName = "PCX";
constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteSize = 768;              // 256 R, G, B triples
constexpr size_t kTrailerSize = 1 + kPaletteSize; // the marker byte, then the palette
constexpr uint8_t kTrailerMarker = 12;
constexpr uint8_t kPaintbrush = 10;
constexpr uint8_t kScreenCapture = 205;
constexpr uint8_t kLastVersion = 5;
constexpr uint8_t kNoPaletteVersion = 3; // written without palette information
constexpr uint16_t kGreyPaletteInfo = 2;
constexpr uint8_t kRunLength = 1;
constexpr size_t kLongestRun = 63; // a two-byte packet repeats its byte at most 63 times

// The default palette of EGA and VGA adapters, which files of version 3
// were drawn with: R, G, B triples.
constexpr std::array<uint8_t, 48> kDefaultPalette = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,
};

struct TPcxHeader {
    uint8_t Manufacturer = 0;
    uint8_t Version = 0;
    uint8_t Encoding = 0;
    uint8_t BitsPerPixel = 0; // per plane
    uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    uint16_t HorizontalDpi = 0, VerticalDpi = 0;
    std::span<const uint8_t> Palette; // 16 R, G, B triples
    uint8_t Planes = 0;
    uint16_t BytesPerLine = 0; // per plane
    uint16_t PaletteInfo = 0;

    int Width() const { return XMax - XMin + 1; }
    int Height() const { return YMax - YMin + 1; }
};

// How the planes of a row make pixels.
enum class TPcxLayout {
    Unsupported,
    Packed,      // one plane of 1, 2, 4 or 8-bit indexes
    BitPlanes,   // 2 to 4 planes of 1 bit, plane k giving bit k of a 4-bit index
    ColourPlanes // 3 or 4 planes of 8 bits: red, green, blue and alpha
};

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kShortName));
}

// data holds at least the header.
TPcxHeader ReadHeader(std::span<const uint8_t> data)
{
    TBinaryCursor cursor(data.first(kHeaderSize));
    TPcxHeader h;
    h.Manufacturer = cursor.U8();
    h.Version = cursor.U8();
    h.Encoding = cursor.U8();
    h.BitsPerPixel = cursor.U8();
    h.XMin = cursor.U16LE();
    h.YMin = cursor.U16LE();
    h.XMax = cursor.U16LE();
    h.YMax = cursor.U16LE();
    h.HorizontalDpi = cursor.U16LE();
    h.VerticalDpi = cursor.U16LE();
    h.Palette = cursor.Bytes(48);
    cursor.Skip(1); // reserved
    h.Planes = cursor.U8();
    h.BytesPerLine = cursor.U16LE();
    h.PaletteInfo = cursor.U16LE();
    return h;
}

bool IsKnownHeader(std::span<const uint8_t> data)
{
    return data.size() >= kHeaderSize && (data[0] == kPaintbrush || data[0] == kScreenCapture) &&
           data[1] <= kLastVersion && data[2] <= kRunLength;
}

TPcxLayout LayoutOf(const TPcxHeader& h)
{
    const unsigned bits = h.BitsPerPixel, planes = h.Planes;
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
        return TPcxLayout::Packed;
    if (bits == 1 && planes >= 2 && planes <= 4)
        return TPcxLayout::BitPlanes;
    if (bits == 8 && (planes == 3 || planes == 4))
        return TPcxLayout::ColourPlanes;
    return TPcxLayout::Unsupported;
}

// Whether the stored bytes can make an image of imageBytes. Run-length data
// make at most 63 bytes from every two. Stored data may end early (the rest
// reads as zeros), but must hold at least half the image, so that a forged
// size cannot make a small file allocate a large bitmap.
bool CanFill(size_t stored, size_t imageBytes, bool runLength)
{
    if (runLength)
        return imageBytes / kLongestRun <= stored / 2 + 1;
    return imageBytes / 2 <= stored;
}

void ConfigureColorManager(TColorManager& manager, const TPcxHeader& h, TPcxLayout layout)
{
    if (layout == TPcxLayout::ColourPlanes) {
        const bool alpha = h.Planes == 4;
        manager.SetSourceColorModel(alpha ? cmRGBA : cmRGB);
        manager.SetTargetColorModel(alpha ? cmBGRA : cmBGR);
        manager.SetSourceBitsPerSample(8);
        manager.SetTargetBitsPerSample(8);
        manager.SetSourceSamplesPerPixel(h.Planes);
        manager.SetTargetSamplesPerPixel(h.Planes);
        return;
    }
    // Bit planes are combined into 4-bit indexes by hand; the manager still
    // names the pixel format and builds the palette. Two-bit indexes go into
    // a 4-bit bitmap, the manager stretching indexes and palette alike.
    const uint8_t sourceBits = layout == TPcxLayout::BitPlanes ? 4 : h.BitsPerPixel;
    manager.SetSourceColorModel(cmIndexed);
    manager.SetTargetColorModel(cmIndexed);
    manager.SetSourceBitsPerSample(sourceBits);
    manager.SetTargetBitsPerSample(sourceBits == 2 ? 4 : sourceBits);
    manager.SetSourceSamplesPerPixel(1);
    manager.SetTargetSamplesPerPixel(1);
}

// trailer: the 768 bytes of the 256-colour palette, or empty when the file has none.
TPalette PaletteFor(const TColorManager& manager, const TPcxHeader& h, TPcxLayout layout,
                    std::span<const uint8_t> trailer)
{
    const auto triples = [&](std::span<const uint8_t> colours, size_t count) {
        const std::span<const uint8_t> planes[] = {colours};
        return manager.BuildColorPalette(planes, pdTriples, count, false);
    };
    if (layout == TPcxLayout::Packed && h.BitsPerPixel == 1)
        return BlackWhitePalette();
    if (layout == TPcxLayout::Packed && h.BitsPerPixel == 8)
        return trailer.empty() ? manager.BuildGrayPalette(false) : triples(trailer, 256);
    const size_t count = layout == TPcxLayout::Packed ? size_t{1} << h.BitsPerPixel : 16;
    if (h.Version == kNoPaletteVersion)
        return triples(kDefaultPalette, count);
    if (h.PaletteInfo == kGreyPaletteInfo)
        return manager.BuildGrayPalette(false);
    return triples(h.Palette, count);
}

// For every bit of a byte, its pixel's nibble in a 32-bit word that holds
// eight 4-bit pixels, the first in the top nibble.
constexpr std::array<uint32_t, 256> MakeNibbleSpread()
{
    std::array<uint32_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned pixel = 0; pixel < 8; ++pixel)
            if (byte & (0x80u >> pixel))
                table[byte] |= 1u << (28 - 4 * pixel);
    return table;
}
constexpr std::array<uint32_t, 256> kNibbleSpread = MakeNibbleSpread();

// Eight pixels at a time: byte g of each plane becomes four bytes of 4-bit
// indexes. The target row holds groups * 4 bytes.
void CombineBitPlanes(const uint8_t* row, size_t bytesPerLine, unsigned planes, size_t groups, uint8_t* target)
{
    for (size_t g = 0; g < groups; ++g) {
        uint32_t nibbles = 0;
        for (unsigned k = 0; k < planes; ++k)
            nibbles |= kNibbleSpread[row[k * bytesPerLine + g]] << k;
        target[0] = static_cast<uint8_t>(nibbles >> 24);
        target[1] = static_cast<uint8_t>(nibbles >> 16);
        target[2] = static_cast<uint8_t>(nibbles >> 8);
        target[3] = static_cast<uint8_t>(nibbles);
        target += 4;
    }
}

// The rows of decoded or stored plane data. Rows past the end of the bytes
// (a stored file cut short) read as zeros.
class TPlaneRows {
public:
    TPlaneRows(std::span<const uint8_t> bytes, size_t rowBytes) : FBytes(bytes), FRowBytes(rowBytes) {}

    const uint8_t* Row(int r)
    {
        const size_t start = static_cast<size_t>(r) * FRowBytes;
        if (start + FRowBytes <= FBytes.size())
            return FBytes.data() + start;
        FPadded.assign(FRowBytes, 0);
        if (start < FBytes.size())
            std::copy(FBytes.begin() + static_cast<ptrdiff_t>(start), FBytes.end(), FPadded.begin());
        return FPadded.data();
    }

private:
    std::span<const uint8_t> FBytes;
    size_t FRowBytes;
    std::vector<uint8_t> FPadded;
};

} // namespace

bool TPCXGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    return data.size() > kHeaderSize && IsKnownHeader(data);
}

bool TPCXGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || !IsKnownHeader(data))
        return false;
    const TPcxHeader h = ReadHeader(data);
    TImageProperties& p = FImageProperties;
    p.Width = h.Width();
    p.Height = h.Height();
    p.BitsPerSample = h.BitsPerPixel;
    p.SamplesPerPixel = h.Planes;
    p.BitsPerPixel = static_cast<uint8_t>(std::min(255, h.BitsPerPixel * h.Planes));
    p.HasAlpha = LayoutOf(h) == TPcxLayout::ColourPlanes && h.Planes == 4;
    p.ColorModel = p.BitsPerPixel > 8 ? (p.HasAlpha ? cmRGBA : cmRGB) : cmIndexed;
    p.Compression = h.Encoding == kRunLength ? ckRLE : ckNone;
    p.XResolution = h.HorizontalDpi;
    p.YResolution = h.VerticalDpi;
    return true;
}

void TPCXGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TPcxHeader h = ReadHeader(data);
    const TImageProperties& p = FImageProperties;
    StartStage("Preparing...");

    const TPcxLayout layout = LayoutOf(h);
    if (layout == TPcxLayout::Unsupported)
        throw EInvalidGraphic(Format("Invalid color format in %s file.", kShortName));
    CheckImageSize(p.Width, p.Height, PixelLimit());
    if (h.BytesPerLine < CheckedRowBytes(p.Width, h.BitsPerPixel))
        RaiseInvalidFormat(kFormatName);
    // 8-bit indexes take their colours from the end of the file.
    const bool paletteAtEnd = layout == TPcxLayout::Packed && h.BitsPerPixel == 8;
    if (paletteAtEnd && data.size() < kHeaderSize + kTrailerSize)
        ShortData();
    const bool hasTrailer = paletteAtEnd && data[data.size() - kTrailerSize] == kTrailerMarker;
    const std::span<const uint8_t> stored =
        data.subspan(kHeaderSize, data.size() - kHeaderSize - (hasTrailer ? kTrailerSize : 0));
    const size_t planeRow = CheckedMul(h.BytesPerLine, h.Planes);
    const size_t imageBytes = CheckedMul(planeRow, static_cast<size_t>(p.Height));
    const bool runLength = p.Compression == ckRLE;
    if (!CanFill(stored.size(), imageBytes, runLength))
        ShortData();

    ConfigureColorManager(FColorManager, h, layout);
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (layout != TPcxLayout::ColourPlanes)
        SetPalette(
            PaletteFor(FColorManager, h, layout, hasTrailer ? data.last(kPaletteSize) : std::span<const uint8_t>()));
    SetSize(p.Width, p.Height);
    EndStage();
    StartStage("Transfering...");

    // Runs may cross plane and row ends, so the data are decoded in one pass,
    // into a buffer left uninitialised since the decoder must fill all of it.
    std::unique_ptr<uint8_t[]> decoded;
    if (runLength) {
        decoded = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
        TPCXRLEDecoder decoder;
        if (decoder.Decode(stored, {decoded.get(), imageBytes}).Produced < imageBytes)
            ShortData();
    }
    TPlaneRows rows(runLength ? std::span<const uint8_t>(decoded.get(), imageBytes) : stored, planeRow);
    const size_t groups = (static_cast<size_t>(p.Width) + 7) / 8;
    std::array<const uint8_t*, 4> planes{};
    for (int r = 0; r < p.Height; ++r) {
        const uint8_t* row = rows.Row(r);
        uint8_t* target = ScanLine(r);
        if (layout == TPcxLayout::BitPlanes) {
            CombineBitPlanes(row, h.BytesPerLine, h.Planes, groups, target);
        } else if (layout == TPcxLayout::ColourPlanes) {
            for (size_t k = 0; k < h.Planes; ++k)
                planes[k] = row + k * h.BytesPerLine;
            FColorManager.ConvertLine(std::span<const uint8_t* const>(planes.data(), h.Planes), target,
                                      static_cast<size_t>(p.Width));
        } else {
            FColorManager.ConvertLine(row, target, static_cast<size_t>(p.Width));
        }
        RowDone(r);
    }
    EndStage();
}
