#include "PspReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <zlib.h>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPSPGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "PSP";
constexpr size_t kFileHeaderSize = 36;
constexpr char kSignature[] = "Paint Shop Pro Image File";
constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
constexpr uint16_t kFirstVersion = 3;
constexpr size_t kPaletteEntries = 256;
// Version 3 layers start with a 256-byte name; every version's layer
// information that follows is 115 bytes long, the layer type first.
constexpr size_t kLayerNameSize = 256;
constexpr size_t kLayerInfoSize = 115;
// Channel rows may carry a few bytes of padding beyond their packed pixels.
constexpr size_t kRowPadding = 4;
// The most one byte of packed data can stand for: a two-byte run makes 127
// bytes; zlib's deflate makes at most 1032 bytes from one.
constexpr size_t kRunLengthExpansion = 64;
constexpr size_t kDeflateExpansion = 1032;

enum TPspBlockId : uint16_t {
    pbImageAttributes = 0,
    pbColorPalette = 2,
    pbLayerBank = 3,
    pbLayer = 4,
    pbChannel = 5,
};

enum TPspCompression : uint16_t { pcNone = 0, pcRunLength = 1, pcLZ77 = 2, pcJPEG = 3 };

// Where a channel goes: the composite (index or grey values), red, green,
// blue, and the transparency mask's composite, which is the alpha.
enum TPspChannelSlot : size_t { csComposite = 0, csRed = 1, csGreen = 2, csBlue = 3, csAlpha = 4, csCount = 5 };
constexpr uint16_t kImageBitmap = 0;
constexpr uint16_t kTransparencyMask = 1;

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

[[noreturn]] void InvalidColorFormat()
{
    throw EInvalidGraphic(Format("Invalid color format in %s file.", kFormatName));
}

[[noreturn]] void Unsupported(const std::string& what)
{
    throw EInvalidGraphic(Format("Cannot load image. %s not supported for %s files.", what.c_str(), kFormatName));
}

struct TPspBlock {
    uint16_t Id = 0;
    size_t Body = 0;          // the first byte after the block header
    size_t InitialLength = 0; // version 3: the fixed data at the body's start
    size_t End = 0;
};

// Walks the blocks between two positions. Each block's end is its body plus
// its declared length, so the walk always moves forward, and a block that
// would end beyond its container is damaged data. The walk stops at bytes
// too few for a header or at a header without the block magic.
class TPspBlockWalker {
public:
    TPspBlockWalker(std::span<const uint8_t> data, size_t start, size_t end, uint16_t version)
        : FData(data), FPos(start), FEnd(end), FVersion(version)
    {
    }

    std::optional<TPspBlock> Next()
    {
        const size_t headerSize = FVersion == kFirstVersion ? 14 : 10;
        if (FPos >= FEnd || FEnd - FPos < headerSize || FData[FPos] != '~')
            return std::nullopt;
        TBinaryCursor cursor(FData.subspan(FPos, headerSize), ShortData);
        cursor.Skip(4); // magic
        TPspBlock block;
        block.Id = cursor.U16LE();
        if (FVersion == kFirstVersion)
            block.InitialLength = cursor.U32LE();
        const size_t length = cursor.U32LE();
        block.Body = FPos + headerSize;
        if (length > FEnd - block.Body || block.InitialLength > length)
            ShortData();
        block.End = block.Body + length;
        FPos = block.End;
        return block;
    }

private:
    std::span<const uint8_t> FData;
    size_t FPos;
    size_t FEnd;
    uint16_t FVersion;
};

struct TPspAttributes {
    int32_t Width = 0;
    int32_t Height = 0;
    double Resolution = 0;
    uint8_t ResolutionUnit = 0;
    uint16_t Compression = 0;
    uint16_t BitDepth = 0;
    bool Greyscale = false;
};

bool HasSignature(std::span<const uint8_t> data)
{
    if (data.size() < kFileHeaderSize)
        return false;
    for (size_t i = 0; i < kSignatureLength; ++i)
        if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(kSignature[i])))
            return false;
    return true;
}

uint16_t MajorVersion(std::span<const uint8_t> data)
{
    return LoadU16LE(data.data() + 32);
}

