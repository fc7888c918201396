#include "PnmReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPPMGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "PBM, PGM or PPM";
const char* const kShortDataName = "PPM";
constexpr uint32_t kLargestMaxValue = 65535;
// Header numbers and text samples stop growing here: a width this large
// fails the size check and a sample this large is clamped to the maximum.
// Numbers beyond any size saturate here; the size check names them as declared.
constexpr uint64_t kSaturated = std::numeric_limits<int64_t>::max();
constexpr size_t kProbeBytes = 10;

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kShortDataName));
}

[[noreturn]] void NotAnyMap()
{
    throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected %s image format.", kFormatName));
}

bool IsSeparator(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool HasMagic(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6';
}

// Reads the text parts of a file: the header's numbers, and the samples of
// P1 to P3. Separators are white space and comments, a comment running from
// "#" to the end of its line. Every byte a separator could start at is
// tested for "#", so comment lines in a row are all skipped.
class TPnmScanner {
public:
    TPnmScanner(std::span<const uint8_t> data, size_t position) : FData(data.data()), FSize(data.size()), FPos(position)
    {
    }

    size_t Position() const { return FPos; }

    // A decimal number after any separators. Digits must follow; the first
    // non-digit after them is left for the next read.
    uint64_t Number()
    {
        SkipSeparators();
        if (FPos >= FSize)
            ShortData();
        if (!IsDigit(FData[FPos]))
            NotAnyMap();
        uint64_t value = 0;
        for (; FPos < FSize && IsDigit(FData[FPos]); ++FPos) {
            const uint64_t digit = FData[FPos] - '0';
            value = value > (kSaturated - 9) / 10 ? kSaturated : value * 10 + digit;
        }
        return value;
    }

    // One P1 pixel: a "0" or "1" after any separators; pixels need none
    // between them.
    unsigned Bit()
    {
        SkipSeparators();
        if (FPos >= FSize)
            ShortData();
        const uint8_t c = FData[FPos];
        if (c != '0' && c != '1')
            NotAnyMap();
        ++FPos;
        return c - '0';
    }

    // After the header's last number of a raw file comes exactly one white
    // space byte (or a comment through its line end); the raster follows.
    void EndHeader()
    {
        if (FPos >= FSize)
            ShortData();
        const uint8_t c = FData[FPos];
        if (c == '#')
            SkipComment();
        else if (IsSeparator(c))
            ++FPos;
        else
            NotAnyMap();
    }

    // The magic must stand alone: "P61" is not a pixel map of width 1.
    void EndMagic() { EndHeader(); }

private:
    void SkipSeparators()
    {
        while (FPos < FSize) {
            const uint8_t c = FData[FPos];
            if (c == '#')
                SkipComment();
            else if (IsSeparator(c))
                ++FPos;
            else
                break;
        }
    }

    // Through the line end; a line feed after a carriage return is white
    // space anyway.
    void SkipComment()
    {
        while (FPos < FSize) {
            const uint8_t c = FData[FPos++];
            if (c == '\n' || c == '\r')
                break;
        }
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos;
};

struct TPnmHeader {
    int Variant = 0; // 1 to 6, from the magic
    uint64_t Width = 0; // as declared, until the size check
    uint64_t Height = 0;
    uint32_t MaxValue = 1;
    size_t DataStart = 0;

    bool Text() const { return Variant <= 3; }
    bool Bitmap() const { return Variant == 1 || Variant == 4; }
    bool Pixmap() const { return Variant == 3 || Variant == 6; }
    unsigned Samples() const { return Pixmap() ? 3 : 1; }
    // Raw samples above 255 take two bytes, high byte first.
    bool WideSamples() const { return MaxValue > 255; }
};

// Raises for a header that ends early, holds anything but numbers, or has a
// maximum value of 0 or above 65535. The data start with the magic.
TPnmHeader ParseHeader(std::span<const uint8_t> data)
{
    TPnmHeader h;
    h.Variant = data[1] - '0';
    TPnmScanner scanner(data, 2);
    scanner.EndMagic();
    h.Width = scanner.Number();
    h.Height = scanner.Number();
    const uint64_t maxValue = h.Bitmap() ? 1 : scanner.Number();
    if (maxValue == 0 || maxValue > kLargestMaxValue)
        NotAnyMap();
    h.MaxValue = static_cast<uint32_t>(maxValue);
    if (!h.Text())
        scanner.EndHeader();
    h.DataStart = scanner.Position();
    return h;
}

// The fewest bytes that can hold the declared raster: raw rows as they
// stand, P1 one byte a pixel, P2 and P3 a digit a sample and a separator
// between samples. Called after the size check, so nothing overflows.
size_t LeastDataBytes(const TPnmHeader& h)
{
    const size_t pixels = size_t{h.Width} * h.Height;
    const size_t samples = pixels * h.Samples();
    switch (h.Variant) {
    case 1: return pixels;
    case 4: return CheckedMul(CheckedRowBytes(h.Width, 1), h.Height);
    case 2:
    case 3: return 2 * samples - 1;
    default: return CheckedMul(samples, h.WideSamples() ? 2 : 1);
    }
}

int ClampToInt(uint64_t value)
{
    return static_cast<int>(std::min<uint64_t>(value, std::numeric_limits<int>::max()));
}

// Stored value to 8 bits, rounded to the nearest level; values above the
// maximum (which a raw byte or word can hold) come out white. Big enough for
// every value of the stored sample size, so raw samples need no clamping.
std::vector<uint8_t> ScaleTable(uint32_t maxValue)
{
    std::vector<uint8_t> table(maxValue > 255 ? 65536 : 256, 255);
    for (uint32_t v = 0; v <= maxValue; ++v)
        table[v] = static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
    return table;
}

// ---- rows of the six variants, each straight into a scan line ----

void TextBitmapRow(TPnmScanner& scanner, uint8_t* row, uint32_t width)
{
    unsigned bits = 0;
    uint32_t x = 0;
    for (; x < width; ++x) {
        bits = (bits << 1) | scanner.Bit();
        if ((x & 7) == 7) {
            row[x >> 3] = static_cast<uint8_t>(bits);
            bits = 0;
        }
    }
    if ((width & 7) != 0)
        row[width >> 3] = static_cast<uint8_t>(bits << (8 - (width & 7)));
}

void TextSamplesRow(TPnmScanner& scanner, const uint8_t* scale, uint32_t maxValue, uint8_t* row, uint32_t width,
                    bool pixmap)
{
    if (!pixmap) {
        for (uint32_t x = 0; x < width; ++x)
            row[x] = scale[std::min<uint64_t>(scanner.Number(), maxValue)];
        return;
    }
    for (uint32_t x = 0; x < width; ++x, row += 3) {
        row[2] = scale[std::min<uint64_t>(scanner.Number(), maxValue)];
        row[1] = scale[std::min<uint64_t>(scanner.Number(), maxValue)];
        row[0] = scale[std::min<uint64_t>(scanner.Number(), maxValue)];
    }
}

// Bits past the width are cleared, as the bitmap keeps them.
void RawBitmapRow(const uint8_t* stored, uint8_t* row, uint32_t width)
{
    const size_t bytes = (size_t{width} + 7) / 8;
    std::memcpy(row, stored, bytes);
    if ((width & 7) != 0)
        row[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
}

void RgbToBgrScalar(const uint8_t* stored, uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, stored += 3, row += 3) {
        const uint8_t red = stored[0], green = stored[1], blue = stored[2];
        row[0] = blue;
        row[1] = green;
        row[2] = red;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle: loads and stores of 16 bytes, of
// which 15 are the step's, so the loop stops while a whole 16 bytes remain
// in the row. This runs at the speed of a plain copy; the byte loop does
// not come close.
__attribute__((target("ssse3"))) void RgbToBgrShuffled(const uint8_t* stored, uint8_t* row, uint32_t width)
{
    const __m128i swapEnds = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t x = 0;
    for (; x + 6 <= width; x += 5, stored += 15, row += 15) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_shuffle_epi8(pixels, swapEnds));
    }
    RgbToBgrScalar(stored, row, width - x);
}

void RgbToBgr(const uint8_t* stored, uint8_t* row, uint32_t width)
{
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle)
        RgbToBgrShuffled(stored, row, width);
    else
        RgbToBgrScalar(stored, row, width);
}
#else
void RgbToBgr(const uint8_t* stored, uint8_t* row, uint32_t width)
{
    RgbToBgrScalar(stored, row, width);
}
#endif

void ScaledBytes(const uint8_t* stored, uint8_t* row, size_t count, const uint8_t* scale)
{
    for (size_t i = 0; i < count; ++i)
        row[i] = scale[stored[i]];
}

void ScaledRgbToBgr(const uint8_t* stored, uint8_t* row, uint32_t width, const uint8_t* scale)
{
    for (uint32_t x = 0; x < width; ++x, stored += 3, row += 3) {
        const uint8_t red = scale[stored[0]], green = scale[stored[1]], blue = scale[stored[2]];
        row[0] = blue;
        row[1] = green;
        row[2] = red;
    }
}

void ScaledWords(const uint8_t* stored, uint8_t* row, size_t count, const uint8_t* scale)
{
    for (size_t i = 0; i < count; ++i)
        row[i] = scale[LoadU16BE(stored + 2 * i)];
}

void ScaledWordsRgbToBgr(const uint8_t* stored, uint8_t* row, uint32_t width, const uint8_t* scale)
{
    for (uint32_t x = 0; x < width; ++x, stored += 6, row += 3) {
        const uint8_t red = scale[LoadU16BE(stored)], green = scale[LoadU16BE(stored + 2)],
                      blue = scale[LoadU16BE(stored + 4)];
        row[0] = blue;
        row[1] = green;
        row[2] = red;
    }
}

// Hands out the file's rows one after the other, decoded into scan lines.
class TPnmRows {
public:
    TPnmRows(const TPnmHeader& header, std::span<const uint8_t> data)
        : FHeader(header), FScanner(data, header.DataStart), FRaw(data.data() + header.DataStart)
    {
        if (!header.Bitmap() && header.MaxValue != 255)
            FScale = ScaleTable(header.MaxValue);
        else if (header.Text() && !header.Bitmap())
            FScale = ScaleTable(255);
        if (header.Variant == 4)
            FStoredRow = (size_t{header.Width} + 7) / 8;
        else
            FStoredRow = size_t{header.Width} * header.Samples() * (header.WideSamples() ? 2 : 1);
    }

    void Next(uint8_t* row)
    {
        const auto width = static_cast<uint32_t>(FHeader.Width);
        const uint8_t* scale = FScale.data();
        switch (FHeader.Variant) {
        case 1: TextBitmapRow(FScanner, row, width); return;
        case 2:
        case 3: TextSamplesRow(FScanner, scale, FHeader.MaxValue, row, width, FHeader.Pixmap()); return;
        case 4: RawBitmapRow(FRaw, row, width); break;
        default: RawSamplesRow(row, width, scale); break;
        }
        FRaw += FStoredRow;
    }

private:
    void RawSamplesRow(uint8_t* row, uint32_t width, const uint8_t* scale) const
    {
        const bool pixmap = FHeader.Pixmap();
        if (FHeader.WideSamples()) {
            if (pixmap)
                ScaledWordsRgbToBgr(FRaw, row, width, scale);
            else
                ScaledWords(FRaw, row, width, scale);
        } else if (FScale.empty()) {
            if (pixmap)
                RgbToBgr(FRaw, row, width);
            else
                std::memcpy(row, FRaw, width);
        } else if (pixmap) {
            ScaledRgbToBgr(FRaw, row, width, scale);
        } else {
            ScaledBytes(FRaw, row, width, scale);
        }
    }

    const TPnmHeader& FHeader;
    TPnmScanner FScanner;
    const uint8_t* FRaw;
    size_t FStoredRow = 0;
    std::vector<uint8_t> FScale; // empty: raw bytes of maximum 255 are taken as they are
};

} // namespace

