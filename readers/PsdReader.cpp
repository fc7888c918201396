#include "PsdReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "BinaryCursor.h"
#include "Decoders.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TOrvoGraphic, TBitmap)
RASTIVA_DEFINE_GRAPHIC_CLASS(TOrvoPSDGraphic, TOrvoGraphic)

namespace {

const char* const kFormatName = "PSD or PDD";
constexpr size_t kProbeSize = 27;
// The most a PackBits byte can stand for: a two-byte repeat packet makes 128.
constexpr size_t kPackBitsMaxExpansion = 64;
constexpr size_t kPaletteEntries = 256;

enum TPsdColorMode : uint16_t {
    pmBitmap = 0,
    pmGrayscale = 1,
    pmIndexed = 2,
    pmRGB = 3,
    pmCMYK = 4,
    pmMultichannel = 7,
    pmDuotone = 8,
    pmLab = 9,
};

enum TPsdCompression : uint16_t { pcRaw = 0, pcPackBits = 1, pcZip = 2, pcZipPredicted = 3 };

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

[[noreturn]] void InvalidFormat()
{
    throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected %s image format.", kFormatName));
}

[[noreturn]] void InvalidColorFormat()
{
    throw EInvalidGraphic(Format("Invalid color format in %s file.", kFormatName));
}

struct TPsdHeader {
    uint16_t Version = 0;
    uint16_t Channels = 0;
    uint32_t Height = 0;
    uint32_t Width = 0;
    uint16_t Depth = 0;
    uint16_t Mode = 0;
};

// Where the sections of a file lie, and what the image data needs of them.
struct TPsdLayout {
    TPsdHeader Header;
    std::span<const uint8_t> ColorModeData;
    // A negative layer count says that the first channel after the colour
    // channels is the transparency of the merged image; otherwise extra
    // channels are saved selections or spot colours.
    bool MergedTransparency = false;
    uint16_t Compression = pcRaw;
    std::span<const uint8_t> ImageData; // from just after the compression field
};

bool HasSignature(std::span<const uint8_t> data)
{
    return data.size() >= 4 && std::memcmp(data.data(), "8BPS", 4) == 0;
}

TPsdHeader ReadHeader(TBinaryCursor& cursor)
{
    TPsdHeader h;
    cursor.Skip(4); // signature
    h.Version = cursor.U16BE();
    cursor.Skip(6); // reserved
    h.Channels = cursor.U16BE();
    h.Height = cursor.U32BE();
    h.Width = cursor.U32BE();
    h.Depth = cursor.U16BE();
    h.Mode = cursor.U16BE();
    return h;
}

// The layer and mask section starts with the layer information: its length,
// then the layer count.
bool HasMergedTransparency(std::span<const uint8_t> layerAndMask)
{
    TBinaryCursor cursor(layerAndMask);
    if (cursor.Remaining() < 6 || cursor.U32BE() < 2)
        return false;
    return static_cast<int16_t>(cursor.U16BE()) < 0;
}

// Nothing when the data do not start with the signature. Large documents
// (version 2) store their section lengths in 8 bytes and are refused here.
std::optional<TPsdLayout> ParseLayout(std::span<const uint8_t> data)
{
    if (!HasSignature(data))
        return std::nullopt;
    TBinaryCursor cursor(data, ShortData);
    TPsdLayout layout;
    layout.Header = ReadHeader(cursor);
    if (layout.Header.Version == 2)
        throw EInvalidGraphic("Cannot load image. Photoshop large document files (PSB) are not supported.");
    if (layout.Header.Version != 1)
        InvalidFormat();
    layout.ColorModeData = cursor.Bytes(cursor.U32BE());
    cursor.Skip(cursor.U32BE()); // image resources
    layout.MergedTransparency = HasMergedTransparency(cursor.Bytes(cursor.U32BE()));
    layout.Compression = cursor.U16BE();
    layout.ImageData = data.subspan(cursor.Position());
    return layout;
}

bool UsesAlpha(const TPsdLayout& layout)
{
    const TPsdHeader& h = layout.Header;
    return (h.Mode == pmRGB || h.Mode == pmMultichannel) && h.Channels >= 4 && layout.MergedTransparency;
}

TColorModel ColorModelFor(const TPsdLayout& layout)
{
    switch (layout.Header.Mode) {
    case pmBitmap:
    case pmGrayscale:
    case pmDuotone:
        return cmGray;
    case pmIndexed:
        return cmIndexed;
    case pmRGB:
    case pmMultichannel:
        return UsesAlpha(layout) ? cmRGBA : cmRGB;
    case pmCMYK:
        return cmCMYK;
    case pmLab:
        return cmCIELab;
    default:
        return cmUnknown;
    }
}

TCompressionKind CompressionFor(uint16_t compression)
{
    switch (compression) {
    case pcRaw: return ckNone;
    case pcPackBits: return ckPackBits;
    case pcZip:
    case pcZipPredicted: return ckDeflate;
    default: return ckUnknown;
    }
}

// What a stored plane row needs before the colour manager takes it. The
// manager's CMYK and Lab routines read 16-bit samples in the machine's order,
// and Photoshop stores CMYK as the complement of the ink.
enum class TRowFix { rfNone, rfInvert, rfSwap, rfInvertSwap };

// How a colour model is read: its planes and the colour manager's settings.
struct TPsdPlan {
    TColorModel Source = cmUnknown;
    TColorModel Target = cmUnknown;
    unsigned Planes = 1;
    unsigned TargetSamples = 1;
    TColorOptions SourceOptions = 0;
    TRowFix Fix = TRowFix::rfNone;
};

TPsdPlan PlanFor(TColorModel model, unsigned depth)
{
    const bool wide = depth == 16;
    const TColorOptions swap = wide ? cvSwapBytes : 0;
    switch (model) {
    case cmRGB:
        return {model, cmBGR, 3, 3, swap, TRowFix::rfNone};
    case cmRGBA:
        return {model, cmBGRA, 4, 4, swap, TRowFix::rfNone};
    case cmCMYK:
        return {model, cmBGR, 4, 3, 0, wide ? TRowFix::rfInvertSwap : TRowFix::rfInvert};
    case cmCIELab:
        return {model, cmBGR, 3, 3, cvLabScaledL | cvLabUnsignedAB, wide ? TRowFix::rfSwap : TRowFix::rfNone};
    default: // grey and indexed: the first channel, into an 8- or 1-bit bitmap
        return {model, model, 1, 1, swap, TRowFix::rfNone};
    }
}

// Bitmap images have 1 bit per pixel, indexed ones 8 bits, the others 8 or 16.
bool DepthFitsMode(uint16_t mode, uint16_t depth)
{
    if (mode == pmBitmap)
        return depth == 1;
    if (mode == pmIndexed)
        return depth == 8;
    return depth == 8 || depth == 16;
}

// The plan for the file, after refusing what it cannot read.
TPsdPlan CheckedPlan(const TPsdLayout& layout)
{
    const TPsdHeader& h = layout.Header;
    const TColorModel model = ColorModelFor(layout);
    if (model == cmUnknown)
        throw EColorConversionError("Color conversion failed. Could not find a proper method.");
    if (!DepthFitsMode(h.Mode, h.Depth))
        throw EInvalidGraphic(Format("Cannot load image. %d bits per channel in color mode %d are not supported in %s files.",
                                     h.Depth, h.Mode, kFormatName));
    const TPsdPlan plan = PlanFor(model, h.Depth);
    if (h.Channels < plan.Planes)
        InvalidColorFormat();
    if (layout.Compression != pcRaw && layout.Compression != pcPackBits)
        throw EInvalidGraphic(Format("Cannot load image. Compression method %d of %s image data is not supported.",
                                     layout.Compression, kFormatName));
    return plan;
}

// The palette of an indexed image: the red, green and blue planes of the
// colour mode data, 256 entries each; a shorter block has shorter planes and
// the entries it lacks are black.
TPalette IndexedPalette(const TColorManager& manager, std::span<const uint8_t> colorModeData)
{
    const size_t plane = std::min(colorModeData.size() / 3, kPaletteEntries);
    const std::array<std::span<const uint8_t>, 3> planes = {
        colorModeData.subspan(0, plane), colorModeData.subspan(plane, plane), colorModeData.subspan(2 * plane, plane)};
    return manager.BuildColorPalette(planes, pdPlanes8, kPaletteEntries, false);
}

// The rows of the first planes of the image data, one row of each plane per
// call, top row first. Raw planes are read where they lie; PackBits rows are
// decoded into a row buffer per plane. Data that cannot fill the planes are
// refused when it is made, before the caller allocates the image.
class TPsdPlaneRows {
public:
    TPsdPlaneRows(const TPsdLayout& layout, unsigned planes, size_t rowBytes)
        : FData(layout.ImageData), FPlanes(planes), FRowBytes(rowBytes), FHeight(layout.Header.Height),
          FPackBits(layout.Compression == pcPackBits)
    {
        const size_t planeBytes = CheckedMul(rowBytes, FHeight);
        const size_t neededBytes = CheckedMul(planeBytes, planes);
        if (FPackBits)
            StartPackBits(layout.Header.Channels, neededBytes);
        else if (FData.size() < neededBytes)
            ShortData();
        for (unsigned k = 0; k < planes; ++k)
            FRows[k] = FPackBits ? FBuffer.data() + k * rowBytes : FData.data() + k * planeBytes;
    }