// A cursor over a block's body, reading past which is damaged data.
TBinaryCursor BodyCursor(std::span<const uint8_t> data, const TPspBlock& block)
{
    return TBinaryCursor(data.subspan(block.Body, block.End - block.Body), ShortData);
}

// The fixed data at a block's start (its chunk) have a declared length:
// version 3 gives it in the block header, later versions at the chunk's
// start. Data of a chunk that this reader does not know lie before that
// end. Moves the cursor to the end of the chunk that started at chunkStart,
// or leaves it where it is when the chunk claims less than was read.
void SkipToChunkEnd(TBinaryCursor& cursor, size_t chunkStart, size_t chunkLength)
{
    cursor.Seek(std::max(cursor.Position(), chunkStart + chunkLength));
}

// The general image attributes, the first block of every file; nothing
// when the data do not start with one.
std::optional<TPspAttributes> ReadAttributes(std::span<const uint8_t> data, uint16_t version)
{
    TPspBlockWalker walker(data, kFileHeaderSize, data.size(), version);
    const std::optional<TPspBlock> block = walker.Next();
    if (!block || block->Id != pbImageAttributes)
        return std::nullopt;
    TBinaryCursor cursor = BodyCursor(data, *block);
    if (version > kFirstVersion)
        cursor.Skip(4); // chunk length
    TPspAttributes a;
    a.Width = cursor.I32LE();
    a.Height = cursor.I32LE();
    const uint64_t bits = uint64_t{cursor.U32LE()} | (uint64_t{cursor.U32LE()} << 32);
    a.Resolution = std::bit_cast<double>(bits);
    a.ResolutionUnit = cursor.U8();
    a.Compression = cursor.U16LE();
    a.BitDepth = cursor.U16LE();
    cursor.Skip(2 + 4); // plane count, colour count
    a.Greyscale = cursor.U8() != 0;
    return a;
}

TCompressionKind CompressionKind(uint16_t compression)
{
    switch (compression) {
    case pcNone: return ckNone;
    case pcRunLength: return ckRLE;
    case pcLZ77: return ckDeflate;
    case pcJPEG: return ckJPEG;
    default: return ckUnknown;
    }
}

void RefuseUnreadableCompression(uint16_t compression)
{
    if (compression == pcJPEG)
        Unsupported("JPEG compression");
    if (CompressionKind(compression) == ckUnknown)
        Unsupported(Format("Compression method %d", compression));
}

// The bytes of one channel, row after row, Stride bytes apart.
struct TPspChannel {
    std::span<const uint8_t> Bytes;
    std::unique_ptr<uint8_t[]> Decoded;
    size_t Stride = 0;
};

// What one channel of the layer needs to be read.
struct TChannelShape {
    size_t PackedRow = 0; // bytes of a row's pixels
    size_t Height = 0;
    uint16_t Compression = pcNone;
};

// Whether packed bytes of the compression can make unpacked bytes.
bool CanHold(size_t packed, size_t unpacked, uint16_t compression)
{
    if (compression == pcRunLength)
        return unpacked / kRunLengthExpansion <= packed + 1;
    if (compression == pcLZ77)
        return unpacked / kDeflateExpansion <= packed + 1;
    return packed >= unpacked;
}

// Fills a channel from its packed data. Its size is checked against what
// the image's rows can take before anything is allocated.
void ReadChannelData(TPspChannel& channel, std::span<const uint8_t> packed, size_t size, const TChannelShape& shape)
{
    const size_t most = CheckedMul(shape.PackedRow + kRowPadding, shape.Height);
    if (size > most || size / shape.Height < shape.PackedRow)
        throw EInvalidGraphic(Format("Cannot load image. A channel of %s image data does not fit the image.",
                                     kFormatName));
    if (!CanHold(packed.size(), size, shape.Compression))
        ShortData();
    channel.Stride = size / shape.Height;
    if (shape.Compression == pcNone) {
        channel.Bytes = packed.first(size);
        return;
    }
    channel.Decoded = std::make_unique_for_overwrite<uint8_t[]>(size);
    const std::span<uint8_t> target(channel.Decoded.get(), size);
    if (shape.Compression == pcRunLength) {
        TPSPRLEDecoder decoder;
        if (decoder.Decode(packed, target).Produced < size)
            ShortData();
    } else {
        TLZ77Decoder decoder(Z_FINISH, false);
        decoder.StartDecoding();
        const size_t produced = decoder.Decode(packed, target).Produced;
        decoder.FinishDecoding();
        // A full buffer may stop short of the stream's end (Z_BUF_ERROR);
        // anything else that zlib calls an error is damaged data.
        const int status = decoder.Status();
        if (produced < size || status == Z_NEED_DICT || (status < 0 && status != Z_BUF_ERROR))
            throw EGraphicCompression("LZ77 decompression error.");
    }
    channel.Bytes = target;
}

