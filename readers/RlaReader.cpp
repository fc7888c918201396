#include "RlaReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TRLAGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "RLA";
constexpr size_t kHeaderSize = 740;
constexpr uint16_t kRevision = 0xFFFE;
constexpr size_t kGammaOffset = 28, kGammaLength = 16;
constexpr size_t kDescriptionOffset = 580, kDescriptionLength = 32;
constexpr size_t kBitsOffset = 658;
// The longest run one two-byte packet makes.
constexpr size_t kMaxRun = 128;
constexpr size_t kMaxPlanes = 4;

struct TRlaHeader {
    int16_t ActiveLeft = 0, ActiveRight = 0, ActiveBottom = 0, ActiveTop = 0;
    int16_t Channels = 0, Mattes = 0;
    uint16_t Revision = 0;
    float Gamma = 1.0f;
    std::string Description;
    int16_t ChannelBits = 0, MatteBits = 0;

    int Width() const { return int{ActiveRight} - ActiveLeft + 1; }
    int Height() const { return std::abs(int{ActiveBottom} - ActiveTop) + 1; }
    bool BottomUp() const { return ActiveBottom < ActiveTop; }
    bool HasMatte() const { return Mattes == 1; }
};

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Text fields are padded with zero bytes.
std::string TextField(std::span<const uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

// The gamma is stored as text ("2.2"). It is read within its field, with '.'
// as the decimal separator whatever the locale; anything that is not a
// positive number means no gamma (1.0).
float ParseGamma(std::span<const uint8_t> field)
{
    const std::string text = TextField(field);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || !std::isfinite(value) || value <= 0)
        return 1.0f;
    return value;
}

TRlaHeader ReadHeader(std::span<const uint8_t> data)
{
    TBinaryCursor cursor(data);
    TRlaHeader h;
    cursor.Seek(8); // the full window; only the active window holds data
    h.ActiveLeft = static_cast<int16_t>(cursor.U16BE());
    h.ActiveRight = static_cast<int16_t>(cursor.U16BE());
    h.ActiveBottom = static_cast<int16_t>(cursor.U16BE());
    h.ActiveTop = static_cast<int16_t>(cursor.U16BE());
    cursor.Skip(4); // frame, storage type
    h.Channels = static_cast<int16_t>(cursor.U16BE());
    h.Mattes = static_cast<int16_t>(cursor.U16BE());
    cursor.Skip(2); // auxiliary channels
    h.Revision = cursor.U16BE();
    h.Gamma = ParseGamma(data.subspan(kGammaOffset, kGammaLength));
    h.Description = TextField(data.subspan(kDescriptionOffset, kDescriptionLength));
    cursor.Seek(kBitsOffset);
    h.ChannelBits = static_cast<int16_t>(cursor.U16BE());
    cursor.Skip(2); // matte type
    h.MatteBits = static_cast<int16_t>(cursor.U16BE());
    return h;
}

// Colour channels and the matte as the colour manager takes them: three
// channels are RGB (with the matte as alpha), one is grey (the matte unused).
TColorModel ColorModelFor(const TRlaHeader& h)
{
    if (Lower(h.Description) != "rgb")
        return cmUnknown;
    if (h.Channels == 3)
        return h.HasMatte() ? cmRGBA : cmRGB;
    return h.Channels == 1 ? cmGray : cmUnknown;
}

size_t PlanesFor(TColorModel model)
{
    return model == cmRGBA ? 4 : model == cmGray ? 1 : 3;
}

bool IsSupported(const TRlaHeader& h, TColorModel model)
{
    const bool depthKnown = h.ChannelBits == 8 || h.ChannelBits == 16;
    return depthKnown && (model != cmRGBA || h.MatteBits == h.ChannelBits);
}

// The packed data of the first planes of a row: each a 16-bit length and that
// many bytes, the colour channels first and then the mattes. Each must lie in
// the file and be long enough to make rowBytes.
std::array<std::span<const uint8_t>, kMaxPlanes> RowPlanes(std::span<const uint8_t> data, uint32_t offset,
                                                            size_t planes, size_t rowBytes)
{
    if (offset >= data.size())
        ShortData();
    TBinaryCursor cursor(data, ShortData);
    cursor.Seek(offset);
    std::array<std::span<const uint8_t>, kMaxPlanes> packed{};
    for (size_t p = 0; p < planes; ++p) {
        const int16_t length = static_cast<int16_t>(cursor.U16BE());
        if (length < 0 || rowBytes > static_cast<size_t>(length / 2) * kMaxRun)
            ShortData();
        packed[p] = cursor.Bytes(static_cast<size_t>(length));
    }
    return packed;
}

