/*
 * Run-length decoders for Targa, PCX, SGI, Dr. Halo, Paint Shop Pro, Alias/Wavefront and PackBits
 * data, all driven through one local cursor, plus a zlib inflate wrapper. Each Decode takes one
 * source block and one target block and returns how many bytes it consumed and how many it wrote.
 * The run decoders keep no run state between calls, so a run cut short at the end of the target is
 * not continued by the next call. The LZ77 decoder needs StartDecoding before any Decode and
 * FinishDecoding at the end; its destructor ends a stream that is still open.
 */
#include "Decoders.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace {

// The single message for every zlib failure: a failed init, Decode before StartDecoding, and a
// failed end.
const char* const kLZ77Error = "LZ77 decompression error.";

// The two positions of a run-length decode and the two moves every format
// is built from. Units are 1 byte, or a 16-bit word or a pixel: a unit is
// only ever read or written whole.
class TRunCursor {
public:
    // Both spans are views, so the caller keeps both buffers alive while the cursor is in use.
    TRunCursor(std::span<const uint8_t> source, std::span<uint8_t> target) : FSource(source), FTarget(target) {}

    size_t SourceLeft() const { return FSource.size() - FIn; }
    size_t TargetLeft() const { return FTarget.size() - FOut; }
    // Callers make sure SourceLeft() is larger than offset, because span indexing does no bounds
    // check.
    uint8_t Peek(size_t offset = 0) const { return FSource[FIn + offset]; }
    uint8_t Next() { return FSource[FIn++]; }
    // Clamped so FIn never passes the end of the source, which keeps SourceLeft from wrapping.
    void Skip(size_t count) { FIn += std::min(count, SourceLeft()); }
    // Callers check TargetLeft() > 0 first.
    void Put(uint8_t value) { FTarget[FOut++] = value; }
    TDecodeResult Result() const { return {FIn, FOut}; }

    // Writes the next unit count times, cut to the target. A unit the source
    // holds only in part is consumed and written nowhere.
    void Repeat(size_t count, size_t unit = 1)
    {
        // A trailing partial unit consumes the rest of the source, so the caller's loop ends.
        if (SourceLeft() < unit) {
            FIn = FSource.size();
            return;
        }
        const uint8_t* value = FSource.data() + FIn;
        FIn += unit;
        // Example: 10 target bytes left, unit 3, count 5 gives min(5, 3) * 3 = 9 bytes, and the
        // spare byte is left unwritten.
        const size_t bytes = std::min(count, TargetLeft() / unit) * unit;
        uint8_t* out = FTarget.data() + FOut;
        FOut += bytes;
        if (bytes == 0)
            return;
        if (unit == 1) {
            std::memset(out, *value, bytes);
            return;
        }
        // Doubling copies: a run costs a handful of memcpy calls, not one per unit.
        std::memcpy(out, value, unit);
        // Each step copies at most what is already written, so the ranges never overlap as memcpy
        // requires. With unit 2 and 16 bytes the steps are 2, 4 and 8.
        for (size_t done = unit; done < bytes;) {
            const size_t step = std::min(done, bytes - done);
            std::memcpy(out + done, out, step);
            done += step;
        }
    }

    // Copies the next count units, cut to the target and to the whole units
    // the source holds; the packet is consumed as far as the source goes.
    void Literal(size_t count, size_t unit = 1)
    {
        // Example: count 4, unit 2, 5 source bytes and 2 target bytes give available 2 and one
        // unit (2 bytes) copied. Skip(8) then clamps to the 5 bytes left.
        const size_t available = std::min(count, SourceLeft() / unit);
        const size_t bytes = std::min(available, TargetLeft() / unit) * unit;
        if (bytes > 0)
            std::memcpy(FTarget.data() + FOut, FSource.data() + FIn, bytes);
        FOut += bytes;
        Skip(count * unit);
    }

private:
    std::span<const uint8_t> FSource;
    std::span<uint8_t> FTarget;
    size_t FIn = 0;
    size_t FOut = 0;
};

} // namespace

// ---------------------------------------------------------------- Targa

size_t TargaPixelBytes(int pixelDepthBits)
{
    switch (pixelDepthBits) {
    case 8:
    case 15:
    case 16:
    case 24:
    case 32:
        // Whole bytes per pixel, with 15 rounding up: 8→1, 15→2, 16→2, 24→3, 32→4.
        return static_cast<size_t>(pixelDepthBits + 1) / 8;
    default:
        throw EGraphicCompression(
            Format("Targa run-length data with %d bits per pixel are not supported.", pixelDepthBits));
    }
}