// The slot a channel fills, or nothing for channels this reader does not use
// (user masks, selections, alpha masks, thumbnails).
std::optional<size_t> SlotOf(uint16_t bitmapType, uint16_t channelType)
{
    if (bitmapType == kImageBitmap && channelType <= csBlue)
        return channelType;
    if (bitmapType == kTransparencyMask && channelType == csComposite)
        return csAlpha;
    return std::nullopt;
}

// A layer of the layer bank: its type and where its channel blocks are.
struct TPspLayer {
    uint8_t Type = 0;
    uint16_t ChannelCount = 0;
    size_t ChannelsStart = 0;
    size_t End = 0;
};

TPspLayer ReadLayer(std::span<const uint8_t> data, const TPspBlock& block, uint16_t version)
{
    TBinaryCursor cursor = BodyCursor(data, block);
    TPspLayer layer;
    layer.End = block.End;
    if (version == kFirstVersion) {
        cursor.Skip(kLayerNameSize);
        layer.Type = cursor.U8();
        cursor.Skip(kLayerInfoSize - 1 + 2); // the rest of the information, the bitmap count
        layer.ChannelCount = cursor.U16LE();
        SkipToChunkEnd(cursor, 0, block.InitialLength);
    } else {
        const size_t infoLength = cursor.U32LE();
        cursor.Skip(cursor.U16LE()); // name
        layer.Type = cursor.U8();
        SkipToChunkEnd(cursor, 0, infoLength);
        const size_t bitmapInfoStart = cursor.Position();
        const size_t bitmapInfoLength = cursor.U32LE();
        cursor.Skip(2); // bitmap count
        layer.ChannelCount = cursor.U16LE();
        SkipToChunkEnd(cursor, bitmapInfoStart, bitmapInfoLength);
    }
    layer.ChannelsStart = block.Body + cursor.Position();
    return layer;
}

// Version 3 files call their ordinary layers type 0 and floating selections
// type 1; later versions call raster layers type 1 (0 is undefined, 2 and
// up are selections, vector and adjustment layers). A version 3 file
// without an ordinary layer gives its first floating selection instead.
bool IsPreferredLayer(uint8_t type, uint16_t version)
{
    return version == kFirstVersion ? type == 0 : type < 2;
}

bool IsFallbackLayer(uint8_t type, uint16_t version)
{
    return version == kFirstVersion && type == 1;
}

std::optional<TPspLayer> ChooseLayer(std::span<const uint8_t> data, const TPspBlock& bank, uint16_t version)
{
    std::optional<TPspLayer> fallback;
    TPspBlockWalker walker(data, bank.Body, bank.End, version);
    while (const std::optional<TPspBlock> block = walker.Next()) {
        if (block->Id != pbLayer)
            continue;
        const TPspLayer layer = ReadLayer(data, *block, version);
        if (IsPreferredLayer(layer.Type, version))
            return layer;
        if (!fallback && IsFallbackLayer(layer.Type, version))
            fallback = layer;
    }
    return fallback;
}

using TPspChannels = std::array<TPspChannel, csCount>;

