/*
 * Reads a GIF file into an object model. TGIFImage::LoadFromStream takes the stream's bytes, finds
 * the signature and loads the header with its global colour map; LoadFrames then loads frame after
 * frame until the trailer. Each TGIFFrame first loads the extensions ahead of it, choosing each
 * one's class by peeking at its label. It then loads its descriptor, its local colour map and its
 * LZW-compressed raster, which DecodeRaster unpacks through TLZWDecoder row by row. Frame sizes
 * are checked one by one and summed across frames against the image's pixel limit. Damaged data
 * gives warnings where decoding can go on and EGIFError where it cannot, and on an error the
 * stream is set back to where loading began.
 */
#include "GifDecoder.h"

#include <cstring>

#include "ImageLimits.h"
#include "Stream.h"

namespace {

// The LZW code space: codes are at most 12 bits wide, so table entries run from 0 to 4095.
constexpr int kTableSize = 4096;

// The LZW decoder of one frame. Its tables, pixel stack and bit buffer live
// in the object; nothing is allocated per pixel.
class TLZWDecoder {
public:
    static constexpr int kEndOfData = -1;

    // Example: minCodeSize 8 gives clear code 256, end code 257 and first free code 258, with
    // 9-bit codes that widen once code 512 is reached.
    TLZWDecoder(TGIFReader& reader, int minCodeSize, const TGIFWarningSink& warning)
        : FReader(reader), FWarning(warning), FMinCodeSize(minCodeSize)
    {
        FClearCode = 1 << minCodeSize;
        FEndCode = FClearCode + 1;
        FCodeSize = minCodeSize + 1;
        FNextCode = FClearCode + 2;
        FCodeLimit = 2 * FClearCode;
    }

    // The next pixel, or kEndOfData.
    int ReadPixel()
    {
        // The pixels of a decoded string are popped here one per call; a new code is read only
        // when the stack is empty.
        if (FStackSize > 0)
            return FStack[--FStackSize];
        return DecodeCode();
    }

    // Consumes what is left of the raster up to its block terminator, also
    // when the data goes on after the last pixel without an end code.
    void Finish() { EndOfInformation(); }

private:
    int DecodeCode()
    {
        int code;
        // The first call acts as if a clear code had arrived, so the table is set up even when the
        // data does not start with one.
        if (FStartPending) {
            FStartPending = false;
            code = FClearCode;
        } else {
            code = ReadCode();
        }
        if (code == kEndOfData)
            return kEndOfData;
        if (code == FClearCode)
            return ResetTable();
        if (code == FEndCode)
            return EndOfInformation();
        return Expand(code);
    }

    // Rebuilds the table so that codes below the clear code stand for themselves and all others
    // are empty. Repeated clear codes are skipped; the first real code after them is returned
    // directly as a pixel and becomes the previous code for the next table entry.
    int ResetTable()
    {
        for (int i = 0; i < kTableSize; ++i) {
            FPrefix[i] = 0;
            FSuffix[i] = static_cast<uint8_t>(i < FClearCode ? i : 0);
        }
        FCodeSize = FMinCodeSize + 1;
        FCodeLimit = 2 * FClearCode;
        FNextCode = FClearCode + 2;
        FStackSize = 0;
        int code;
        do
            code = ReadCode();
        while (code == FClearCode);
        if (code == kEndOfData)
            return kEndOfData;
        if (code == FEndCode)
            return EndOfInformation();
        FFirstCode = FOldCode = code;
        return code & 0xFF;
    }