TTargaRLEDecoder::TTargaRLEDecoder(int pixelDepthBits) : FPixelBytes(TargaPixelBytes(pixelDepthBits)) {}

TDecodeResult TTargaRLEDecoder::DecodePixels(std::span<const uint8_t> source, std::span<uint8_t> target,
                                             size_t pixelCount)
{
    // The target is trimmed to whole pixels, so the count written never exceeds pixels *
    // FPixelBytes.
    const size_t pixels = std::min(pixelCount, target.size() / FPixelBytes);
    TRunCursor cursor(source, target.first(pixels * FPixelBytes));
    while (cursor.TargetLeft() > 0 && cursor.SourceLeft() > 0) {
        const uint8_t packet = cursor.Next();
        // The low 7 bits plus one give the pixel count, and the high bit selects a repeat. So 0x85
        // repeats the next pixel 6 times and 0x05 copies 6 pixels.
        const size_t count = (packet & 0x7F) + 1u;
        if (packet & 0x80)
            cursor.Repeat(count, FPixelBytes);
        else
            cursor.Literal(count, FPixelBytes);
    }
    return cursor.Result();
}

TDecodeResult TTargaRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    // Target bytes short of a whole pixel are ignored.
    return DecodePixels(source, target, target.size() / FPixelBytes);
}

// ---------------------------------------------------------------- PCX

TDecodeResult TPCXRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    TRunCursor cursor(source, target);
    while (cursor.TargetLeft() > 0 && cursor.SourceLeft() > 0) {
        const uint8_t code = cursor.Next();
        // Codes below 0xC0 are literal bytes. Otherwise the low 6 bits repeat the next byte, so
        // 0xC0 consumes that byte and writes nothing.
        if (code < 0xC0)
            cursor.Put(code);
        else
            cursor.Repeat(code & 0x3F);
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- SGI

TSGIRLEDecoder::TSGIRLEDecoder(int bitsPerSample) : FBitsPerSample(bitsPerSample)
{
    // Any other depth is refused at construction, so Decode only chooses between the two routines.
    if (bitsPerSample != 8 && bitsPerSample != 16)
        throw EGraphicCompression(
            Format("SGI run-length data with %d bits per sample are not supported.", bitsPerSample));
}

TDecodeResult TSGIRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    return FBitsPerSample == 16 ? Decode16(source, target) : Decode8(source, target);
}

// The marker is looked for before the target is found full, so that a row
// that fills its target exactly still consumes its marker.
TDecodeResult TSGIRLEDecoder::Decode8(std::span<const uint8_t> source, std::span<uint8_t> target) const
{
    TRunCursor cursor(source, target);
    while (cursor.SourceLeft() > 0) {
        const uint8_t code = cursor.Peek();
        // 0x00 and 0x80 both give count 0 and end the row. Here a set high bit means a literal,
        // the opposite of the Dr. Halo decoder.
        const size_t count = code & 0x7F;
        if (count == 0) {
            cursor.Skip(1);
            break;
        }
        // A full target stops the loop before the code is consumed, so the consumed count stops
        // just in front of it.
        if (cursor.TargetLeft() == 0)
            break;
        cursor.Skip(1);
        if (code & 0x80)
            cursor.Literal(count);
        else
            cursor.Repeat(count);
    }
    return cursor.Result();
}

