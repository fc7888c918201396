/*
 * Writes the GIF object model as a byte stream. TGIFImage::SaveToStream emits the signature and
 * logical screen, then each frame's extensions, descriptor, local colour table and raster, then
 * the trailer byte. Each raster goes through EncodeRaster, which writes the minimum code size and
 * runs one of two encoders that share TGIFEncoder's code constants, row order and
 * least-significant-bit-first packing. Both encoders feed TGIFWriter, which cuts the code stream
 * into sub-blocks of at most 255 bytes. TLZWEncoder keeps a real string table in THashTable, while
 * TRLEEncoder keeps none and instead tracks which run codes a decoder's table holds; each starts
 * with a clear code and must end with the end code and Finish.
 */
#include "GifEncoder.h"

#include <cstring>

#include "Stream.h"

namespace {

// ---- output ----

// Collects bytes into data sub-blocks of at most 255 bytes.
class TGIFWriter {
public:
    explicit TGIFWriter(TStream& stream) : FStream(stream) {}
    // Index 0 of FBuffer is reserved for the length byte, so data fills 1..255 and a block is
    // written the moment its 255th byte arrives.
    void Put(uint8_t byte)
    {
        FBuffer[++FCount] = byte;
        if (FCount == 255)
            FlushBlock();
    }
    void FlushBlock()
    {
        // Doing nothing on an empty buffer means a call after an exact multiple of 255 bytes adds
        // no zero-length block, which a reader would take as the block terminator.
        if (FCount == 0)
            return;
        FBuffer[0] = static_cast<uint8_t>(FCount);
        FStream.WriteBuffer(FBuffer, FCount + 1);
        FCount = 0;
    }

private:
    TStream& FStream;
    uint8_t FBuffer[256] = {};
    int FCount = 0;
};

// What both encoders share: the code constants of the frame and the packing
// of codes into bytes, least significant bit first.
class TGIFEncoder {
public:
    TGIFEncoder(TStream& stream, const TGIFRasterFormat& format, const uint8_t* pixels)
        : FWriter(stream), FFormat(format), FPixels(pixels)
    {
        // Code size is at least 2 even for 1-bit pixels. Example: 8 bits per pixel gives clear
        // code 256, end code 257, first free code 258 and 9-bit initial codes.
        FMinCodeSize = format.BitsPerPixel < 2 ? 2 : format.BitsPerPixel;
        FInitialWidth = FMinCodeSize + 1;
        FCodeWidth = FInitialWidth;
        FClearCode = 1 << FMinCodeSize;
        FEndCode = FClearCode + 1;
        FFirstFreeCode = FClearCode + 2;
        // FRows lists stored rows in output order, so an interlaced frame is written pass by pass
        // from the same top-down pixel buffer.
        FRows = GifRowOrder(format.Height, format.Interlaced);
    }

    int MinCodeSize() const { return FMinCodeSize; }

protected:
    void EmitBits(int code)
    {
        // Before each call fewer than 8 bits are pending and a code has at most 12, so the
        // accumulator holds at most 19 bits. Example: a 9-bit code with 3 bits pending fills bits
        // 3..11; one byte goes out and 4 bits stay.
        FAccumulator |= static_cast<uint32_t>(code) << FBitCount;
        FBitCount += FCodeWidth;
        while (FBitCount >= 8) {
            FWriter.Put(static_cast<uint8_t>(FAccumulator));
            FAccumulator >>= 8;
            FBitCount -= 8;
        }
    }
    void Finish()
    {
        // Pending bits are zero-padded into a final byte before the last, possibly short, block is
        // written; EncodeRaster appends the zero terminator after this.
        if (FBitCount > 0)
            FWriter.Put(static_cast<uint8_t>(FAccumulator));
        FAccumulator = 0;
        FBitCount = 0;
        FWriter.FlushBlock();
    }
    const uint8_t* Row(size_t i) const
    {
        return FPixels + static_cast<size_t>(FRows[i]) * static_cast<size_t>(FFormat.Width);
    }
    uint8_t CheckedPixel(const uint8_t* row, int x) const
    {
        const uint8_t c = row[x];
        // The check runs while encoding, so a bad index throws after earlier full blocks may
        // already be in the stream.
        if (c >= FFormat.AllowedColors)
            throw EGIFError("Color not in color table");
        return c;
    }