    int EndOfInformation()
    {
        // The flag prevents a second skip, since both the end code and Finish arrive here.
        if (!FLastBlockSeen) {
            // Skip what is left of the raster up to its terminator.
            FReader.Skip(FBlockRemaining);
            FBlockRemaining = 0;
            // For each remaining sub-block, the length byte and its data are skipped, clipped to
            // the bytes left. A Peek value below 1 (end of data or the zero terminator) ends the
            // loop.
            for (int length = FReader.Peek(); length > 0; length = FReader.Peek()) {
                FReader.U8();
                FReader.Skip(std::min<size_t>(static_cast<size_t>(length), FReader.Remaining()));
            }
            // The zero terminator itself is consumed, leaving the reader on the next block.
            if (FReader.Peek() == 0)
                FReader.U8();
            FLastBlockSeen = true;
            FLastBlockRead = true;
        }
        return kEndOfData;
    }

    void Push(int value)
    {
        // A well-formed table never needs more than 4096 characters; more
        // means its entries form a loop.
        if (FStackSize >= kTableSize + 1)
            throw EGIFError("Circular decoder table entry");
        // The stack holds up to 4097 entries: a string of full length plus the extra first
        // character pushed for a code that is not yet in the table.
        FStack[FStackSize++] = static_cast<uint8_t>(value);
    }

    int Expand(int code)
    {
        const int incoming = code;
        // A code not yet in the table stands for the previous string followed by that string's
        // first character. That character is pushed first, then the previous code is expanded.
        if (code >= FNextCode) {
            Push(FFirstCode);
            code = FOldCode;
        }
        // Follows the prefix chain from the end of the string back to a root code below the clear
        // code, pushing each suffix. The stack then holds the string reversed, so popping gives it
        // in order.
        while (code >= FClearCode) {
            Push(FSuffix[code]);
            if (FPrefix[code] == code)
                throw EGIFError("Circular decoder table entry");
            code = FPrefix[code];
        }
        FFirstCode = FSuffix[code];
        Push(FFirstCode);
        // An entry is added only while the table has room. Once entry 4095 is added, the table
        // stays full and codes stay 12 bits until a clear code. Example: with 9-bit codes, adding
        // entry 511 makes FNextCode 512, so the limit doubles to 1024 and codes become 10 bits.
        if (FNextCode <= kTableSize - 1) {
            FPrefix[FNextCode] = static_cast<uint16_t>(FOldCode);
            FSuffix[FNextCode] = static_cast<uint8_t>(FFirstCode);
            ++FNextCode;
            if (FNextCode >= FCodeLimit && FCodeLimit <= kTableSize - 1) {
                FCodeLimit *= 2;
                ++FCodeSize;
            }
        }
        // The previous code is the one read, not the one expanded, so the next table entry extends
        // the right string.
        FOldCode = incoming;
        return FStack[--FStackSize];
    }

    // Codes are taken from a bit accumulator fed byte by byte from the data
    // sub-blocks, so a code may span any number of short sub-blocks, and a
    // code whose bits the data does not hold is never produced.
    int ReadCode()
    {
        // Bits are taken least significant first. Example: 9-bit codes from the bytes 0x00 and
        // 0x01 give code 256 and leave 7 bits in the buffer.
        while (FBitCount < FCodeSize) {
            const int byte = NextDataByte();
            if (byte < 0) {
                FWarning("Decoder bit buffer under-run");
                return kEndOfData;
            }
            FBits |= static_cast<uint32_t>(byte) << FBitCount;
            FBitCount += 8;
        }
        const int code = static_cast<int>(FBits & ((1u << FCodeSize) - 1));
        FBits >>= FCodeSize;
        FBitCount -= FCodeSize;
        return code;
    }

    // The next byte of the raster's data sub-blocks, or -1 after the last.
    int NextDataByte()
    {
        while (FBlockRemaining == 0) {
            // Once set, FLastBlockRead makes every later call return -1 without touching the
            // reader.
            if (FLastBlockRead || FReader.AtEnd()) {
                FLastBlockRead = true;
                return -1;
            }
            size_t length = FReader.U8();
            if (length == 0) {
                FLastBlockSeen = true;
                FLastBlockRead = true;
                return -1;
            }
            // A length beyond the data is clipped with a warning, so the bytes that are present
            // are still used.
            if (length > FReader.Remaining()) {
                FWarning("Premature end of data");
                length = FReader.Remaining();
            }
            FBlockRemaining = length;
        }
        --FBlockRemaining;
        return FReader.U8();
    }