    std::span<const uint8_t* const> Next()
    {
        if (FPackBits && FRow < FHeight)
            DecodeRow();
        else if (FRow > 0)
            for (unsigned k = 0; k < FPlanes; ++k)
                FRows[k] += FRowBytes;
        ++FRow;
        return {FRows.data(), FPlanes};
    }

private:
    // The table of packed row lengths holds every channel's rows, each
    // channel's one after another; the packed rows follow it in that order.
    void StartPackBits(uint16_t channels, size_t neededBytes)
    {
        const size_t tableBytes = CheckedMul(CheckedMul(channels, FHeight), 2);
        if (FData.size() < tableBytes)
            ShortData();
        FCounts = FData.data();
        size_t offset = tableBytes;
        for (unsigned k = 0; k < FPlanes; ++k) {
            FOffsets[k] = offset;
            for (size_t r = 0; r < FHeight; ++r)
                offset += PackedLength(k, r);
        }
        const size_t packedBytes = offset - tableBytes;
        if (offset > FData.size() || CheckedMul(packedBytes, kPackBitsMaxExpansion) < neededBytes)
            ShortData();
        FBuffer.resize(CheckedMul(FRowBytes, FPlanes));
    }

    size_t PackedLength(unsigned plane, size_t row) const
    {
        return LoadU16BE(FCounts + 2 * (plane * FHeight + row));
    }

