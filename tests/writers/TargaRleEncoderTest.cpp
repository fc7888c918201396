// The Targa writer's run-length encoder: its packets, and rows that the
// reader's decoder turns back into what was encoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Decoders.h"
#include "TargaRleEncoder.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Fills the decode target first, so a byte the decoder never writes shows as a mismatch, unless
// the row itself holds 0xEE at that place (the counting rows do, once every 256 bytes).
constexpr uint8_t kUntouched = 0xEE;

// Copies count bytes starting at from; from + count must not pass the end of data.
TBytes Slice(const TBytes& data, size_t from, size_t count)
{
    return TBytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// One expected encoding: Depth is the bits per pixel handed to the encoder, Row the raw pixel
// bytes and Packets the exact bytes EncodeRow should produce.
struct TEncodeCase {
    const char* Name;
    int Depth;
    TBytes Row;
    TBytes Packets;
};

// Lays count copies of one pixel end to end, e.g. a 3-byte pixel 200 times gives 600 bytes, a
// single run for the encoder.
TBytes RepeatPixel(const TBytes& pixel, size_t count)
{
    TBytes row;
    for (size_t i = 0; i < count; ++i)
        row.insert(row.end(), pixel.begin(), pixel.end());
    return row;
}

// Bytes 0, 1, 2, ... wrapping after 255, so at 8 bits no two neighbouring pixels are equal and the
// row has no runs at all.
TBytes Counting(size_t count)
{
    TBytes row(count);
    for (size_t i = 0; i < count; ++i)
        row[i] = static_cast<uint8_t>(i);
    return row;
}

// Takes a by value so the result is built on that copy and returned.
TBytes Concat(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// A packet header with the top bit set is a repeat packet and its low seven bits hold the pixel
// count minus one, so 0x82 repeats 3 pixels, 0xFF repeats 128 and 0xC7 repeats 72; 0x7F is a raw
// packet of 128.
TEST(TargaRLEEncoder, EncodesTheExpectedPackets)
{
    const TBytes rgb = {0x10, 0x20, 0x30};
    const TBytes counting = Counting(130);
    const TEncodeCase cases[] = {
        {"three different pixels: raw of two, raw of one", 8, {1, 2, 3}, {0x01, 1, 2, 0x00, 3}},
        {"two different pixels: two raw of one", 8, {1, 2}, {0x00, 1, 0x00, 2}},
        {"run then a lone last pixel", 8, {5, 5, 5, 7}, {0x82, 5, 0x00, 7}},
        {"raw stretch ends before a run", 16, {1, 0, 2, 0, 3, 0, 3, 0}, {0x01, 1, 0, 2, 0, 0x81, 3, 0}},
        {"200 equal pixels: repeat of 128 and of 72", 24, RepeatPixel(rgb, 200),
         Concat(Concat({0xFF}, rgb), Concat({0xC7}, rgb))},
        {"130 different pixels: raw of 128 then two raw of one", 8, counting,
         Concat(Concat({0x7F}, Slice(counting, 0, 128)), {0x00, 128, 0x00, 129})},
    };
    for (const TEncodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTargaRLEEncoder codec(c.Depth);
        // Pixel count from the row's bytes: 600 bytes at depth 24 give 200 pixels.
        const size_t pixels = c.Row.size() / codec.PixelBytes();
        // Room for the worst case of a header byte before every pixel, plus slack; only the first
        // written bytes are compared.
        TBytes target(2 * c.Row.size() + 2);
        const size_t written = codec.EncodeRow(c.Row, pixels, target);
        EXPECT_EQ(Slice(target, 0, written), c.Packets);
    }
}

// Rows of runs of every length around the packet limit, of lone pixels and of
// the costliest pattern (A B B), for every depth, decode to what was encoded.
TEST(TargaRLEEncoder, DecoderReadsWhatItEncoded)
{
    // Fixed seed, so the colours of the mixed row are the same on every run.
    std::mt19937 random(11);
    for (int depth : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        const TTargaRLEEncoder codec(depth);
        TTargaRLEDecoder decoder(depth);
        const size_t b = codec.PixelBytes();
        // A single pixel, and 300 distinct pixels that must be split into raw packets of at most
        // 128.
        std::vector<TBytes> rows = {TBytes(b, 9), Counting(300 * b)};
        TBytes costly;
        for (int i = 0; i < 50; ++i)
            costly = Concat(costly, Concat(TBytes(b, static_cast<uint8_t>(2 * i)), TBytes(2 * b, 2 * i + 1)));
        rows.push_back(costly);
        TBytes mixed;
        // Run lengths straddle the 128-pixel packet limit, and with only three colours
        // neighbouring runs may share one and merge into longer runs.
        for (size_t run : {1, 2, 3, 127, 128, 129, 257, 1, 1, 2, 1})
            mixed = Concat(mixed, RepeatPixel(TBytes(b, static_cast<uint8_t>(random() % 3)), run));
        rows.push_back(mixed);
        for (const TBytes& row : rows) {
            const size_t pixels = row.size() / b;
            TBytes packed(2 * row.size() + 2);
            const size_t written = codec.EncodeRow(row, pixels, packed);
            // The output never grows past two bytes per input byte, the bound the buffers are
            // sized for.
            EXPECT_LE(written, 2 * row.size());
            const TBytes source = Slice(packed, 0, written);
            TBytes decoded(row.size(), kUntouched);
            const TDecodeResult result = decoder.DecodePixels(source, decoded, pixels);
            // The decoder must stop exactly at the end of the packets and fill every byte of the
            // row.
            EXPECT_EQ(result.Consumed, written);
            EXPECT_EQ(result.Produced, row.size());
            EXPECT_EQ(decoded, row);
        }
    }
}

// Packing 32-bit working pixels straight into 24-bit packets gives the bytes
// of packing the row converted first, whatever the top byte holds; a row
// that is not 24-bit is refused.
TEST(TargaRLEEncoder, PacksWorkingPixelsAsTheirConvertedRow)
{
    // Fixed seed for repeatable rows.
    std::mt19937 random(5);
    const TTargaRLEEncoder codec(24);
    std::vector<std::vector<uint32_t>> rows;
    for (size_t length : {1, 2, 3, 4, 5, 8, 129, 300, 1000}) {
        std::vector<uint32_t> pixels(length);
        for (size_t x = 0; x < length;) {
            // About one colour in four is the same value, so separate runs can meet and join; run
            // lengths of 1 to 140 cross the 128 limit.
            const uint32_t colour = random() % 4 == 0 ? 0x00102030u : static_cast<uint32_t>(random());
            for (size_t run = 1 + random() % 140; run > 0 && x < length; --run)
                pixels[x++] = (colour & 0xFFFFFFu) | (static_cast<uint32_t>(random()) << 24);
        }
        rows.push_back(pixels);
    }
    // Distinct pixels with one equal pair (top bytes differing) at every
    // place, and none at all.
    for (size_t pair = 0; pair <= 20; ++pair) {
        std::vector<uint32_t> pixels(20);
        for (size_t x = 0; x < pixels.size(); ++x)
            pixels[x] = static_cast<uint32_t>(x * 0x010203u + (x << 24));
        // For pair 19 and pair 20 there is no next pixel, so those rows have no equal pair.
        if (pair + 1 < pixels.size())
            pixels[pair + 1] = (pixels[pair] & 0xFFFFFFu) | 0xAB000000u;
        rows.push_back(pixels);
    }
    for (const std::vector<uint32_t>& pixels : rows) {
        const size_t length = pixels.size();
        SCOPED_TRACE(length);
        TBytes converted;
        // Each pixel's three low bytes, lowest first, with the top byte dropped: the 24-bit row
        // that EncodeRow expects.
        for (uint32_t pixel : pixels)
            converted.insert(converted.end(), {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                                               static_cast<uint8_t>(pixel >> 16)});
        TBytes expected(2 * converted.size() + 2), packed(2 * converted.size() + 2);
        // Shrinks the buffer to the length EncodeRow reports, so the vectors compare only the
        // written bytes.
        expected.resize(codec.EncodeRow(converted, length, expected));
        packed.resize(codec.EncodeRow32(pixels, packed));
        EXPECT_EQ(packed, expected);
    }
    // EncodeRow32 only serves a 24-bit encoder.
    const TTargaRLEEncoder wide(32);
    TBytes target(16);
    const std::vector<uint32_t> one = {1};
    EXPECT_THROW(wide.EncodeRow32(one, target), EGraphicCompression);
}

TEST(TargaRLEEncoder, RejectsWhatItCannotHonour)
{
    // A depth of 12 is refused when the encoder is built.
    EXPECT_THROW(TTargaRLEEncoder(12), EGraphicCompression);
    const TTargaRLEEncoder codec(8);
    const TBytes row = {1, 2, 3, 4};
    TBytes small(4);
    // Four distinct 8-bit pixels need a raw packet of one header byte and four pixel bytes, five
    // in all, one more than the target holds.
    EXPECT_THROW(codec.EncodeRow(row, 4, small), EGraphicCompression);
    TBytes enough(10);
    // Five pixels are asked of a four-byte row.
    EXPECT_THROW(codec.EncodeRow(row, 5, enough), EGraphicCompression);
}