    TGIFReader& FReader;
    const TGIFWarningSink& FWarning;
    int FMinCodeSize;
    int FClearCode;
    int FEndCode;
    int FCodeSize;
    int FNextCode;
    int FCodeLimit;
    int FFirstCode = 0;
    int FOldCode = 0;
    bool FStartPending = true;
    bool FLastBlockSeen = false;
    bool FLastBlockRead = false;
    uint16_t FPrefix[kTableSize] = {};
    uint8_t FSuffix[kTableSize] = {};
    uint8_t FStack[kTableSize + 1] = {};
    int FStackSize = 0;
    uint32_t FBits = 0;
    int FBitCount = 0;
    size_t FBlockRemaining = 0;
};

} // namespace

void DecodeRaster(TGIFReader& reader, uint8_t* pixels, int width, int height, bool interlaced,
                  const TGIFWarningSink& warning)
{
    // A frame with no raster data at all is left as it is.
    if (reader.AtEnd())
        return;
    // The first raster byte is the LZW minimum code size.
    const int minCodeSize = reader.U8();
    // Larger sizes would put the clear code beyond the 4096-entry tables.
    if (minCodeSize > 11)
        throw EGIFError("Invalid GIF data");
    auto decoder = std::make_unique<TLZWDecoder>(reader, minCodeSize, warning);
    bool ended = false;
    // Rows are filled in the order GifRowOrder gives for this height and interlace flag; when the
    // data ends early, the remaining pixels keep their earlier values.
    for (int y : GifRowOrder(height, interlaced)) {
        uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const int pixel = decoder->ReadPixel();
            if (pixel == TLZWDecoder::kEndOfData) {
                ended = true;
                break;
            }
            row[x] = static_cast<uint8_t>(pixel);
        }
        if (ended)
            break;
    }
    // One more request consumes the end code and the rest of the raster.
    if (!ended)
        decoder->ReadPixel();
    // Finish runs after the extra request as well, so trailing sub-blocks are skipped even when no
    // end code came.
    decoder->Finish();
}

// ---- the reader of the object model ----

void TGIFHeader::Load(TGIFReader& reader)
{
    LogicalScreenWidth = reader.U16LE();
    LogicalScreenHeight = reader.U16LE();
    DeclaredScreenWidth = LogicalScreenWidth;
    DeclaredScreenHeight = LogicalScreenHeight;
    PackedFields = reader.U8();
    BackgroundColorIndex = reader.U8();
    AspectRatio = reader.U8();
    if ((PackedFields & 0x80) != 0) {
        // The low three bits give the size of the colour table. Example: a value of 7 gives 1 << 8
        // = 256 colours, read as 768 bytes of RGB triples.
        const int count = 1 << ((PackedFields & 7) + 1);
        FColorMap.SetColors(reader.Bytes(3 * static_cast<size_t>(count)).data(), count);
    }
}

// Checks the first two bytes against the introducer and against the label this class expects.
// CreateExtension chose the class from the same byte, so a label mismatch is reported as an
// internal error.
void TGIFExtension::LoadIntroducer(TGIFReader& reader) const
{
    if (reader.U8() != 0x21)
        throw EGIFError("Invalid extension introducer");
    if (reader.U8() != Label())
        throw EGIFError("Internal error: Extension Instance does not match Extension Label");
}

