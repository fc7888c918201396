/*
 * Reads, checks and writes the chunks of a PNG file. The base chunk reads the body, checks its CRC
 * and keeps the raw bytes; each derived class then decodes its fields from those bytes, and on
 * write rebuilds the body before writing it. The header chunk validates the dimensions and
 * allocates the image. gAMA fills the owner's gamma and inverse gamma tables, and PLTE passes its
 * colours through them, so gAMA has to be read before PLTE for the correction to apply. A registry
 * maps four-character types to classes, which are used to create a chunk by type or to create one
 * of the same class as another.
 */
#include "PngChunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <zlib.h>

#include "ImageLimits.h"
#include "PngCodec.h"
#include "PngCrc.h"
#include "PngErrors.h"
#include "Stream.h"

TChunkName ChunkName(const char* text)
{
    // Reads exactly four characters, so text must hold at least four. "IHDR" becomes
    // {'I','H','D','R'}, with no terminator kept.
    return {text[0], text[1], text[2], text[3]};
}

void PutU32BE(uint8_t* p, uint32_t value)
{
    // Big-endian, as PNG stores integers: 13 is written as 00 00 00 0D.
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// ---- TChunk ----

TChunk::TChunk(TPNGPicture& owner) : FOwner(owner) {}

void TChunk::ResizeBody(uint32_t size)
{
    // One spare zero byte beyond size, so Body() points at real storage even for an empty body.
    // FBodySize holds the logical length.
    FBody.assign(static_cast<size_t>(size) + 1, 0);
    FBodySize = size;
}

void TChunk::SetBody(const uint8_t* data, uint32_t size)
{
    ResizeBody(size);
    // Skipped for an empty body, where data may not point at anything.
    if (size != 0)
        std::memcpy(FBody.data(), data, size);
}

void TChunk::CopyFrom(const TChunk& source)
{
    FName = source.FName;
    SetBody(source.Body(), source.BodySize());
}

bool TChunk::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    // The name is set before any check, so a refused chunk still carries its type.
    FName = type;
    // Refused before allocating: a forged length must not reserve gigabytes.
    if (static_cast<int64_t>(length) + 4 > stream.Remaining())
        throw EPngUnexpectedEnd(pngmsg::UnexpectedEnd);
    // The check above adds 4 for the CRC that follows the body. It widens length to 64 bits so
    // that 0xFFFFFFFF + 4 cannot wrap.
    ResizeBody(length);
    stream.ReadBuffer(FBody.data(), length);
    uint8_t crcBytes[4];
    stream.ReadBuffer(crcBytes, 4);
    // The CRC covers the type and the body but not the length field.
    uint32_t crc = PngCrcUpdate(PngCrcStart(), type.data(), 4);
    crc = PngCrcFinish(PngCrcUpdate(crc, FBody.data(), length));
    if (crc != LoadU32BE(crcBytes))
        throw EPngInvalidCRC(pngmsg::InvalidCRC);
    return true;
}

bool TChunk::WriteTo(TStream& stream)
{
    WriteChunkData(stream, FName, FBody.data(), FBodySize);
    return true;
}

void TChunk::WriteChunkData(TStream& stream, const TChunkName& type, const uint8_t* data, uint32_t size)
{
    uint8_t head[8];
    // The length field counts only the body, so a chunk takes 12 + size bytes in all.
    PutU32BE(head, size);
    std::memcpy(head + 4, type.data(), 4);
    uint32_t crc = PngCrcUpdate(PngCrcStart(), type.data(), 4);
    crc = PngCrcFinish(PngCrcUpdate(crc, data, size));
    uint8_t tail[4];
    PutU32BE(tail, crc);
    stream.WriteBuffer(head, 8);
    if (size != 0)
        stream.WriteBuffer(data, size);
    stream.WriteBuffer(tail, 4);
}

// ---- TChunkIHDR ----