    TGIFWriter FWriter;
    const TGIFRasterFormat& FFormat;
    const uint8_t* FPixels;
    std::vector<int> FRows;
    int FMinCodeSize;
    int FInitialWidth;
    int FCodeWidth;
    int FClearCode;
    int FEndCode;
    int FFirstFreeCode;
    uint32_t FAccumulator = 0;
    int FBitCount = 0;
};

// ---- LZW ----

// The string table: (prefix shl 8 or pixel) -> code in an open-addressed
// hash; a slot whose upper 20 bits are all ones is empty.
class THashTable {
public:
    // Entries only get codes below 4095, so the table never holds 4095 entries and Find always
    // reaches an empty slot among the 8009.
    static constexpr int kSize = 8009;
    // Setting every byte to 0xFF makes every slot's upper 20 bits all ones, the empty mark.
    void Clear() { std::memset(FSlots, 0xFF, sizeof(FSlots)); }
    // The code of key, or -1; slot is where key is or may be inserted.
    int Find(uint32_t key, int& slot) const
    {
        // The step kSize - h is the same as moving forward by h, so the probes are h, 2h, 3h, ...
        // modulo the prime kSize and reach every slot; h of 0 steps back by one instead. Example:
        // key 0x100 hashes to 272, then 544, 816.
        int h = static_cast<int>(((key >> 4) ^ key) % kSize);
        const int d = h == 0 ? 1 : kSize - h;
        for (;;) {
            const uint32_t value = FSlots[h];
            // Stored keys are at most 4094 shl 8 or 255, below 0xFFFFF, so no real entry looks
            // empty.
            if ((value >> 12) == 0xFFFFFu) {
                slot = h;
                return -1;
            }
            if ((value >> 12) == key)
                return static_cast<int>(value & 0xFFF);
            h -= d;
            if (h < 0)
                h += kSize;
        }
    }
    // slot must come from a Find for the same key that just returned -1, with no insert in
    // between.
    void Insert(int slot, uint32_t key, int code) { FSlots[slot] = (key << 12) | static_cast<uint32_t>(code); }

private:
    uint32_t FSlots[kSize];
};

class TLZWEncoder : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;

    void Compress()
    {
        // The stream begins with a clear code, which also sets the starting width and empties the
        // table.
        Clear();
        // -1 marks no current string; it is seen only before the first pixel, because strings run
        // on across row ends.
        int prefix = -1;
        for (size_t r = 0; r < FRows.size(); ++r) {
            const uint8_t* row = Row(r);
            for (int x = 0; x < FFormat.Width; ++x) {
                const int c = CheckedPixel(row, x);
                if (prefix < 0) {
                    prefix = c;
                    continue;
                }
                const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(c);
                int slot;
                const int code = FTable.Find(key, slot);
                if (code >= 0) {
                    prefix = code;
                    continue;
                }
                // A miss means prefix is the longest string in the table: its code is sent and
                // prefix plus c becomes FNextCode, unless codes have reached 4095, where a clear
                // code is sent and the table restarts instead.
                Output(prefix);
                if (FNextCode >= 4095) {
                    Clear();
                } else {
                    FTable.Insert(slot, key, FNextCode);
                    ++FNextCode;
                }
                prefix = c;
            }
        }
        // prefix stays -1 only when the frame has no pixels, giving a stream of just the clear and
        // end codes.
        if (prefix >= 0)
            Output(prefix);
        Output(FEndCode);
        Finish();
    }

private:
    void Output(int code)
    {
        EmitBits(code);
        // The width grows one code late: with 9-bit codes FMaxCode is 511, and after FNextCode
        // reaches 512 the next code still goes out at 9 bits before the width becomes 10. At 12
        // bits FMaxCode is 4096, which FNextCode never passes.
        if (FNextCode > FMaxCode) {
            ++FCodeWidth;
            FMaxCode = FCodeWidth == 12 ? 4096 : (1 << FCodeWidth) - 1;
        }
    }
    void Clear()
    {
        // The clear code goes out at the old width, before the width and table reset.
        EmitBits(FClearCode);
        FCodeWidth = FInitialWidth;
        FMaxCode = (1 << FCodeWidth) - 1;
        FTable.Clear();
        FNextCode = FFirstFreeCode;
    }