namespace {

// Data sub-blocks up to a zero length, each as one string.
std::vector<std::string> LoadText(TGIFReader& reader)
{
    std::vector<std::string> text;
    for (uint8_t length = reader.U8(); length != 0; length = reader.U8()) {
        const uint8_t* bytes = reader.Bytes(length).data();
        text.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    return text;
}

} // namespace

void TGIFGraphicControlExtension::Load(TGIFReader& reader)
{
    LoadIntroducer(reader);
    uint8_t bytes[6] = {};
    // A file cut short inside the block is read as far as it goes, with the rest left zero and a
    // warning rather than an error.
    const size_t available = std::min<size_t>(6, reader.Remaining());
    reader.Read(bytes, available);
    if (available < 6)
        Warning("Premature end of data");
    FBlockSize = bytes[0];
    FPackedFields = bytes[1];
    FDelay = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    FTransparentIndex = bytes[4];
    FTerminator = bytes[5];
    // The frame is marked as transparent as soon as its control block is read, before its
    // descriptor.
    if (TransparentFlag())
        Frame().SetHasTransparency(true);
}

void TGIFTextExtension::Load(TGIFReader& reader)
{
    LoadIntroducer(reader);
    reader.Read(Block.data(), Block.size());
    Text = LoadText(reader);
}

void TGIFCommentExtension::Load(TGIFReader& reader)
{
    LoadIntroducer(reader);
    Text = LoadText(reader);
}

void TGIFApplicationExtension::Load(TGIFReader& reader)
{
    LoadIntroducer(reader);
    const uint8_t blockSize = reader.U8();
    if (blockSize < 10)
        throw EGIFError("Unsupported Application Extension block size");
    reader.Read(Identifier.data(), 8);
    // A block size of 10 holds only two authentication bytes, so the third is zeroed; sizes above
    // 11 have their extra bytes skipped. Example: block size 13 reads 8 + 3 bytes and skips 2.
    if (blockSize == 10) {
        reader.Read(Authentication.data(), 2);
        Authentication[2] = 0;
    } else {
        reader.Read(Authentication.data(), 3);
        reader.Skip(blockSize - 11u);
    }
    LoadData(reader);
}

void TGIFLoopExtension::LoadData(TGIFReader& reader)
{
    for (uint8_t length = reader.U8(); length != 0; length = reader.U8()) {
        const uint8_t* block = reader.Bytes(length).data();
        // Example: a sub-block of length 3 holding 01 05 00 sets LoopCount to 5. Kind 2 carries a
        // 32-bit buffer size, and other kinds are passed over.
        const int kind = block[0] & 7;
        if (kind == 1) {
            if (length < 3)
                throw EGIFError("Invalid GIF data");
            LoopCount = LoadU16LE(block + 1);
        } else if (kind == 2) {
            if (length < 5)
                throw EGIFError("Invalid GIF data");
            BufferSize = LoadU32LE(block + 1);
        }
    }
}

void TGIFUnknownAppExtension::LoadData(TGIFReader& reader)
{
    Blocks.clear();
    for (uint8_t length = reader.U8(); length != 0; length = reader.U8()) {
        const uint8_t* block = reader.Bytes(length).data();
        Blocks.emplace_back(block, block + length);
    }
}

namespace {

bool IsLoopIdentifier(const uint8_t* id)
{
    return std::memcmp(id, "ANIMEXTS1.0", 11) == 0 || std::memcmp(id, "NETSCAPE2.0", 11) == 0;
}

// Chooses the class of the extension ahead by looking at its label and, for
// application extensions, at its identifier; the reader is not moved.
std::unique_ptr<TGIFExtension> CreateExtension(TGIFReader& reader, TGIFFrame& frame)
{
    // Peek(1) is the label after the introducer; an unknown label is an error, not skipped.
    switch (reader.Peek(1)) {
    case 0x01:
        return std::make_unique<TGIFTextExtension>(frame);
    case 0xF9:
        return std::make_unique<TGIFGraphicControlExtension>(frame);
    case 0xFE:
        return std::make_unique<TGIFCommentExtension>(frame);
    case 0xFF:
        break;
    default:
        throw EGIFError("Unknown extension type");
    }
    const int blockSize = reader.Peek(2);
    // The identifier is compared only for an 11-byte block whose identifier lies wholly in the
    // data; the 14 bytes are the introducer, label, size byte and identifier.
    if (blockSize == 11 && reader.Remaining() >= 14) {
        uint8_t id[11];
        for (size_t i = 0; i < 11; ++i)
            id[i] = static_cast<uint8_t>(reader.Peek(3 + i));
        if (IsLoopIdentifier(id))
            return std::make_unique<TGIFLoopExtension>(frame);
    }
    return std::make_unique<TGIFUnknownAppExtension>(frame);
}

} // namespace

void TGIFFrame::LoadExtensions(TGIFReader& reader)
{
    while (reader.Peek() == 0x21) {
        std::unique_ptr<TGIFExtension> extension = CreateExtension(reader, *this);
        extension->Load(reader);
        FExtensions.Add(std::move(extension));
    }
    const int next = reader.Peek();
    // Any byte after the extensions other than end of data, an image descriptor or the trailer
    // only gives a warning.
    if (next >= 0 && next != 0x2C && next != 0x3B)
        Warning("Invalid extension introducer");
}

void TGIFFrame::LoadDescriptor(TGIFReader& reader, uint64_t& pixelsSoFar)
{
    FDescriptor.Separator = reader.U8();
    const uint16_t left = reader.U16LE(), top = reader.U16LE();
    uint16_t width = reader.U16LE(), height = reader.U16LE();
    FDescriptor.PackedFields = reader.U8();
    TGIFHeader& header = Image()->Header();
    // A zero width or height is replaced by the logical screen size, with a warning.
    if (width == 0 || height == 0) {
        width = header.LogicalScreenWidth;
        height = header.LogicalScreenHeight;
        Warning("Image exceeds Logical Screen size");
    }
    // Every frame holds its own pixels: count them all against the limit,
    // and the logical screen that the frames may grow, which a loader fills.
    const uint64_t limit = Image()->PixelLimit();
    if (width > 0 && height > 0) {
        CheckImageSize(width, height, limit);
        pixelsSoFar += static_cast<uint64_t>(width) * height;
        if (pixelsSoFar > limit)
            throw EGIFError("Image too large (its frames together): " + PixelLimitText(limit));
    }
    // The screen the frames may grow is the offset plus the size, clipped to 65535 but never below
    // the declared screen. Example: a 100-wide frame at left 200 on a 250-wide screen checks a
    // 300-wide screen.
    const int screenWidth = std::max<int>(header.LogicalScreenWidth, std::min(65535, left + width));
    const int screenHeight = std::max<int>(header.LogicalScreenHeight, std::min(65535, top + height));
    if (screenWidth > 0 && screenHeight > 0)
        CheckImageSize(screenWidth, screenHeight, limit);
    // PackedFields is saved across SetBounds and restored afterwards, so the flags just read
    // survive whatever SetBounds does to it.
    const uint8_t packed = FDescriptor.PackedFields;
    SetBounds(left, top, width, height);
    FDescriptor.PackedFields = packed;
}

void TGIFFrame::Load(TGIFReader& reader, uint64_t& pixelsSoFar)
{
    LoadExtensions(reader);
    const int next = reader.Peek();
    // A frame made only of extensions, ending at the end of the data, at the trailer or at a zero
    // byte, gets no descriptor and no raster.
    if (next < 0 || next == 0x3B || next == 0)
        return;
    LoadDescriptor(reader, pixelsSoFar);
    if ((FDescriptor.PackedFields & 0x80) != 0) {
        const int count = 1 << ((FDescriptor.PackedFields & 7) + 1);
        FLocalColors.SetColors(reader.Bytes(3 * static_cast<size_t>(count)).data(), count);
    }
    // Before decoding, the pixels are filled with the transparent index, so a raster that ends
    // early leaves the rest transparent.
    if (!FPixels.empty() && FHasTransparency && FControlExtension != nullptr)
        std::fill(FPixels.begin(), FPixels.end(), FControlExtension->TransparentIndex());
    TGIFImage* image = Image();
    const TGIFWarningSink warning = [image](const std::string& message) { image->Warning(message); };
    // An empty pixel buffer is decoded as 0 by 0, so the raster is still consumed without any
    // pixel being written.
    DecodeRaster(reader, FPixels.data(), FPixels.empty() ? 0 : Width(), FPixels.empty() ? 0 : Height(),
                 Interlaced(), warning);
}

namespace {

// Zero bytes between blocks are skipped rather than treated as errors.
void SkipZeros(TGIFReader& reader)
{
    while (reader.Peek() == 0)
        reader.U8();
}

// Finds "GIF" in any letter case at the start, or four bytes on.
void ReadSignature(TGIFReader& reader)
{
    // The signature is tried at offset 0 and then at offset 4, and each try needs six bytes.
    // Setting bit 0x20 folds upper-case letters to lower case, and a match leaves the reader just
    // past the six bytes.
    for (size_t offset : {size_t{0}, size_t{4}}) {
        reader.Seek(std::min(offset, reader.Position() + reader.Remaining()));
        if (reader.Remaining() < 6)
            continue;
        const uint8_t* s = reader.Bytes(6).data();
        if ((s[0] | 0x20) == 'g' && (s[1] | 0x20) == 'i' && (s[2] | 0x20) == 'f')
            return;
    }
    throw EGIFError("Invalid GIF signature");
}

} // namespace

void TGIFImage::LoadFrames(TGIFReader& reader)
{
    uint64_t pixelsSoFar = 0;
    SkipZeros(reader);
    for (int next = reader.Peek(); next >= 0 && next != 0x3B; next = reader.Peek()) {
        if (next != 0x21 && next != 0x2C) {
            Warning("Unknown GIF block type");
            break;
        }
        auto frame = std::make_unique<TGIFFrame>(this);
        frame->Load(reader, pixelsSoFar);
        FFrames.push_back(std::move(frame));
        // Progress is the share of the data read so far, rounded to the nearest percent. Example:
        // position 512 of 2048 bytes gives 25.
        const size_t total = reader.Position() + reader.Remaining();
        ReportProgress(TProgressStage::psRunning,
                       total == 0 ? 100 : static_cast<int>((reader.Position() * 100 + total / 2) / total),
                       "Loading...");
        SkipZeros(reader);
    }
    // A trailer is consumed; any other data left over only gives a warning.
    if (!reader.AtEnd() && reader.Peek() == 0x3B)
        reader.U8();
    else if (!reader.AtEnd())
        Warning("Invalid Image trailer");
}

void TGIFImage::LoadFromStream(TStream& stream)
{
    ClearImage();
    const int64_t start = stream.Position();
    const TStreamBlock file(stream);
    // Reader positions count from the first byte of the block, which is why the stream is set to
    // start plus the reader's position at the end.
    TGIFReader reader(file.Bytes().data(), file.Bytes().size());
    ReportProgress(TProgressStage::psStarting, 0, "Loading...");
    try {
        ReadSignature(reader);
        FHeader.Load(reader);
        if (FHeader.LogicalScreenWidth > 0 && FHeader.LogicalScreenHeight > 0)
            CheckImageSize(FHeader.LogicalScreenWidth, FHeader.LogicalScreenHeight, PixelLimit());
        LoadFrames(reader);
    } catch (...) {
        // On any failure the stream goes back to where loading began, and progress is ended before
        // the exception is passed on.
        stream.SetPosition(start);
        ReportProgress(TProgressStage::psEnding, 0, "Loading...");
        throw;
    }
    stream.SetPosition(start + static_cast<int64_t>(reader.Position()));
    ReportProgress(TProgressStage::psEnding, 100, "Loading...");
}