namespace {

bool ValidColorTypeAndDepth(uint8_t colorType, uint8_t bitDepth)
{
    // Colour type 0 is grey, 3 is palette, 2 is RGB, 4 is grey with alpha and 6 is RGBA. Palette
    // stops at 8 bits, and the three colour types stop short of depths below 8.
    switch (colorType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

int DibBitsPerPixel(uint8_t colorType, uint8_t bitDepth)
{
    // Types 2 and 6 become 24-bit BGR. Depth 2 widens to 4, because the layout holds only 1-, 4-
    // or 8-bit indices, and 16-bit samples are held at 8. For example, grey-alpha at 16 bits gives
    // 8 bits per pixel, with alpha kept in AlphaPlane.
    if (colorType == 2 || colorType == 6)
        return 24;
    if (bitDepth == 2)
        return 4;
    if (bitDepth == 16)
        return 8;
    return bitDepth;
}

// Deflate packs at most 1032 bytes into one. A file whose remaining bytes
// could not hold the image's rows even at that rate is refused before the
// image is allocated: a header of a few bytes must not cost gigabytes.
void RefuseImpossibleData(TStream& stream, uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth)
{
    constexpr uint64_t kMostDeflateRatio = 1032;
    // The +1 is each row's filter byte. For 1000x1000 RGB at 8 bits, rawBytes is 1000 x 3001 =
    // 3,001,000, so at least 2,908 bytes must remain, since 2,907 x 1032 falls short.
    const uint64_t rawBytes = static_cast<uint64_t>(height) * (PngRowBytes(colorType, bitDepth, width) + 1);
    const int64_t remaining = stream.Remaining();
    // A negative Remaining means the stream length is unknown, and then the check is skipped.
    if (remaining >= 0 && static_cast<uint64_t>(remaining) * kMostDeflateRatio < rawBytes)
        throw EPNGMissingMultipleIDAT(pngmsg::MissingMultipleIDAT);
}

} // namespace

TChunkIHDR::TChunkIHDR(TPNGPicture& owner) : TChunk(owner) {}

void TChunkIHDR::AllocateImage()
{
    // A header read from a file was checked against the load's limit in
    // ReadFrom; here, as for an image made from a picture, only what the
    // program can address counts.
    CheckImageSize(Width, Height, kMaxImagePixels);
    // Starts from an empty image, so the colour table and the planes do not keep an earlier
    // image's contents.
    Image = TPngImage{};
    Image.BitsPerPixel = DibBitsPerPixel(ColorType, BitDepth);
    // Rows are padded to 4 bytes: a width of 10 at 4 bits needs 5 bytes and gets a stride of 8.
    Image.Stride = CheckedRowBytes(Width, Image.BitsPerPixel, 4);
    Image.Bits.assign(CheckedMul(Image.Stride, Height), 0);
    if (HasAlphaPlane())
        Image.AlphaPlane.assign(CheckedMul(Width, Height), 0);
}

void TChunkIHDR::CopyFrom(const TChunk& source)
{
    // A source of another class is refused before any field changes.
    const auto* header = dynamic_cast<const TChunkIHDR*>(&source);
    if (header == nullptr)
        throw EPngError(pngmsg::IncompatibleChunks);
    TChunk::CopyFrom(source);
    Width = header->Width;
    Height = header->Height;
    BitDepth = header->BitDepth;
    ColorType = header->ColorType;
    CompressionMethod = header->CompressionMethod;
    FilterMethod = header->FilterMethod;
    InterlaceMethod = header->InterlaceMethod;
    Image = header->Image;
}

bool TChunkIHDR::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    // The 13 bytes are width, height, depth, colour type, compression, filter and interlace. A
    // longer body is accepted, and the bytes past 13 are ignored.
    if (BodySize() < 13)
        throw EPngInvalidIHDR(pngmsg::InvalidIHDR);
    const uint8_t* b = Body();
    const uint32_t width = LoadU32BE(b);
    const uint32_t height = LoadU32BE(b + 4);
    // An empty image or a type/depth pair outside the standard has no row
    // layout the decoder could follow.
    if (width == 0 || height == 0 || !ValidColorTypeAndDepth(b[9], b[8]))
        throw EPngInvalidIHDR(pngmsg::InvalidIHDR);
    // Refused regardless of the pixel limit.
    if (width > 65535 || height > 65535)
        throw EPNGSizeExceeds(pngmsg::SizeExceeds);
    if (b[10] != 0)
        throw EPNGUnknownCompression(pngmsg::UnknownCompression);
    if (b[12] > 1)
        throw EPNGUnknownInterlace(pngmsg::UnknownInterlace);
    // Checked against the load's pixel limit before the data-size check and before anything is
    // allocated.
    CheckImageSize(width, height, OwnerImage().PixelLimit());
    RefuseImpossibleData(stream, width, height, b[9], b[8]);
    // The fields change only once they are known to be sound, so a refused
    // header never describes an image that was not allocated.
    Width = width;
    Height = height;
    BitDepth = b[8];
    ColorType = b[9];
    CompressionMethod = b[10];
    FilterMethod = b[11];
    InterlaceMethod = b[12];
    // The owner keeps the interlace method, and WriteTo writes it from there.
    OwnerImage().SetInterlaceMethod(InterlaceMethod);
    AllocateImage();
    return true;
}

bool TChunkIHDR::WriteTo(TStream& stream)
{
    // The image of a 2-bit file is held at 4 bits, and written so.
    if (BitDepth == 2)
        BitDepth = 4;
    uint8_t body[13];
    PutU32BE(body, Width);
    PutU32BE(body + 4, Height);
    body[8] = BitDepth;
    body[9] = ColorType;
    body[10] = CompressionMethod;
    body[11] = FilterMethod;
    // Taken from the owner rather than the field, so the picture's current setting is what gets
    // written.
    body[12] = OwnerImage().InterlaceMethod();
    // The stored body is kept in step with what is written.
    SetBody(body, 13);
    WriteChunkData(stream, ChunkName("IHDR"), body, 13);
    return true;
}

// ---- TChunkPLTE ----

void TChunkPLTE::CopyFrom(const TChunk& source)
{
    const auto* plte = dynamic_cast<const TChunkPLTE*>(&source);
    if (plte == nullptr)
        throw EPngError(pngmsg::IncompatibleChunks);
    TChunk::CopyFrom(source);
    Count = plte->Count;
}

bool TChunkPLTE::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    // 768 is 256 entries of 3 bytes, and the length must hold whole entries.
    if (length % 3 != 0 || length > 768)
        throw EPNGInvalidPalette(pngmsg::InvalidPalette);
    Count = static_cast<int>(length / 3);
    TPNGPicture& owner = OwnerImage();
    // The colours go into the header's colour table through the gamma table, so IHDR must already
    // have been read.
    auto& table = owner.HeaderChunk().Image.ColorTable;
    const auto& gamma = owner.GammaTable();
    for (int i = 0; i < Count; ++i) {
        table[i].Red = gamma[Body()[i * 3]];
        table[i].Green = gamma[Body()[i * 3 + 1]];
        table[i].Blue = gamma[Body()[i * 3 + 2]];
    }
    return true;
}