// Reads the layer's channel blocks that this reader uses.
void ReadChannels(std::span<const uint8_t> data, const TPspLayer& layer, uint16_t version, const TChannelShape& shape,
                  TPspChannels& channels)
{
    TPspBlockWalker walker(data, layer.ChannelsStart, layer.End, version);
    for (unsigned read = 0; read < layer.ChannelCount;) {
        const std::optional<TPspBlock> block = walker.Next();
        if (!block)
            break;
        if (block->Id != pbChannel)
            continue;
        ++read;
        TBinaryCursor cursor = BodyCursor(data, *block);
        const size_t chunkLength = version > kFirstVersion ? cursor.U32LE() : block->InitialLength;
        const size_t packedSize = cursor.U32LE();
        const size_t size = cursor.U32LE();
        const uint16_t bitmapType = cursor.U16LE();
        const uint16_t channelType = cursor.U16LE();
        const std::optional<size_t> slot = SlotOf(bitmapType, channelType);
        if (!slot)
            continue;
        SkipToChunkEnd(cursor, 0, chunkLength);
        // A packed size beyond the block is cut at its end; the channel then
        // comes out short and is refused.
        ReadChannelData(channels[*slot], cursor.Bytes(std::min(packedSize, cursor.Remaining())), size, shape);
    }
}

// The colour palette block: the entry count, then blue, green, red and a
// spare byte per entry. Entries beyond the block or beyond 256 are dropped.
TPalette ReadPalette(const TColorManager& manager, std::span<const uint8_t> data, const TPspBlock& block,
                     uint16_t version)
{
    TBinaryCursor cursor = BodyCursor(data, block);
    const size_t chunkLength = version > kFirstVersion ? cursor.U32LE() : block.InitialLength;
    const size_t declared = cursor.U32LE();
    SkipToChunkEnd(cursor, 0, chunkLength);
    const size_t count = std::min({declared, cursor.Remaining() / 4, kPaletteEntries});
    const std::span<const uint8_t> entries[] = {cursor.Bytes(count * 4)};
    return manager.BuildColorPalette(entries, pdQuadruples, count, true);
}

// Where each row of the bitmap comes from: one plane per sample, each
// advancing by its channel's stride.
struct TRowSources {
    std::array<const uint8_t*, 4> Rows{};
    std::array<size_t, 4> Strides{};
    size_t Count = 0;

    void Add(const uint8_t* first, size_t stride)
    {
        Rows[Count] = first;
        Strides[Count++] = stride;
    }
    void Advance()
    {
        for (size_t k = 0; k < Count; ++k)
            Rows[k] += Strides[k];
    }
};

// The channels the image needs, in the colour manager's plane order; a
// missing alpha is opaque (a row of 255 that does not advance).
TRowSources SourcesFor(const TPspChannels& channels, bool colour, bool alpha, const std::vector<uint8_t>& opaque)
{
    TRowSources sources;
    const auto add = [&](size_t slot) {
        if (channels[slot].Bytes.empty())
            InvalidColorFormat();
        sources.Add(channels[slot].Bytes.data(), channels[slot].Stride);
    };
    if (!colour) {
        add(csComposite);
        return sources;
    }
    add(csRed);
    add(csGreen);
    add(csBlue);
    if (alpha) {
        if (channels[csAlpha].Bytes.empty())
            sources.Add(opaque.data(), 0);
        else
            add(csAlpha);
    }
    return sources;
}

// Samples as the file stores them into bitmap rows: colour planes into
// BGR (BGRA when a fourth channel is read), indexes and grey as they are.
void ConfigureColorManager(TColorManager& manager, const TImageProperties& p, bool alpha)
{
    const bool colour = p.ColorModel == cmRGB;
    const uint8_t samples = alpha ? 4 : p.SamplesPerPixel;
    manager.SetSourceOptions(0);
    manager.SetSourceBitsPerSample(p.BitsPerSample);
    manager.SetTargetBitsPerSample(p.BitsPerSample);
    manager.SetSourceSamplesPerPixel(samples);
    manager.SetTargetSamplesPerPixel(samples);
    manager.SetSourceColorModel(alpha ? cmRGBA : p.ColorModel);
    manager.SetTargetColorModel(alpha ? cmBGRA : colour ? cmBGR : p.ColorModel);
}

// What the blocks up to the chosen layer give: the palette of an indexed or
// grey image (a grey ramp until a palette block says otherwise) and the layer.
struct TPspContents {
    TPalette Palette;
    std::optional<TPspLayer> Layer;
};