    THashTable FTable;
    int FNextCode = 0;
    int FMaxCode = 0;
};

// ---- run-length ----

int IntegerSquareRoot(int value)
{
    // The first guess is a power of two not below the root, and Newton steps lower it until a step
    // leaves it or raises it by one; TriangleCount adjusts the result either way. Example: 10
    // starts at 4, steps to 3 and stops.
    if (value < 2)
        return value;
    int guess = 1;
    for (int v = value; v > 0; v /= 4)
        guess *= 2;
    for (;;) {
        const int next = (value / guess + guess) / 2;
        if (next == guess || next == guess + 1)
            return guess;
        guess = next;
    }
}

// Codes needed to write count pixels of one colour with at most n run codes.
int TriangleCount(int count, int n)
{
    // Runs of 1, 2, ..., n pixels cover n(n+1)/2 pixels with n codes; a remainder needs the
    // smallest k with k(k+1)/2 >= rest. Example: count 20 with large n gives root 4, raised to 6
    // because 1+...+5 = 15 < 20 <= 21.
    const int triangle = n * (n + 1) / 2;
    int codes = (count / triangle) * n;
    const int rest = count % triangle;
    if (rest > 0) {
        int k = IntegerSquareRoot(rest);
        while (k > 1 && (k - 1) * k >= 2 * rest)
            --k;
        while (k * (k + 1) < 2 * rest)
            ++k;
        codes += k;
    }
    return codes;
}

// Writes runs of one colour with the codes a decoder has just made for
// runs of that colour, so the output needs no string table of its own.
class TRLEEncoder : public TGIFEncoder {
public:
    TRLEEncoder(TStream& stream, const TGIFRasterFormat& format, const uint8_t* pixels)
        : TGIFEncoder(stream, format, pixels)
    {
        // For minimum code size 8: the width grows after 255 codes, plain output clears at 254 so
        // the width stays 9, and run output may reach 4095 - 258 = 3837 codes. Sizes 2 and 3 clear
        // plain output after 9 codes instead.
        FFirstWidthCount = FClearCode - 1;
        FNormalClearLimit = FMinCodeSize <= 3 ? 9 : FClearCode - 2;
        FRunCodeLimit = 4095 - FFirstFreeCode;
    }

    void Compress()
    {
        Clear();
        int runColor = -1, runLength = 0;
        // Runs of equal pixels are gathered in output order and may span rows.
        for (size_t r = 0; r < FRows.size(); ++r) {
            const uint8_t* row = Row(r);
            for (int x = 0; x < FFormat.Width; ++x) {
                const int c = CheckedPixel(row, x);
                if (c == runColor) {
                    ++runLength;
                    continue;
                }
                if (runColor >= 0)
                    Flush(runLength, runColor);
                runColor = c;
                runLength = 1;
            }
        }
        if (runColor >= 0)
            Flush(runLength, runColor);
        EmitBits(FEndCode);
        Finish();
    }

private:
    void Clear()
    {
        // Emitting a clear empties the decoder's table, so all run bookkeeping and the width
        // restart with it.
        EmitBits(FClearCode);
        FNextWidthCount = FFirstWidthCount;
        FClearLimit = FNormalClearLimit;
        FCodesSinceClear = 0;
        FLongestRun = 0;
        FJustCleared = true;
        FCodeWidth = FInitialWidth;
    }

    void PlainOutput(int code)
    {
        FJustCleared = false;
        EmitBits(code);
        ++FCodesSinceClear;
        if (FCodesSinceClear >= FNextWidthCount) {
            ++FCodeWidth;
            FNextWidthCount += 1 << (FCodeWidth - 1);
        }
        if (FCodesSinceClear >= FClearLimit)
            Clear();
    }

    void Flush(int length, int color)
    {
        // Single pixels go out plain; longer runs use run codes when the table is fresh or already
        // holds a run of this colour, restart with a clear when that costs fewer codes, and
        // otherwise fall back to one plain code per pixel.
        if (length == 1) {
            PlainOutput(color);
        } else if (FJustCleared) {
            FlushFromClear(length, color);
        } else if (FLongestRun >= 2 && FLongestRunColor == color) {
            FlushWithTable(length, color);
        } else if (1 + TriangleCount(length, FRunCodeLimit) < length) {
            Clear();
            FlushFromClear(length, color);
        } else {
            for (int i = 0; i < length; ++i)
                PlainOutput(color);
        }
    }