bool TChunkPLTE::WriteTo(TStream& stream)
{
    TPNGPicture& owner = OwnerImage();
    const auto& table = owner.HeaderChunk().Image.ColorTable;
    const auto& inverse = owner.InverseGammaTable();
    uint8_t body[768];
    // Capped at 256 so the 768-byte buffer cannot overflow.
    const int count = std::min(Count, 256);
    for (int i = 0; i < count; ++i) {
        // The inverse table undoes the gamma applied on read.
        body[i * 3] = inverse[table[i].Red];
        body[i * 3 + 1] = inverse[table[i].Green];
        body[i * 3 + 2] = inverse[table[i].Blue];
    }
    SetBody(body, static_cast<uint32_t>(count * 3));
    WriteChunkData(stream, ChunkName("PLTE"), body, static_cast<uint32_t>(count * 3));
    return true;
}

// ---- TChunkgAMA ----

TChunkgAMA::TChunkgAMA(TPNGPicture& owner) : TChunk(owner)
{
    // Starts with a 4-byte body holding 1.
    SetGamma(1);
}

uint32_t TChunkgAMA::Gamma() const
{
    // A body shorter than 4 bytes reads as 0, and ReadFrom treats 0 as "no correction".
    return BodySize() >= 4 ? LoadU32BE(Body()) : 0;
}