// Planes of 16-bit samples are stored as a plane of high bytes and then one
// of low bytes; the colour manager takes high-byte-first words.
void InterleaveBytePlanes(const uint8_t* planes, uint8_t* words, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        words[2 * x] = planes[x];
        words[2 * x + 1] = planes[width + x];
    }
}

} // namespace

bool TRLAGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    if (data.size() <= kHeaderSize)
        return false;
    const TRlaHeader h = ReadHeader(data);
    const std::string kind = Lower(h.Description.substr(0, 3));
    return h.Revision == kRevision && (kind == "rgb" || kind == "xyz");
}

bool TRLAGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || data.size() < kHeaderSize)
        return false;
    const TRlaHeader h = ReadHeader(data);
    TImageProperties& p = FImageProperties;
    p.Flags = ofBigEndian;
    p.SamplesPerPixel = static_cast<uint8_t>(h.Channels + (h.HasMatte() ? 1 : 0));
    p.BitsPerSample = static_cast<uint8_t>(h.ChannelBits);
    p.BitsPerPixel = static_cast<uint8_t>(p.SamplesPerPixel * p.BitsPerSample);
    p.ColorModel = ColorModelFor(h);
    p.Gamma = h.Gamma;
    p.Compression = ckRLE;
    p.Width = h.Width();
    p.Height = h.Height();
    p.BottomUp = h.BottomUp();
    p.HasAlpha = p.ColorModel == cmRGBA;
    return true;
}

void TRLAGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TRlaHeader h = ReadHeader(data);
    const TColorModel model = ColorModelFor(h);
    if (!IsSupported(h, model))
        RaiseInvalidFormat(kFormatName);
    const int width = h.Width(), height = h.Height();
    CheckImageSize(width, height, PixelLimit());
    StartStage("Transfering...");

    const size_t planes = PlanesFor(model);
    const size_t sampleBytes = h.ChannelBits == 16 ? 2 : 1;
    const size_t rowBytes = CheckedMul(static_cast<size_t>(width), sampleBytes);
    // Every row is found and measured before the bitmap is made, so a header
    // the data cannot fill is refused without allocating it.
    TBinaryCursor table(data, ShortData);
    table.Seek(kHeaderSize);
    const std::span<const uint8_t> offsets = table.Bytes(CheckedMul(static_cast<size_t>(height), 4));
    for (int r = 0; r < height; ++r)
        RowPlanes(data, LoadU32BE(offsets.data() + 4 * static_cast<size_t>(r)), planes, rowBytes);

    FColorManager.SetSourceOptions(cvSwapBytes);
    FColorManager.SetSourceBitsPerSample(static_cast<uint8_t>(h.ChannelBits));
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetSourceColorModel(model);
    FColorManager.SetTargetColorModel(model == cmRGBA ? cmBGRA : model == cmGray ? cmIndexed : cmBGR);
    if (h.Gamma != 1.0f) {
        FColorManager.SetGammaValues(h.Gamma, 2.2f);
        FColorManager.SetTargetOptions(FColorManager.TargetOptions() | cvApplyGamma);
        FImageProperties.Flags |= ofUseGamma;
    }
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (model == cmGray)
        SetPalette(FColorManager.BuildGrayPalette(false));
    SetSize(width, height);

    TRLADecoder decoder;
    std::vector<uint8_t> decoded(CheckedMul(rowBytes, planes));
    std::vector<uint8_t> words(sampleBytes == 2 ? decoded.size() : 0);
    std::array<const uint8_t*, kMaxPlanes> rows{};
    for (int r = 0; r < height; ++r) {
        const auto packed = RowPlanes(data, LoadU32BE(offsets.data() + 4 * static_cast<size_t>(r)), planes, rowBytes);
        for (size_t p = 0; p < planes; ++p) {
            uint8_t* plane = decoded.data() + p * rowBytes;
            if (decoder.Decode(packed[p], std::span<uint8_t>(plane, rowBytes)).Produced < rowBytes)
                ShortData();
            rows[p] = plane;
            if (sampleBytes == 2) {
                InterleaveBytePlanes(plane, words.data() + p * rowBytes, static_cast<size_t>(width));
                rows[p] = words.data() + p * rowBytes;
            }
        }
        FColorManager.ConvertLine(std::span<const uint8_t* const>(rows.data(), planes),
                                  ScanLine(h.BottomUp() ? height - 1 - r : r), static_cast<size_t>(width));
        RowDone(r);
    }
    EndStage();
}