    // After a clear, a decoder reading a code equal to its next free code decodes the previous
    // string plus its first pixel, so colour c followed by FFirstFreeCode, FFirstFreeCode + 1, ...
    // yields runs of 2, 3, ..., each code defining itself; run k is code FFirstFreeCode + k - 2.
    // Example: length 7 is written as c, run 2, run 3, then c, and FLongestRun ends at 4.
    void FlushFromClear(int length, int color)
    {
        // Lifting the limit keeps PlainOutput from clearing at the normal count in the middle of a
        // run sequence.
        FClearLimit = FRunCodeLimit;
        FLongestRunColor = color;
        int k = 1;
        while (length > 0) {
            if (k == 1) {
                FLongestRun = 1;
                PlainOutput(color);
                length -= 1;
            } else if (k <= length) {
                FLongestRun = k;
                PlainOutput(FFirstFreeCode + k - 2);
                length -= k;
            } else if (length == 1) {
                ++FLongestRun;
                PlainOutput(color);
                length = 0;
            } else {
                ++FLongestRun;
                PlainOutput(FFirstFreeCode + length - 2);
                length = 0;
            }
            // If PlainOutput reached the limit and cleared, the sequence restarts with a plain
            // code.
            k = FCodesSinceClear == 0 ? 1 : k + 1;
        }
        RestoreClearLimit();
    }

    void FlushWithTable(int length, int color)
    {
        // extra counts one more code for a remainder, which is shorter than FLongestRun and so
        // already defined.
        int n = length / FLongestRun;
        int rest = length % FLongestRun;
        int extra = rest > 0 ? 1 : 0;
        // When the repeats would pass FRunCodeLimit, only those that fit are used; the rest is
        // priced as a clear plus a new triangular sequence.
        if (FCodesSinceClear + n + extra > FRunCodeLimit) {
            n = FRunCodeLimit - FCodesSinceClear;
            rest = length - n * FLongestRun;
            extra = 1 + TriangleCount(rest, FRunCodeLimit);
        }
        // Example: with FLongestRun 2 and length 20, repeats cost 10 codes, while a clear and runs
        // 1..6 cost 7, so the encoder starts over.
        if (1 + TriangleCount(length, FRunCodeLimit) < n + extra) {
            Clear();
            FlushFromClear(length, color);
            return;
        }
        FClearLimit = FRunCodeLimit;
        const int runCode = FFirstFreeCode + FLongestRun - 2;
        for (int i = 0; i < n; ++i)
            PlainOutput(runCode);
        if (rest > 0) {
            // FJustCleared is true here only when the last repeat reached FRunCodeLimit and
            // cleared, so the remainder starts a new sequence.
            if (FJustCleared)
                FlushFromClear(rest, color);
            else
                PlainOutput(rest == 1 ? color : FFirstFreeCode + rest - 2);
        }
        RestoreClearLimit();
    }

    void RestoreClearLimit()
    {
        // Once back at the normal limit, a table already past it is cleared at once.
        FClearLimit = FNormalClearLimit;
        if (FCodesSinceClear >= FClearLimit)
            Clear();
    }

    int FFirstWidthCount;
    int FNormalClearLimit;
    int FRunCodeLimit;
    int FCodesSinceClear = 0;
    int FNextWidthCount = 0;
    int FClearLimit = 0;
    int FLongestRun = 0;
    int FLongestRunColor = -1;
    bool FJustCleared = false;
};

} // namespace