TPspContents ReadContents(const TColorManager& manager, std::span<const uint8_t> data, uint16_t version,
                          bool paletted)
{
    TPspContents contents;
    if (paletted)
        contents.Palette = manager.BuildGrayPalette(false);
    TPspBlockWalker walker(data, kFileHeaderSize, data.size(), version);
    walker.Next(); // the general attributes
    while (!contents.Layer) {
        const std::optional<TPspBlock> block = walker.Next();
        if (!block)
            break;
        if (block->Id == pbColorPalette && paletted)
            contents.Palette = ReadPalette(manager, data, *block, version);
        else if (block->Id == pbLayerBank)
            contents.Layer = ChooseLayer(data, *block, version);
    }
    return contents;
}

} // namespace

bool TPSPGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    return data.size() > kFileHeaderSize && HasSignature(data) && MajorVersion(data) >= kFirstVersion;
}

bool TPSPGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || !HasSignature(data) ||
        MajorVersion(data) < kFirstVersion)
        return false;
    const uint16_t version = MajorVersion(data);
    const std::optional<TPspAttributes> a = ReadAttributes(data, version);
    if (!a)
        return false;
    TImageProperties& p = FImageProperties;
    p.Version = version;
    p.Width = a->Width;
    p.Height = a->Height;
    if (a->BitDepth == 24) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        p.ColorModel = cmRGB;
    } else {
        p.BitsPerSample = static_cast<uint8_t>(std::min<uint16_t>(a->BitDepth, 255));
        p.SamplesPerPixel = 1;
        p.ColorModel = a->Greyscale ? cmGray : cmIndexed;
    }
    p.BitsPerPixel = static_cast<uint8_t>(std::min(255, p.BitsPerSample * p.SamplesPerPixel));
    p.Compression = CompressionKind(a->Compression);
    // Unit 2 is per centimetre. A resolution no float can hold reads as none.
    const double dpi = a->ResolutionUnit == 2 ? a->Resolution * 2.54 : a->Resolution;
    const bool representable = std::isfinite(dpi) && std::fabs(dpi) <= std::numeric_limits<float>::max();
    p.XResolution = p.YResolution = representable ? static_cast<float>(dpi) : 0.0f;
    return true;
}

void TPSPGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const uint16_t version = MajorVersion(data);
    const TPspAttributes attributes = *ReadAttributes(data, version);
    const TImageProperties& p = FImageProperties;
    StartStage("Preparing...");

    const uint16_t depth = attributes.BitDepth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        InvalidColorFormat();
    CheckImageSize(p.Width, p.Height, PixelLimit());
    RefuseUnreadableCompression(attributes.Compression);
    const bool colour = p.ColorModel == cmRGB;
    const TChannelShape shape{CheckedRowBytes(p.Width, colour ? 8 : depth), static_cast<size_t>(p.Height),
                              attributes.Compression};
    // Data that cannot fill one channel fail before the image is allocated.
    if (!CanHold(data.size() - kFileHeaderSize, CheckedMul(shape.PackedRow, shape.Height), shape.Compression))
        ShortData();

    ConfigureColorManager(FColorManager, p, false);
    EndStage();

    const TPspContents contents = ReadContents(FColorManager, data, version, !colour);
    const std::optional<TPspLayer>& layer = contents.Layer;
    TPspChannels channels;
    TRowSources sources;
    std::vector<uint8_t> opaque;
    const bool alpha = colour && layer && layer->ChannelCount > 3;
    if (layer) {
        StartStage("Loading data...");
        ReadChannels(data, *layer, version, shape, channels);
        if (alpha)
            opaque.assign(static_cast<size_t>(p.Width), 255);
        sources = SourcesFor(channels, colour, alpha, opaque);
        EndStage();
    }
    if (alpha) {
        FImageProperties.HasAlpha = !channels[csAlpha].Bytes.empty();
        ConfigureColorManager(FColorManager, p, true);
    }
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (!colour)
        SetPalette(contents.Palette);
    SetSize(p.Width, p.Height);

    StartStage("Transfering...");
    for (int r = 0; r < p.Height && sources.Count > 0; ++r) {
        if (colour)
            FColorManager.ConvertLine(std::span<const uint8_t* const>(sources.Rows.data(), sources.Count), ScanLine(r),
                                      static_cast<size_t>(p.Width));
        else
            FColorManager.ConvertLine(sources.Rows[0], ScanLine(r), static_cast<size_t>(p.Width));
        sources.Advance();
        RowDone(r);
    }
    EndStage();
}