void TChunkgAMA::SetGamma(uint32_t value)
{
    uint8_t body[4];
    PutU32BE(body, value);
    SetBody(body, 4);
}

void TChunkgAMA::CopyFrom(const TChunk& source)
{
    if (dynamic_cast<const TChunkgAMA*>(&source) == nullptr)
        throw EPngError(pngmsg::IncompatibleChunks);
    TChunk::CopyFrom(source);
}

bool TChunkgAMA::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    const uint32_t g = Gamma();
    if (g == 0)
        return true;
    TPNGPicture& owner = OwnerImage();
    // Gamma is stored x 100000. With g = 100000 the exponent is 1/2.2, so entry 128 maps to
    // round(0.502^0.4545 x 255) = 186. With g = 45455 the exponent is about 1, which gives nearly
    // the identity.
    const double exponent = 1.0 / (g / 100000.0 * 2.2);
    for (int i = 0; i < 256; ++i) {
        const double v = std::round(std::pow(i / 255.0, exponent) * 255.0);
        const auto value = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        owner.GammaTable()[i] = value;
        // Where several inputs give the same output, the last (largest) input wins. Outputs that
        // no input reaches keep their earlier entries.
        owner.InverseGammaTable()[value] = static_cast<uint8_t>(i);
    }
    return true;
}

// ---- TChunktRNS ----

void TChunktRNS::CopyFrom(const TChunk& source)
{
    // A source of another class gives only its type and body; AlphaValues and KeyTransparency keep
    // their values.
    TChunk::CopyFrom(source);
    if (const auto* trns = dynamic_cast<const TChunktRNS*>(&source)) {
        AlphaValues = trns->AlphaValues;
        KeyTransparency = trns->KeyTransparency;
    }
}

bool TChunktRNS::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    if (length > 256)
        throw EPNGInvalidPalette(pngmsg::InvalidPalette);
    // Entries past the body's length read as opaque.
    AlphaValues.fill(255);
    std::memcpy(AlphaValues.data(), Body(), length);
    const uint8_t colorType = OwnerImage().HeaderChunk().ColorType;
    // For a palette image, key transparency holds only when exactly one entry is below 255. Alphas
    // {255,0,255} give true; {0,128} give false.
    if (colorType == 3) {
        int below = 0;
        for (uint32_t i = 0; i < length; ++i)
            below += AlphaValues[i] < 255 ? 1 : 0;
        KeyTransparency = below == 1;
    } else {
        // Grey and truecolour tRNS name a key colour; other colour types give false.
        KeyTransparency = colorType == 0 || colorType == 2;
    }
    return true;
}

bool TChunktRNS::WriteTo(TStream& stream)
{
    const uint32_t size = std::min<uint32_t>(BodySize(), 256);
    // Writes AlphaValues rather than the stored body, using the body's length capped at 256.
    WriteChunkData(stream, ChunkName("tRNS"), AlphaValues.data(), size);
    return true;
}

uint16_t TChunktRNS::KeySample(int index) const
{
    // Samples are big-endian pairs, so index 1 reads bytes 2 and 3. A sample past the body's end
    // gives 0.
    const uint32_t at = static_cast<uint32_t>(index) * 2;
    if (at + 2 > BodySize())
        return 0;
    return static_cast<uint16_t>((AlphaValues[at] << 8) | AlphaValues[at + 1]);
}