bool TPPMGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    return data.size() > kProbeBytes && HasMagic(data);
}

bool TPPMGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || !HasMagic(data))
        return false;
    const TPnmHeader h = ParseHeader(data);
    TImageProperties& p = FImageProperties;
    p.Width = ClampToInt(h.Width);
    p.Height = ClampToInt(h.Height);
    p.Compression = ckNone;
    p.SamplesPerPixel = static_cast<uint8_t>(h.Samples());
    p.BitsPerSample = h.Bitmap() ? 1 : h.WideSamples() ? 16 : 8;
    p.BitsPerPixel = static_cast<uint8_t>(p.SamplesPerPixel * p.BitsPerSample);
    p.ColorModel = h.Pixmap() ? cmRGB : cmIndexed;
    if (h.WideSamples() && !h.Text())
        p.Flags |= ofBigEndian;
    return true;
}

// Raw rasters too short for the declared size fail before anything is
// allocated. Text rasters can still end early (comments take room); then
// the rows read so far stay, and the error goes to the caller, which drops
// the graphic, so no partial image is converted.
void TPPMGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TPnmHeader h = ParseHeader(data);
    CheckImageSize(static_cast<int64_t>(h.Width), static_cast<int64_t>(h.Height), PixelLimit());
    if (data.size() - h.DataStart < LeastDataBytes(h))
        ShortData();

    FColorManager.SetTargetSamplesPerPixel(1);
    if (h.Pixmap()) {
        SetPixelFormat(pf24bit);
    } else {
        SetPixelFormat(h.Bitmap() ? pf1bit : pf8bit);
        FColorManager.SetTargetBitsPerSample(h.Bitmap() ? 1 : 8);
        // A set bitmap pixel is black.
        SetPalette(FColorManager.BuildGrayPalette(h.Bitmap()));
    }
    SetSize(static_cast<int>(h.Width), static_cast<int>(h.Height));

    StartStage("Transfering...");
    TPnmRows rows(h, data);
    for (int y = 0; y < Height(); ++y) {
        rows.Next(ScanLine(y));
        RowDone(y);
    }
    EndStage();
}