void EncodeRaster(TStream& stream, const uint8_t* pixels, const TGIFRasterFormat& format, TGIFEncoding method)
{
    if (method == TGIFEncoding::RunLengthEncoding) {
        TRLEEncoder encoder(stream, format, pixels);
        const uint8_t minCodeSize = static_cast<uint8_t>(encoder.MinCodeSize());
        stream.WriteBuffer(&minCodeSize, 1);
        encoder.Compress();
    } else {
        // The string table is 32 KB: keep it off the stack.
        auto encoder = std::make_unique<TLZWEncoder>(stream, format, pixels);
        const uint8_t minCodeSize = static_cast<uint8_t>(encoder->MinCodeSize());
        stream.WriteBuffer(&minCodeSize, 1);
        encoder->Compress();
    }
    // A zero-length sub-block ends the raster data.
    const uint8_t terminator = 0;
    stream.WriteBuffer(&terminator, 1);
}

// ---- the writer of the object model ----

namespace {

void PutByte(TStream& stream, uint8_t value)
{
    stream.WriteBuffer(&value, 1);
}

void PutWord(TStream& stream, uint16_t value)
{
    // Words are written low byte first.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    stream.WriteBuffer(bytes, 2);
}

// Each string in pieces of at most 255 bytes, then the 0 that ends the list.
void SaveText(TStream& stream, const std::vector<std::string>& text)
{
    // Empty strings write nothing. Example: a 300-byte line becomes sub-blocks of 255 and 45
    // bytes.
    for (const std::string& line : text)
        for (size_t pos = 0; pos < line.size(); pos += 255) {
            const size_t count = std::min<size_t>(255, line.size() - pos);
            PutByte(stream, static_cast<uint8_t>(count));
            stream.WriteBuffer(line.data() + pos, static_cast<int64_t>(count));
        }
    PutByte(stream, 0);
}

} // namespace

void TGIFColorMap::SaveToStream(TStream& stream) const
{
    if (FCount == 0)
        return;
    // The table is padded with zeros to a power-of-two entry count. Example: 5 colours give 3
    // bits, 8 entries and 24 bytes, the last 3 black.
    std::vector<uint8_t> table(static_cast<size_t>(3) << BitsPerPixel(), 0);
    for (int i = 0; i < FCount; ++i) {
        table[3 * static_cast<size_t>(i)] = FColors[static_cast<size_t>(i)].Red;
        table[3 * static_cast<size_t>(i) + 1] = FColors[static_cast<size_t>(i)].Green;
        table[3 * static_cast<size_t>(i) + 2] = FColors[static_cast<size_t>(i)].Blue;
    }
    stream.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
}

void TGIFHeader::SaveToStream(TStream& stream)
{
    PutWord(stream, LogicalScreenWidth);
    PutWord(stream, LogicalScreenHeight);
    PutByte(stream, PackedFields);
    PutByte(stream, BackgroundColorIndex);
    PutByte(stream, AspectRatio);
    // Bit 0x80 of the packed field decides whether a global table follows.
    if ((PackedFields & 0x80) != 0)
        FColorMap.SaveToStream(stream);
}

void TGIFExtension::SaveIntroducer(TStream& stream) const
{
    PutByte(stream, 0x21);
    PutByte(stream, Label());
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream)
{
    SaveIntroducer(stream);
    PutByte(stream, FBlockSize);
    PutByte(stream, FPackedFields);
    PutWord(stream, FDelay);
    PutByte(stream, FTransparentIndex);
    PutByte(stream, FTerminator);
}

void TGIFTextExtension::SaveToStream(TStream& stream)
{
    SaveIntroducer(stream);
    stream.WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
    SaveText(stream, Text);
}

void TGIFCommentExtension::SaveToStream(TStream& stream)
{
    SaveIntroducer(stream);
    SaveText(stream, Text);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream)
{
    SaveIntroducer(stream);
    // 11 is the 8-byte identifier plus the 3-byte authentication code; the data sub-blocks after
    // them end with a zero.
    PutByte(stream, 11);
    stream.WriteBuffer(Identifier.data(), 8);
    stream.WriteBuffer(Authentication.data(), 3);
    SaveData(stream);
    PutByte(stream, 0);
}

void TGIFLoopExtension::SaveData(TStream& stream)
{
    // A 3-byte sub-block with id 1 holds the 16-bit loop count; a nonzero BufferSize adds a 5-byte
    // sub-block with id 2 and the 32-bit value, low word first.
    PutByte(stream, 3);
    PutByte(stream, 1);
    PutWord(stream, LoopCount);
    if (BufferSize != 0) {
        PutByte(stream, 5);
        PutByte(stream, 2);
        PutWord(stream, static_cast<uint16_t>(BufferSize));
        PutWord(stream, static_cast<uint16_t>(BufferSize >> 16));
    }
}