void TChunktRNS::SetTransparentColor(uint32_t rgb)
{
    // The zero fill leaves the high byte of each 16-bit sample at 0, and only the low byte is set.
    AlphaValues.fill(0);
    KeyTransparency = true;
    // TColor is $00BBGGRR, so red is the lowest byte.
    const uint8_t red = GetRValue(static_cast<TColor>(rgb));
    const uint8_t green = GetGValue(static_cast<TColor>(rgb));
    const uint8_t blue = GetBValue(static_cast<TColor>(rgb));
    TChunkIHDR& header = OwnerImage().HeaderChunk();
    switch (header.ColorType) {
    case 0:
        // A grey key takes the red channel as its level, giving the body 00 RR.
        AlphaValues[1] = red;
        SetBody(AlphaValues.data(), 2);
        break;
    case 2:
        AlphaValues[1] = red;
        AlphaValues[3] = green;
        AlphaValues[5] = blue;
        SetBody(AlphaValues.data(), 6);
        break;
    case 3: {
        const auto& table = header.Image.ColorTable;
        int found = 0; // no match: entry 0 becomes the transparent one
        for (int i = 0; i < 256; ++i)
            if (table[i].Red == red && table[i].Green == green && table[i].Blue == blue) {
                found = i;
                break;
            }
        // Entries before the match are opaque and the match is transparent. A match at 5 gives a
        // 6-byte body: five 255s, then 0.
        for (int i = 0; i < found; ++i)
            AlphaValues[i] = 255;
        AlphaValues[found] = 0;
        SetBody(AlphaValues.data(), static_cast<uint32_t>(found + 1));
        break;
    }
    default:
        break;
    }
}

// ---- TChunktIME ----

bool TChunktIME::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    // Any other length leaves the date fields unchanged, although the body is still stored.
    if (length == 7) {
        const uint8_t* b = Body();
        Year = static_cast<uint16_t>((b[0] << 8) | b[1]);
        Month = b[2];
        Day = b[3];
        Hour = b[4];
        Minute = b[5];
        Second = b[6];
    }
    return true;
}

bool TChunktIME::WriteTo(TStream& stream)
{
    const uint8_t body[7] = {
        static_cast<uint8_t>(Year >> 8), static_cast<uint8_t>(Year), Month, Day, Hour, Minute, Second};
    SetBody(body, 7);
    WriteChunkData(stream, ChunkName("tIME"), body, 7);
    return true;
}

// ---- TChunktEXt and TChunkzTXt ----

void TChunktEXt::CopyFrom(const TChunk& source)
{
    TChunk::CopyFrom(source);
    if (const auto* text = dynamic_cast<const TChunktEXt*>(&source)) {
        Keyword = text->Keyword;
        Text = text->Text;
    }
}

namespace {

// Splits a body at its first zero byte: the keyword before it, the offset after it.
size_t SplitKeyword(const uint8_t* body, uint32_t size, std::string& keyword)
{
    const auto* end = body + size;
    // The search is bounded by size. A body without a zero is all keyword and gives the offset
    // size, which leaves no text.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(body, 0, size));
    keyword.assign(reinterpret_cast<const char*>(body), reinterpret_cast<const char*>(zero ? zero : end));
    // "Title\0Hi" (size 8) has its zero at 5, so the call returns 6.
    return zero ? static_cast<size_t>(zero - body) + 1 : size;
}

// Inflates a whole zlib stream; false when it is damaged, incomplete or larger than limit.
bool InflateText(const uint8_t* data, size_t size, size_t limit, std::string& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    char buffer[16384];
    int result = Z_OK;
    std::string text;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - z.avail_out);
        // The limit is checked after each append, so up to one buffer (16384 bytes) past the limit
        // is held before the refusal. Z_MEM_ERROR only marks the failure and ends the loop.
        if (text.size() > limit)
            result = Z_MEM_ERROR;
        else if (result == Z_BUF_ERROR && z.avail_in == 0)
            break; // input exhausted before the stream end
    }
    inflateEnd(&z);
    // Only a complete stream counts, and out is left untouched on failure.
    if (result != Z_STREAM_END)
        return false;
    out = std::move(text);
    return true;
}

} // namespace

bool TChunktEXt::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    // A body of 2 bytes or fewer leaves Keyword and Text as they were, whereas zTXt clears them.
    if (length > 2) {
        const size_t textStart = SplitKeyword(Body(), BodySize(), Keyword);
        Text.assign(reinterpret_cast<const char*>(Body()) + textStart, BodySize() - textStart);
    }
    return true;
}