    // A row that unpacks short keeps zeros for the rest.
    void DecodeRow()
    {
        for (unsigned k = 0; k < FPlanes; ++k) {
            const size_t packed = PackedLength(k, FRow);
            const std::span<uint8_t> row(FBuffer.data() + k * FRowBytes, FRowBytes);
            const TDecodeResult result = FDecoder.Decode(FData.subspan(FOffsets[k], packed), row);
            std::fill(row.begin() + static_cast<ptrdiff_t>(result.Produced), row.end(), uint8_t{0});
            FOffsets[k] += packed;
        }
    }

    std::span<const uint8_t> FData;
    unsigned FPlanes;
    size_t FRowBytes;
    size_t FHeight;
    bool FPackBits;
    size_t FRow = 0;
    std::array<const uint8_t*, 4> FRows{};
    const uint8_t* FCounts = nullptr;
    std::array<size_t, 4> FOffsets{};
    std::vector<uint8_t> FBuffer;
    TPackbitsRLEDecoder FDecoder;
};

void FixRow(const uint8_t* in, uint8_t* out, size_t bytes, TRowFix fix)
{
    switch (fix) {
    case TRowFix::rfNone:
        std::memcpy(out, in, bytes);
        break;
    case TRowFix::rfInvert:
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(~in[i]);
        break;
    case TRowFix::rfSwap:
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
        break;
    case TRowFix::rfInvertSwap:
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            out[i] = static_cast<uint8_t>(~in[i + 1]);
            out[i + 1] = static_cast<uint8_t>(~in[i]);
        }
        break;
    }
}

// Rows handed on as they are, or fixed into a buffer of their own.
class TRowFixer {
public:
    TRowFixer(TRowFix fix, unsigned planes, size_t rowBytes) : FFix(fix), FRowBytes(rowBytes)
    {
        if (fix != TRowFix::rfNone)
            FBuffer.resize(CheckedMul(rowBytes, planes));
    }

    std::span<const uint8_t* const> Apply(std::span<const uint8_t* const> rows)
    {
        if (FFix == TRowFix::rfNone)
            return rows;
        for (size_t k = 0; k < rows.size(); ++k) {
            uint8_t* fixed = FBuffer.data() + k * FRowBytes;
            FixRow(rows[k], fixed, FRowBytes, FFix);
            FRows[k] = fixed;
        }
        return {FRows.data(), rows.size()};
    }

private:
    TRowFix FFix;
    size_t FRowBytes;
    std::vector<uint8_t> FBuffer;
    std::array<const uint8_t*, 4> FRows{};
};

} // namespace

// ---------------------------------------------------------------- TOrvoGraphic

bool TOrvoGraphic::ProbeStream(TStream&)
{
    return false;
}

bool TOrvoGraphic::ReadPropertiesFromStream(TStream&, int)
{
    FImageProperties = TImageProperties{};
    FChannelCount = 0;
    return false;
}

void TOrvoGraphic::Assign(const TGraphic& source)
{
    if (const auto* orvo = dynamic_cast<const TOrvoGraphic*>(&source)) {
        FImageProperties = orvo->FImageProperties;
        FChannelCount = orvo->FChannelCount;
    }
    TBitmap::Assign(source);
}

void TOrvoGraphic::StartStage(const char* message)
{
    FProgressRect = Rect(0, 0, Width(), 1);
    Progress(TProgressStage::psStarting, 0, false, FProgressRect, message);
}