void TGIFUnknownAppExtension::SaveData(TStream& stream)
{
    for (const auto& block : Blocks) {
        PutByte(stream, static_cast<uint8_t>(block.size()));
        stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    }
}

void TGIFExtensionList::SaveToStream(TStream& stream) const
{
    for (const auto& extension : FItems)
        extension->SaveToStream(stream);
}

void TGIFFrame::SaveToStream(TStream& stream)
{
    // Extensions come before the descriptor, and a frame for which Empty() holds writes nothing
    // else.
    FExtensions.SaveToStream(stream);
    if (Empty())
        return;
    // With local colours the packed field is rebuilt as the table flag plus size bits; without,
    // only the bits in 0x58 are kept, clearing the table flag, 0x20 and the size bits.
    if (FLocalColors.Count() > 0)
        FDescriptor.PackedFields = static_cast<uint8_t>(0x80 | ((FLocalColors.BitsPerPixel() - 1) & 7));
    else
        FDescriptor.PackedFields &= 0x58;
    PutByte(stream, FDescriptor.Separator);
    PutWord(stream, FDescriptor.Left);
    PutWord(stream, FDescriptor.Top);
    PutWord(stream, FDescriptor.Width);
    PutWord(stream, FDescriptor.Height);
    PutByte(stream, FDescriptor.PackedFields);
    FLocalColors.SaveToStream(stream);

    TGIFRasterFormat format;
    format.Width = Width();
    format.Height = Height();
    format.Interlaced = Interlaced();
    // Example: a local table of 5 colours gives 3-bit codes and rejects pixels from 5 up; without
    // one, any value below 1 shl the image's bits passes.
    if (FLocalColors.Count() > 0) {
        format.BitsPerPixel = FLocalColors.BitsPerPixel();
        format.AllowedColors = FLocalColors.Count();
    } else {
        format.BitsPerPixel = Image()->BitsPerPixel();
        format.AllowedColors = 1 << format.BitsPerPixel;
    }
    EncodeRaster(stream, FPixels.data(), format, Image()->EncodingMethod());
}

void TGIFImage::WriteHeader(TStream& stream)
{
    int version = 0;
    // Version() is 1 or 2, so version 0 means there are no frames; any frame with extensions makes
    // the file GIF89a.
    for (const auto& frame : FFrames)
        version = std::max(version, frame->Version());
    if (version == 0)
        throw EGIFError("Unsupported GIF version");
    const TGIFGlobalColorMap& global = FHeader.ColorMap();
    int bits = global.BitsPerPixel();
    for (const auto& frame : FFrames)
        bits = std::max(bits, frame->LocalColors().BitsPerPixel());
    uint8_t packed = 0;
    if (global.Count() > 0)
        packed = 0x80;
    // The same bits - 1 value goes in the colour resolution and size fields. Example: 16 global
    // colours and no wider local table give 0x80 | 0x30 | 0x03 = 0xB3.
    packed |= static_cast<uint8_t>((((bits - 1) & 7) << 4) | ((bits - 1) & 7));
    FHeader.PackedFields = packed;
    stream.WriteBuffer(version == 2 ? "GIF89a" : "GIF87a", 6);
    FHeader.SaveToStream(stream);
}

void TGIFImage::SaveToStream(TStream& stream)
{
    ReportProgress(TProgressStage::psStarting, 0, "Saving...");
    try {
        WriteHeader(stream);
        for (size_t i = 0; i < FFrames.size(); ++i) {
            FFrames[i]->SaveToStream(stream);
            // Example: four frames report 25, 50, 75 and 100 percent.
            ReportProgress(TProgressStage::psRunning, static_cast<int>((i + 1) * 100 / FFrames.size()),
                           "Saving...");
        }
        PutByte(stream, 0x3B);
    } catch (...) {
        // The ending stage is reported with 0 before rethrowing; the stream may already hold part
        // of the file.
        ReportProgress(TProgressStage::psEnding, 0, "Saving...");
        throw;
    }
    ReportProgress(TProgressStage::psEnding, 100, "Saving...");
}
