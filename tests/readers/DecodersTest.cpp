/*
 * Tests the run-length decoders and the zlib-based LZ77 decoder through the shared Decode(source,
 * target) call, which reports how many source bytes it consumed and how many target bytes it
 * produced. Targets are filled with a marker byte, so any write past the reported Produced count
 * shows up. Table-driven cases check each format's packets and where decoding stops at either
 * buffer's end, and random input checks that both buffers' bounds hold. Further tests cover the
 * Targa pixel-count limit, unsupported depths, LZ77 flush modes and automatic reset, damaged
 * streams, and the StartDecoding call that Decode requires first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <zlib.h>

#include "Decoders.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The numbers after SGI and Targa are the bits per pixel that MakeDecoder passes to the
// constructors. A new kind needs an entry in kAllKinds and a case in MakeDecoder.
enum class TKind { PCX, SGI8, SGI16, CUT, PSP, RLA, PackBits, Targa8, Targa16, Targa24, Targa32 };
const TKind kAllKinds[] = {TKind::PCX,      TKind::SGI8,   TKind::SGI16,   TKind::CUT,     TKind::PSP,    TKind::RLA,
                           TKind::PackBits, TKind::Targa8, TKind::Targa16, TKind::Targa24, TKind::Targa32};

std::unique_ptr<TDecoder> MakeDecoder(TKind kind)
{
    switch (kind) {
    case TKind::PCX:
        return std::make_unique<TPCXRLEDecoder>();
    case TKind::SGI8:
        return std::make_unique<TSGIRLEDecoder>(8);
    case TKind::SGI16:
        return std::make_unique<TSGIRLEDecoder>(16);
    case TKind::CUT:
        return std::make_unique<TCUTRLEDecoder>();
    case TKind::PSP:
        return std::make_unique<TPSPRLEDecoder>();
    case TKind::RLA:
        return std::make_unique<TRLADecoder>();
    case TKind::PackBits:
        return std::make_unique<TPackbitsRLEDecoder>();
    case TKind::Targa8:
        return std::make_unique<TTargaRLEDecoder>(8);
    case TKind::Targa16:
        return std::make_unique<TTargaRLEDecoder>(16);
    case TKind::Targa24:
        return std::make_unique<TTargaRLEDecoder>(24);
    case TKind::Targa32:
        return std::make_unique<TTargaRLEDecoder>(32);
    }
    // Reached only for a value outside the enumerators, since the switch has a case for every one.
    return nullptr;
}

// Targets are filled with this byte before decoding, so any byte a decoder writes beyond its
// reported output can be detected.
constexpr uint8_t kUntouched = 0xEE;

// from is clamped to the size, so a start at or past the end checks an empty range and returns
// true. For example, size 3 and from 5 gives min 3 and true.
bool UntouchedFrom(const TBytes& target, size_t from)
{
    return std::all_of(target.begin() + static_cast<std::ptrdiff_t>(std::min(from, target.size())), target.end(),
                       [](uint8_t b) { return b == kUntouched; });
}

// Copied out of a larger buffer so that a read past the end lands outside the allocation.
TBytes Slice(const TBytes& data, size_t from, size_t count)
{
    // Both ends must lie within data. The iterator arithmetic does no bounds check of its own.
    return TBytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TBytes Compress(const TBytes& data)
{
    // compressBound gives the worst-case packed size. compress lowers size to the bytes it
    // actually wrote, and Slice trims the buffer to that length.
    uLongf size = compressBound(data.size());
    TBytes packed(size);
    EXPECT_EQ(compress(packed.data(), &size, data.data(), data.size()), Z_OK);
    return Slice(packed, 0, size);
}

// Text-like data: long matches and some noise.
TBytes SampleData(size_t size)
{
    // A fixed seed makes every run see the same data.
    std::mt19937 random(7);
    TBytes data(size);
    // For 60 of every 97 positions the byte cycles through 13 letters, giving deflate long
    // repeats. The other positions are random.
    for (size_t i = 0; i < size; ++i)
        data[i] = (i % 97 < 60) ? static_cast<uint8_t>('a' + i % 13) : static_cast<uint8_t>(random());
    return data;
}

// One decoder call: the source, the target size, the exact bytes expected at the start of the
// target, and how many source bytes the decoder should report reading.
struct TRunCase {
    const char* Name;
    TKind Kind;
    TBytes Source;
    size_t TargetSize;
    TBytes Expected; // what lands in the target
    // Can exceed the produced count. For example, the PCX C0 case reads 3 bytes and writes 1, and
    // CUT cases count the end marker.
    size_t Consumed;
};

// Trace of the "SGI8 literal, repeat, marker" case: 0x83 copies the next 3 bytes (1, 2, 3), 0x02
// repeats 9 twice, and 0x00 ends the row. That gives 5 bytes written and 7 read, and the trailing
// 0x55 stays unread.
const TRunCase kRunCases[] = {
    {"PCX C3 7F repeats 7F three times", TKind::PCX, {0xC3, 0x7F}, 3, {0x7F, 0x7F, 0x7F}, 2},
    {"PCX byte below C0 is a literal", TKind::PCX, {0x40}, 1, {0x40}, 1},
    {"PCX C0 writes nothing", TKind::PCX, {0xC0, 0xAA, 0x41}, 1, {0x41}, 3},
    {"PCX run cut at the target", TKind::PCX, {0xC5, 0x7F, 0x41}, 3, {0x7F, 0x7F, 0x7F}, 2},
    {"PCX run value past the source", TKind::PCX, {0x41, 0xC3}, 4, {0x41}, 2},

    {"SGI8 literal, repeat, marker", TKind::SGI8, {0x83, 1, 2, 3, 0x02, 9, 0x00, 0x55}, 5, {1, 2, 3, 9, 9}, 7},
    {"SGI8 early marker leaves the row short", TKind::SGI8, {0x02, 9, 0x00, 0x02, 7}, 4, {9, 9}, 3},
    {"SGI8 run cut at the target", TKind::SGI8, {0x05, 0xAA, 0x02, 0xBB, 0x00}, 3, {0xAA, 0xAA, 0xAA}, 2},
    {"SGI8 literal past the source", TKind::SGI8, {0x85, 1, 2}, 5, {1, 2}, 3},
    {"SGI8 data end without marker", TKind::SGI8, {0x02, 0xAA}, 4, {0xAA, 0xAA}, 2},

    {"SGI16 literal of two words, repeat of three",
     TKind::SGI16,
     {0x00, 0x82, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x12, 0x34, 0x00, 0x00},
     10,
     {0x00, 0x01, 0x00, 0x02, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34},
     12},
    {"SGI16 run cut to whole words",
     TKind::SGI16,
     {0x00, 0x03, 0x12, 0x34, 0x00, 0x00},
     5,
     {0x12, 0x34, 0x12, 0x34},
     6},
    {"SGI16 literal past the source", TKind::SGI16, {0x00, 0x83, 0x00, 0x01, 0x00}, 6, {0x00, 0x01}, 5},
    {"SGI16 half a control word", TKind::SGI16, {0x00, 0x02, 0xAB, 0xCD, 0x00}, 6, {0xAB, 0xCD, 0xAB, 0xCD}, 5},
    {"SGI16 repeat word past the source", TKind::SGI16, {0x00, 0x05, 0x12}, 10, {}, 3},

    {"CUT record ends just after its marker",
     TKind::CUT,
     {0x05, 0x00, 0x82, 0xAA, 0x02, 1, 2, 0x00, 0x83, 0xFF},
     4,
     {0xAA, 0xAA, 1, 2},
     8},
    {"CUT run cut at the target, marker still taken",
     TKind::CUT,
     {0x04, 0x00, 0x85, 0xAA, 0x00, 0xFF},
     2,
     {0xAA, 0xAA},
     5},
    {"CUT literal past the source", TKind::CUT, {0x04, 0x00, 0x05, 1, 2}, 5, {1, 2}, 5},
    {"CUT record shorter than its length field", TKind::CUT, {0x05}, 4, {}, 1},

    {"PSP 85 AA repeats AA five times", TKind::PSP, {0x85, 0xAA}, 5, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 2},
    {"PSP 02 copies two bytes", TKind::PSP, {0x02, 0x10, 0x20}, 2, {0x10, 0x20}, 3},
    {"PSP run cut at the target", TKind::PSP, {0x85, 0xAA, 0x01, 0xBB}, 3, {0xAA, 0xAA, 0xAA}, 2},
    {"PSP literal past the source", TKind::PSP, {0x05, 0x10}, 4, {0x10}, 2},

    {"RLA FE copies two bytes", TKind::RLA, {0xFE, 1, 2}, 2, {1, 2}, 3},
    {"RLA 03 repeats four times", TKind::RLA, {0x03, 0x55}, 4, {0x55, 0x55, 0x55, 0x55}, 2},
    {"RLA run cut at the target", TKind::RLA, {0x7F, 0x55, 0x00, 0x66}, 4, {0x55, 0x55, 0x55, 0x55}, 2},
    {"RLA literal past the source", TKind::RLA, {0xFC, 1}, 4, {1}, 2},

    {"PackBits literal, repeat, 80 does nothing",
     TKind::PackBits,
     {0x02, 1, 2, 3, 0xFE, 9, 0x80, 0x00, 0x41},
     7,
     {1, 2, 3, 9, 9, 9, 0x41},
     9},
    {"PackBits repeat cut at the target", TKind::PackBits, {0xFD, 9, 0x00, 0x41}, 2, {9, 9}, 2},
    {"PackBits literal cut at the target", TKind::PackBits, {0x03, 1, 2, 3, 4}, 2, {1, 2}, 5},
    {"PackBits literal past the source", TKind::PackBits, {0x03, 1, 2}, 4, {1, 2}, 3},
    {"PackBits repeat value past the source", TKind::PackBits, {0xFE}, 3, {}, 1},

    {"Targa24 repeat and raw packets",
     TKind::Targa24,
     {0x81, 1, 2, 3, 0x00, 4, 5, 6},
     9,
     {1, 2, 3, 1, 2, 3, 4, 5, 6},
     8},
    {"Targa8 repeat cut at the count", TKind::Targa8, {0x84, 7, 0x00, 8}, 3, {7, 7, 7}, 2},
    {"Targa8 raw packet cut at the count, consumed whole", TKind::Targa8, {0x04, 1, 2, 3, 4, 5, 0x00, 9}, 2, {1, 2}, 6},
    {"Targa16 target holds whole pixels only", TKind::Targa16, {0x81, 0x11, 0x22}, 5, {0x11, 0x22, 0x11, 0x22}, 3},
    {"Targa16 raw pixel past the source", TKind::Targa16, {0x01, 0x11, 0x22, 0x33}, 4, {0x11, 0x22}, 4},
    {"Targa32 repeat pixel past the source", TKind::Targa32, {0x85, 1, 2}, 8, {}, 3},
};

TEST(RunLengthDecoders, DecodeTheirPacketsAndStopAtEitherEnd)
{
    for (const TRunCase& c : kRunCases) {
        SCOPED_TRACE(c.Name);
        // Each case decodes a fresh copy of its source bytes.
        const TBytes source = c.Source;
        TBytes target(c.TargetSize, kUntouched);
        const TDecodeResult result = MakeDecoder(c.Kind)->Decode(source, target);
        EXPECT_EQ(result.Consumed, c.Consumed);
        // An ASSERT failure here returns from the whole test, so the cases after it are not run.
        ASSERT_EQ(result.Produced, c.Expected.size());
        EXPECT_TRUE(std::equal(c.Expected.begin(), c.Expected.end(), target.begin()));
        // Every byte after Produced must still hold the fill value, so writes go no further than
        // reported.
        EXPECT_TRUE(UntouchedFrom(target, result.Produced));
    }
}

// Random bytes are mostly runs that point past the source or past the target.
TEST(RunLengthDecoders, HostileInputStaysInsideBothBuffers)
{
    // Seeded so that any failing round can be reproduced.
    std::mt19937 random(20240601);
    for (TKind kind : kAllKinds) {
        const auto decoder = MakeDecoder(kind);
        for (int round = 0; round < 3000; ++round) {
            // Sources are 0 to 47 random bytes and targets 0 to 23 bytes, so empty buffers on
            // either side are included.
            TBytes source(random() % 48);
            for (uint8_t& b : source)
                b = static_cast<uint8_t>(random());
            TBytes target(random() % 24, kUntouched);
            const TDecodeResult result = decoder->Decode(source, target);
            ASSERT_LE(result.Consumed, source.size());
            ASSERT_LE(result.Produced, target.size());
            // The kind is printed as its enumerator number because it has no name output.
            ASSERT_TRUE(UntouchedFrom(target, result.Produced)) << "kind " << static_cast<int>(kind);
        }
    }
}

// DecodePixels limits output to a pixel count, not to the target's size.
TEST(TargaRLEDecoder, StopsAtThePixelCountInsideALargerTarget)
{
    TTargaRLEDecoder codec(24);
    const TBytes source = {0x84, 1, 2, 3, 0x00, 4, 5, 6};
    TBytes target(30, kUntouched);
    // 0x84 starts a repeat of 5 pixels, but the count of 3 stops it after 9 bytes. Only the header
    // and the one 3-byte pixel are read, 4 bytes in all, and the 0x00 packet is never reached.
    const TDecodeResult result = codec.DecodePixels(source, target, 3);
    EXPECT_EQ(result.Consumed, 4u);
    EXPECT_EQ(result.Produced, 9u);
    EXPECT_EQ(Slice(target, 0, 9), (TBytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_TRUE(UntouchedFrom(target, 9));
}

TEST(TargaRLEDecoder, RejectsWhatItCannotHonour)
{
    // 12 bits per pixel is a depth that neither constructor accepts, so both throw.
    EXPECT_THROW(TTargaRLEDecoder(12), EGraphicCompression);
    EXPECT_THROW(TSGIRLEDecoder(12), EGraphicCompression);
}

TEST(LZ77Decoder, InflatesZlibDataAndIgnoresCallsAfterTheEnd)
{
    const TBytes data = SampleData(5000);
    const TBytes packed = Compress(data);
    // Z_FINISH with no automatic reset, so the decoder stays at the stream end once it gets there.
    TLZ77Decoder decoder(Z_FINISH, false);
    decoder.StartDecoding();
    TBytes target(data.size());
    const TDecodeResult result = decoder.Decode(packed, target);
    EXPECT_EQ(decoder.Status(), Z_STREAM_END);
    EXPECT_EQ(result.Consumed, packed.size());
    EXPECT_EQ(result.Produced, data.size());
    EXPECT_EQ(target, data);

    // After Z_STREAM_END, a further call reads nothing and writes nothing, and FinishDecoding
    // still succeeds.
    TBytes again(16, kUntouched);
    const TDecodeResult second = decoder.Decode(packed, again);
    EXPECT_EQ(second.Consumed, 0u);
    EXPECT_EQ(second.Produced, 0u);
    EXPECT_TRUE(UntouchedFrom(again, 0));
    EXPECT_NO_THROW(decoder.FinishDecoding());
}

// As the PNG reader feeds it: input in pieces, output in windows, the
// caller moving on by what each call reports.
TEST(LZ77Decoder, PartialFlushFollowsThePositionsItReports)
{
    const TBytes data = SampleData(5000);
    const TBytes packed = Compress(data);
    // Partial flush lets each call return whatever output the given input allows.
    TLZ77Decoder decoder(Z_PARTIAL_FLUSH, false);
    decoder.StartDecoding();
    TBytes target(data.size());
    size_t in = 0;
    size_t out = 0;
    // The loop runs while the status is Z_OK. The cap on calls ends the test if the decoder stops
    // making progress.
    for (int call = 0; call < 10000 && decoder.Status() == Z_OK; ++call) {
        // Input arrives in pieces of at most 11 bytes and output goes into windows of at most 97
        // bytes, each starting where the previous call's reported counts left off.
        const auto source = std::span<const uint8_t>(packed).subspan(in, std::min<size_t>(11, packed.size() - in));
        const auto window = std::span<uint8_t>(target).subspan(out, std::min<size_t>(97, target.size() - out));
        const TDecodeResult result = decoder.Decode(source, window);
        // The decoder's available input and output counts must equal what this call left unused.
        EXPECT_EQ(decoder.AvailableInput(), source.size() - result.Consumed);
        EXPECT_EQ(decoder.AvailableOutput(), window.size() - result.Produced);
        in += result.Consumed;
        out += result.Produced;
    }
    EXPECT_EQ(decoder.Status(), Z_STREAM_END);
    EXPECT_EQ(in, packed.size());
    EXPECT_EQ(out, data.size());
    EXPECT_EQ(target, data);
    decoder.FinishDecoding();
}

TEST(LZ77Decoder, AutomaticResetDecodesEveryCallAfresh)
{
    const TBytes data = SampleData(800);
    const TBytes packed = Compress(data);
    // With automatic reset, the same complete stream decodes in full on each call, and each call
    // ends at Z_STREAM_END.
    TLZ77Decoder decoder(Z_FINISH, true);
    decoder.StartDecoding();
    for (int call = 0; call < 2; ++call) {
        TBytes target(data.size());
        EXPECT_EQ(decoder.Decode(packed, target).Produced, data.size());
        EXPECT_EQ(decoder.Status(), Z_STREAM_END);
        EXPECT_EQ(target, data);
    }
    decoder.FinishDecoding();
}

TEST(LZ77Decoder, DamagedStreamsEndDecodingInsideTheirBuffers)
{
    const TBytes data = SampleData(600);
    const TBytes packed = Compress(data);
    // Uses a fresh decoder for each input. The result pairs the status after FinishDecoding with
    // the counts, which must stay within both buffers.
    auto decode = [&](const TBytes& source, size_t targetSize) {
        TLZ77Decoder decoder(Z_FINISH, false);
        decoder.StartDecoding();
        TBytes target(targetSize);
        const TDecodeResult result = decoder.Decode(source, target);
        EXPECT_LE(result.Consumed, source.size());
        EXPECT_LE(result.Produced, target.size());
        decoder.FinishDecoding();
        return std::make_pair(decoder.Status(), result);
    };
    // No proper prefix of the stream may be reported as complete.
    for (size_t length = 0; length < packed.size(); ++length)
        EXPECT_NE(decode(Slice(packed, 0, length), data.size()).first, Z_STREAM_END) << "cut at " << length;
    // Flipped bytes may decode in any way. Only the buffer bounds checked inside decode are
    // required.
    for (size_t at = 0; at < packed.size(); ++at) {
        TBytes damaged = packed;
        damaged[at] ^= 0x5A;
        decode(damaged, data.size());
    }
    TBytes badHeader = packed;
    // A zero first byte names no deflate compression method in the zlib header, so zlib reports a
    // data error.
    badHeader[0] = 0x00;
    EXPECT_EQ(decode(badHeader, data.size()).first, Z_DATA_ERROR);
    // With Z_FINISH and a target half the needed size, zlib fills the target exactly and returns
    // Z_BUF_ERROR.
    const auto [status, result] = decode(packed, data.size() / 2);
    EXPECT_EQ(status, Z_BUF_ERROR);
    EXPECT_EQ(result.Produced, data.size() / 2);
}

// Decode called without StartDecoding must throw EGraphicCompression with this message. FAIL
// catches the case where nothing is thrown.
TEST(LZ77Decoder, DecodeBeforeStartRaises)
{
    TLZ77Decoder decoder(Z_FINISH, false);
    TBytes source(4), target(4);
    try {
        decoder.Decode(source, target);
        FAIL() << "no exception";
    } catch (const EGraphicCompression& e) {
        EXPECT_EQ(e.Message(), "LZ77 decompression error.");
    }
}

} // namespace