void TOrvoGraphic::RowDone(int row)
{
    const int height = std::max(Height(), 1);
    Progress(TProgressStage::psRunning, static_cast<int>(int64_t{row} * 100 / height), true, FProgressRect, "");
    FProgressRect = Rect(FProgressRect.Left, FProgressRect.Top + 1, FProgressRect.Right, FProgressRect.Bottom + 1);
}

void TOrvoGraphic::EndStage()
{
    Progress(TProgressStage::psEnding, 100, true, FProgressRect, "");
}

// ---------------------------------------------------------------- TOrvoPSDGraphic

bool TOrvoPSDGraphic::ProbeStream(TStream& stream)
{
    const int64_t position = stream.Position();
    std::array<uint8_t, kProbeSize> head{};
    const bool complete = stream.Read(head.data(), kProbeSize) == static_cast<int64_t>(kProbeSize);
    stream.SetPosition(position);
    if (!complete)
        return false;
    const bool signature = std::equal(head.begin(), head.begin() + 4, "8BPS", [](uint8_t a, char b) {
        return std::toupper(a) == b;
    });
    return signature && LoadU16BE(head.data() + 4) == 1;
}

bool TOrvoPSDGraphic::ReadPropertiesFromStream(TStream& stream, int imageIndex)
{
    TOrvoGraphic::ReadPropertiesFromStream(stream, imageIndex);
    const int64_t position = stream.Position();
    bool result = false;
    try {
        const TStreamBlock data(stream);
        result = ReadProperties(data.Bytes());
    } catch (...) {
        stream.SetPosition(position);
        throw;
    }
    stream.SetPosition(position);
    return result;
}

bool TOrvoPSDGraphic::ReadProperties(std::span<const uint8_t> data)
{
    const std::optional<TPsdLayout> layout = ParseLayout(data);
    if (!layout)
        return false;
    const TPsdHeader& h = layout->Header;
    TImageProperties& p = FImageProperties;
    p = TImageProperties{};
    p.Version = h.Version;
    p.Flags = ofBigEndian | (h.Mode == pmBitmap ? ofMinIsWhite : 0);
    p.Width = static_cast<int32_t>(h.Width);
    p.Height = static_cast<int32_t>(h.Height);
    p.ColorModel = ColorModelFor(*layout);
    p.BitsPerSample = static_cast<uint8_t>(h.Depth);
    p.SamplesPerPixel = static_cast<uint8_t>(std::min<uint16_t>(h.Channels, 4));
    p.BitsPerPixel = static_cast<uint8_t>(p.SamplesPerPixel * p.BitsPerSample);
    p.Compression = CompressionFor(layout->Compression);
    p.HasAlpha = UsesAlpha(*layout);
    FChannelCount = h.Channels;
    return true;
}

void TOrvoPSDGraphic::LoadFromStream(TStream& stream)
{
    const TStreamBlock data(stream);
    LoadMemory(data.Bytes());
}

void TOrvoPSDGraphic::LoadMemory(std::span<const uint8_t> data)
{
    Clear();
    FImageProperties = TImageProperties{};
    FChannelCount = 0;
    if (!ReadProperties(data))
        InvalidFormat();
    const TPsdLayout layout = *ParseLayout(data);
    const TPsdHeader& h = layout.Header;
    StartStage("Preparing...");
    try {
        const TPsdPlan plan = CheckedPlan(layout);
        CheckImageSize(h.Width, h.Height, PixelLimit());
        const size_t rowBytes = CheckedRowBytes(h.Width, h.Depth);
        TPsdPlaneRows rows(layout, plan.Planes, rowBytes);

        FColorManager.SetSourceOptions(plan.SourceOptions);
        FColorManager.SetSourceBitsPerSample(static_cast<uint8_t>(h.Depth));
        FColorManager.SetTargetBitsPerSample(h.Depth == 16 ? 8 : static_cast<uint8_t>(h.Depth));
        FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(plan.Planes));
        FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(plan.TargetSamples));
        FColorManager.SetSourceColorModel(plan.Source);
        FColorManager.SetTargetColorModel(plan.Target);
        SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
        if (plan.Source == cmIndexed)
            SetPalette(IndexedPalette(FColorManager, layout.ColorModeData));
        else if (plan.Source == cmGray)
            SetPalette(FColorManager.BuildGrayPalette((FImageProperties.Flags & ofMinIsWhite) != 0));
        SetSize(static_cast<int>(h.Width), static_cast<int>(h.Height));
        EndStage();

        StartStage("Transfering...");
        TRowFixer fixer(plan.Fix, plan.Planes, rowBytes);
        for (int r = 0; r < Height(); ++r) {
            FColorManager.ConvertLine(fixer.Apply(rows.Next()), ScanLine(r), h.Width);
            RowDone(r);
        }
    } catch (...) {
        EndStage();
        throw;
    }
    EndStage();
}
