#include "SgiReader.h"

#include <array>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TSGIGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "sgi, bw or rgb(a)";
const char* const kShortDataName = "SGI";
constexpr size_t kHeaderSize = 512;
constexpr uint16_t kMagic = 474;
constexpr uint8_t kRunLength = 1;
constexpr int kMaxChannels = 4;
// The longest run one packet makes.
constexpr size_t kMaxRun = 127;

struct TSgiHeader {
    uint16_t Magic = 0;
    uint8_t Storage = 0;
    uint8_t BytesPerChannel = 0;
    uint16_t Dimension = 0;
    uint16_t XSize = 0;
    uint16_t YSize = 0;
    uint16_t ZSize = 0;

    // A one-dimensional image is a single row, and images of fewer than three
    // dimensions have a single channel, whatever the other sizes say.
    int Height() const { return Dimension == 1 ? 1 : YSize; }
    int Channels() const { return Dimension < 3 ? 1 : ZSize; }
};

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kShortDataName));
}

TSgiHeader ReadHeader(std::span<const uint8_t> data)
{
    TBinaryCursor cursor(data);
    TSgiHeader h;
    h.Magic = cursor.U16BE();
    h.Storage = cursor.U8();
    h.BytesPerChannel = cursor.U8();
    h.Dimension = cursor.U16BE();
    h.XSize = cursor.U16BE();
    h.YSize = cursor.U16BE();
    h.ZSize = cursor.U16BE();
    return h;
}

bool IsSupported(const TSgiHeader& h)
{
    return (h.BytesPerChannel == 1 || h.BytesPerChannel == 2) && h.Dimension >= 1 && h.Dimension <= 3 &&
           h.Storage <= kRunLength && h.Channels() >= 1 && h.Channels() <= kMaxChannels;
}

// Where each stored row of each channel lies in the file, row r of channel c
// at index r + c * height. Every entry is checked against the file, so that
// the rows can be read without further checks.
struct TRowTable {
    std::vector<uint32_t> Starts;
    std::vector<uint32_t> Lengths;
};

// Run-length files: a table of row starts and one of row lengths follow the
// header, each height * channels big-endian 32-bit entries. Rows of the
// channels read must lie inside the file and be long enough to make a whole
// row, which bounds the image by the data before anything is allocated.
TRowTable ReadRowTable(std::span<const uint8_t> data, const TSgiHeader& h, int channelsRead)
{
    const size_t entries = CheckedMul(static_cast<size_t>(h.Height()), static_cast<size_t>(h.Channels()));
    TBinaryCursor cursor(data, ShortData);
    cursor.Seek(kHeaderSize);
    TBinaryCursor starts = cursor.Sub(CheckedMul(entries, 4));
    TBinaryCursor lengths = cursor.Sub(CheckedMul(entries, 4));
    TRowTable table;
    const size_t used = static_cast<size_t>(h.Height()) * static_cast<size_t>(channelsRead);
    table.Starts.resize(used);
    table.Lengths.resize(used);
    const size_t packetBytes = 2 * size_t{h.BytesPerChannel};
    for (size_t i = 0; i < used; ++i) {
        const uint32_t start = starts.U32BE(), length = lengths.U32BE();
        if (start > data.size() || length > data.size() - start)
            ShortData();
        if (h.XSize > (length / packetBytes) * kMaxRun)
            ShortData();
        table.Starts[i] = start;
        table.Lengths[i] = length;
    }
    return table;
}

TColorModel ColorModelFor(int channels)
{
    return channels == 3 ? cmRGB : channels == 4 ? cmRGBA : cmIndexed;
}

} // namespace

bool TSGIGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    if (data.size() <= kHeaderSize)
        return false;
    const TSgiHeader h = ReadHeader(data);
    return h.Magic == kMagic && (h.BytesPerChannel == 1 || h.BytesPerChannel == 2) && h.Dimension >= 1 &&
           h.Dimension <= 3;
}

bool TSGIGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || data.size() < kHeaderSize)
        return false;
    const TSgiHeader h = ReadHeader(data);
    if (h.Magic != kMagic)
        return false;
    TImageProperties& p = FImageProperties;
    p.Flags = ofBigEndian;
    p.Width = h.XSize;
    p.Height = h.Height();
    p.BitsPerSample = static_cast<uint8_t>(8 * h.BytesPerChannel);
    p.SamplesPerPixel = static_cast<uint8_t>(h.Channels());
    p.ColorModel = ColorModelFor(h.Channels());
    p.BitsPerPixel = static_cast<uint8_t>(p.BitsPerSample * p.SamplesPerPixel);
    p.Compression = h.Storage == kRunLength ? ckRLE : ckNone;
    p.HasAlpha = h.Channels() == 4;
    p.BottomUp = true;
    return true;
}

void TSGIGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TSgiHeader h = ReadHeader(data);
    if (!IsSupported(h))
        RaiseInvalidFormat(kFormatName);
    const int width = h.XSize, height = h.Height();
    CheckImageSize(width, height, PixelLimit());
    StartStage("Preparing...");

    // Grey images take the first channel; a second one (alpha) is not read.
    const int channels = h.Channels() >= 3 ? h.Channels() : 1;
    const size_t rowBytes = CheckedMul(static_cast<size_t>(width), h.BytesPerChannel);
    const size_t planeBytes = CheckedMul(rowBytes, static_cast<size_t>(height));
    const bool runLength = h.Storage == kRunLength;
    TRowTable table;
    if (runLength)
        table = ReadRowTable(data, h, channels);
    else if (CheckedAdd(kHeaderSize, CheckedMul(planeBytes, static_cast<size_t>(channels))) > data.size())
        ShortData();

    const TColorModel model = ColorModelFor(channels);
    FColorManager.SetSourceOptions(cvSwapBytes);
    FColorManager.SetSourceBitsPerSample(static_cast<uint8_t>(8 * h.BytesPerChannel));
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(channels));
    FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(channels));
    // Grey samples are levels, not indexes: 16-bit ones are scaled down.
    FColorManager.SetSourceColorModel(model == cmIndexed ? cmGray : model);
    FColorManager.SetTargetColorModel(model == cmRGB ? cmBGR : model == cmRGBA ? cmBGRA : cmIndexed);
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (model == cmIndexed)
        SetPalette(FColorManager.BuildGrayPalette(false));
    SetSize(width, height);
    EndStage();
    StartStage("Transfering...");

    std::array<const uint8_t*, kMaxChannels> rows{};
    std::vector<uint8_t> decoded;
    TSGIRLEDecoder decoder(8 * h.BytesPerChannel);
    if (runLength)
        decoded.resize(CheckedMul(rowBytes, static_cast<size_t>(channels)));
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < channels; ++c) {
            if (!runLength) {
                rows[c] = data.data() + kHeaderSize + static_cast<size_t>(c) * planeBytes + static_cast<size_t>(r) * rowBytes;
                continue;
            }
            const size_t entry = static_cast<size_t>(r) + static_cast<size_t>(c) * static_cast<size_t>(height);
            const std::span<uint8_t> target(decoded.data() + static_cast<size_t>(c) * rowBytes, rowBytes);
            if (decoder.Decode(data.subspan(table.Starts[entry], table.Lengths[entry]), target).Produced < rowBytes)
                ShortData();
            rows[c] = target.data();
        }
        FColorManager.ConvertLine(std::span<const uint8_t* const>(rows.data(), static_cast<size_t>(channels)),
                                  ScanLine(height - 1 - r), static_cast<size_t>(width));
        RowDone(r);
    }
    EndStage();
}