bool TChunktEXt::WriteTo(TStream& stream)
{
    std::vector<uint8_t> body(Keyword.begin(), Keyword.end());
    body.push_back(0);
    body.insert(body.end(), Text.begin(), Text.end());
    SetBody(body.data(), static_cast<uint32_t>(body.size()));
    WriteChunkData(stream, ChunkName("tEXt"), body.data(), static_cast<uint32_t>(body.size()));
    return true;
}

bool TChunkzTXt::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    TChunk::ReadFrom(stream, type, length);
    Keyword.clear();
    Text.clear();
    if (length > 3) {
        const size_t methodAt = SplitKeyword(Body(), BodySize(), Keyword);
        // The byte at methodAt is the compression method. dataAt skips it without checking its
        // value, and with no method byte the text stays empty.
        if (methodAt < BodySize()) {
            const size_t dataAt = methodAt + 1;
            std::string inflated;
            // A failed inflate leaves Text empty, but the chunk is still taken.
            if (InflateText(Body() + dataAt, BodySize() - dataAt, kMaxTextSize, inflated))
                Text = std::move(inflated);
        }
    }
    return true;
}

bool TChunkzTXt::WriteTo(TStream& stream)
{
    // Empty text is written as a single space.
    const std::string text = Text.empty() ? std::string(" ") : Text;
    // compressBound gives the worst-case size so compress2 has room; packedSize then becomes the
    // actual size.
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    std::vector<uint8_t> body(Keyword.begin(), Keyword.end());
    body.push_back(0);
    body.push_back(0); // compression method 0
    const size_t head = body.size();
    body.resize(head + packedSize);
    const int result = compress2(body.data() + head, &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                                 static_cast<uLong>(text.size()), OwnerImage().CompressionLevel());
    if (result != Z_OK)
        return false; // a text that cannot be packed is left out rather than written broken
    body.resize(head + packedSize);
    SetBody(body.data(), static_cast<uint32_t>(body.size()));
    WriteChunkData(stream, ChunkName("zTXt"), body.data(), static_cast<uint32_t>(body.size()));
    return true;
}

// ---- the class registry ----

namespace {

struct TChunkClassEntry {
    std::string (*Type)();
    std::unique_ptr<TChunk> (*Create)(TPNGPicture& owner);
};

template <class T> TChunkClassEntry Entry()
{
    // The lambda captures nothing, so it converts to the plain function pointer that Create holds.
    return {&T::StaticChunkType,
            [](TPNGPicture& owner) -> std::unique_ptr<TChunk> { return std::make_unique<T>(owner); }};
}

const std::array<TChunkClassEntry, 9>& ChunkClasses()
{
    // A function-local static, built once on first use.
    static const std::array<TChunkClassEntry, 9> classes = {
        Entry<TChunkIEND>(), Entry<TChunkIHDR>(), Entry<TChunkIDAT>(), Entry<TChunkPLTE>(), Entry<TChunkgAMA>(),
        Entry<TChunktRNS>(), Entry<TChunktIME>(), Entry<TChunktEXt>(), Entry<TChunkzTXt>(),
    };
    return classes;
}

} // namespace

std::unique_ptr<TChunk> CreateRegisteredChunk(const TChunkName& type, TPNGPicture& owner)
{
    const std::string name(type.data(), type.size());
    for (const auto& entry : ChunkClasses())
        if (entry.Type() == name) {
            auto chunk = entry.Create(owner);
            // The type is set on the new chunk, since its name otherwise starts zeroed.
            chunk->SetName(type);
            return chunk;
        }
    return nullptr;
}

std::unique_ptr<TChunk> CreateChunkLike(const TChunk& source, TPNGPicture& owner)
{
    const std::string type = source.ChunkType();
    // A plain chunk takes the source's name; any other class goes through the registry by its
    // static type.
    if (type.empty()) {
        auto chunk = std::make_unique<TChunk>(owner);
        chunk->SetName(source.Name());
        return chunk;
    }
    return CreateRegisteredChunk(ChunkName(type.c_str()), owner);
}