TDecodeResult TSGIRLEDecoder::Decode16(std::span<const uint8_t> source, std::span<uint8_t> target) const
{
    TRunCursor cursor(source, target);
    while (cursor.SourceLeft() > 0) {
        // A lone trailing byte cannot form a code word; it is consumed and decoding ends.
        if (cursor.SourceLeft() < 2) {
            cursor.Skip(1);
            break;
        }
        // Only the second byte of each 2-byte code word is examined, and the first is skipped
        // along with it. Counts are in 2-byte samples.
        const uint8_t code = cursor.Peek(1);
        const size_t count = code & 0x7F;
        if (count == 0) {
            cursor.Skip(2);
            break;
        }
        if (cursor.TargetLeft() < 2)
            break;
        cursor.Skip(2);
        if (code & 0x80)
            cursor.Literal(count, 2);
        else
            cursor.Repeat(count, 2);
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- Dr. Halo

TDecodeResult TCUTRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    TRunCursor cursor(source, target);
    cursor.Skip(2); // the record's length; the marker, not the length, ends it
    while (cursor.SourceLeft() > 0) {
        const uint8_t code = cursor.Peek();
        // A zero byte ends the record.
        if (code == 0) {
            cursor.Skip(1);
            break;
        }
        if (cursor.TargetLeft() == 0)
            break;
        cursor.Skip(1);
        // A set high bit repeats the next byte code & 0x7F times (0x80 consumes that byte and
        // writes nothing). Any other code copies that many bytes.
        if (code & 0x80)
            cursor.Repeat(code & 0x7F);
        else
            cursor.Literal(code);
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- Paintshop Pro

TDecodeResult TPSPRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    TRunCursor cursor(source, target);
    while (cursor.SourceLeft() > 0 && cursor.TargetLeft() > 0) {
        const uint8_t code = cursor.Next();
        // 0x80 consumes its value byte and writes nothing. A code of 0 consumes only itself.
        if (code >= 0x80)
            cursor.Repeat(code - 0x80u);
        else
            cursor.Literal(code);
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- Alias/Wavefront

TDecodeResult TRLADecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    TRunCursor cursor(source, target);
    while (cursor.SourceLeft() > 0 && cursor.TargetLeft() > 0) {
        // Signed codes: -1..-128 copy 1..128 bytes, and 0..127 repeat the next byte 1..128 times.
        const int code = static_cast<int8_t>(cursor.Next());
        if (code < 0)
            cursor.Literal(static_cast<size_t>(-code));
        else
            cursor.Repeat(static_cast<size_t>(code) + 1);
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- PackBits

TDecodeResult TPackbitsRLEDecoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    TRunCursor cursor(source, target);
    while (cursor.SourceLeft() > 0 && cursor.TargetLeft() > 0) {
        // 0..127 copy code + 1 bytes, and -1..-127 repeat the next byte 2..128 times. -128
        // consumes only itself.
        const int code = static_cast<int8_t>(cursor.Next());
        if (code >= 0)
            cursor.Literal(static_cast<size_t>(code) + 1);
        else if (code != -128)
            cursor.Repeat(static_cast<size_t>(1 - code));
    }
    return cursor.Result();
}

// ---------------------------------------------------------------- LZ77

TLZ77Decoder::TLZ77Decoder(int flushMode, bool autoReset)
    : FStream(std::make_unique<z_stream_s>()), FFlushMode(flushMode), FAutoReset(autoReset)
{
}

// A reader that fails between start and finish still frees zlib's state.
TLZ77Decoder::~TLZ77Decoder()
{
    if (FStarted)
        inflateEnd(FStream.get());
}

void TLZ77Decoder::StartDecoding()
{
    // Restarting ends any previous stream first. Zeroing the struct gives zlib null allocators, so
    // it uses its defaults.
    if (FStarted)
        inflateEnd(FStream.get());
    *FStream = z_stream_s{};
    // Cleared before init, so a failing init leaves the destructor nothing to end.
    FStarted = false;
    if (inflateInit(FStream.get()) < 0)
        throw EGraphicCompression(kLZ77Error);
    FStarted = true;
    FStatus = 0;
}

TDecodeResult TLZ77Decoder::Decode(std::span<const uint8_t> source, std::span<uint8_t> target)
{
    if (!FStarted)
        throw EGraphicCompression(kLZ77Error);
    // zlib counts in 32 bits; a larger block is simply taken in part.
    const uInt packed = static_cast<uInt>(std::min<size_t>(source.size(), UINT_MAX));
    const uInt unpacked = static_cast<uInt>(std::min<size_t>(target.size(), UINT_MAX));
    z_stream_s& stream = *FStream;
    stream.next_in = const_cast<Bytef*>(source.data());
    stream.avail_in = packed;
    // With autoReset every block is inflated as a stream of its own.
    if (FAutoReset)
        FStatus = inflateReset(&stream);
    // Any non-zero status, including the end of the stream, makes later calls return zero counts
    // until a reset or a new StartDecoding.
    if (FStatus != 0)
        return {};
    stream.next_out = target.data();
    stream.avail_out = unpacked;
    FStatus = inflate(&stream, FFlushMode);
    // Counts for this call only: input consumed and output produced.
    return {packed - stream.avail_in, unpacked - stream.avail_out};
}

void TLZ77Decoder::FinishDecoding()
{
    if (!FStarted)
        return;
    // Cleared before inflateEnd, so a throwing end is not repeated by the destructor.
    FStarted = false;
    if (inflateEnd(FStream.get()) < 0)
        throw EGraphicCompression(kLZ77Error);
}

size_t TLZ77Decoder::AvailableInput() const
{
    // Bytes of the last source block that inflate left unread.
    return FStream->avail_in;
}

size_t TLZ77Decoder::AvailableOutput() const
{
    // Room left in the last target block, not yet filled.
    return FStream->avail_out;
}
