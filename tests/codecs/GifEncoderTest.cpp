/*
 * Checks the GIF writer at two levels: the bytes and code stream EncodeRaster makes with either
 * encoder, read back by a local code reader and by DecodeRaster, and whole files from TGIFImage,
 * checked at fixed byte offsets and read by giflib and ImageMagick. Raster formats list width,
 * height, interlacing, bits and colour count.
 */
#include <gtest/gtest.h>

#include <random>

#include "GifTestHelpers.h"
#include "Prerequisites.h"
#include "gif/GifDecoder.h"
#include "gif/GifEncoder.h"

using namespace giftest;
using namespace testsupport;

namespace {

std::vector<uint8_t> EncodeToBytes(const std::vector<uint8_t>& pixels, const TGIFRasterFormat& format,
                                   TGIFEncoding method)
{
    TMemoryStream stream;
    EncodeRaster(stream, pixels.data(), format, method);
    return stream.Bytes();
}

// The codes of a raster, read with the width rules of a standard decoder.
std::vector<int> ReadCodes(const std::vector<uint8_t>& raster)
{
    // Byte 0 is the minimum code size; the length-prefixed sub-blocks after it are joined until a
    // zero length.
    std::vector<uint8_t> data;
    size_t pos = 1;
    while (raster[pos] != 0) {
        data.insert(data.end(), raster.begin() + static_cast<ptrdiff_t>(pos + 1),
                    raster.begin() + static_cast<ptrdiff_t>(pos + 1 + raster[pos]));
        pos += 1 + raster[pos];
    }
    // Clear is 1 << min and end clear + 1; codes start one bit wider than min, and the first free
    // code is clear + 2.
    const int min = raster[0], clear = 1 << min;
    int width = min + 1, next = clear + 2, bit = 0;
    bool first = true;
    std::vector<int> codes;
    while (bit + width <= static_cast<int>(data.size()) * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((data[static_cast<size_t>(bit >> 3)] >> (bit & 7)) & 1) << i;
        codes.push_back(code);
        if (code == clear + 1)
            break;
        if (code == clear) {
            width = min + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        // The first code after a clear adds no table entry, so next advances only from the second
        // code on, and not past 4096.
        if (!first && next < 4096)
            ++next;
        first = false;
        // Width grows when next reaches a power of two: with min 8, 9 bits become 10 once next is
        // 512, up to 12.
        if (next == (1 << width) && width < 12)
            ++width;
    }
    return codes;
}

} // namespace

TEST(GifEncoder, OnePixelRasterBytesWithEitherEncoder)
{
    for (TGIFEncoding method : {TGIFEncoding::LzwEncoding, TGIFEncoding::RunLengthEncoding}) {
        // Min code size 8, one 4-byte sub-block, terminator: clear 256, 0 and end 257 as 9-bit
        // codes take 27 bits; 256 sets bit 0 of the second byte, 257 bit 2 of the third and
        // fourth. Both encoders must write exactly this.
        const auto bytes = EncodeToBytes({0}, {1, 1, false, 8, 256}, method);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}));
    }
}

TEST(GifEncoder, RunAfterClearUsesTheFirstFreeCode)
{
    const auto bytes = EncodeToBytes({5, 5, 5}, {3, 1, false, 8, 256}, TGIFEncoding::RunLengthEncoding);
    // After clear and 5, code 258 is the first free code, which the decoder reads as 5 followed by
    // 5, covering the last two pixels; then end.
    EXPECT_EQ(ReadCodes(bytes), (std::vector<int>{256, 5, 258, 257}));
}

TEST(GifEncoder, InterlacedRowsAreStoredPassByPass)
{
    // Passes take every eighth row from 0, every eighth from 4, every fourth from 2, then every
    // second from 1: for ten rows 0 and 8, then 4, then 2 and 6, then the odd rows.
    EXPECT_EQ(GifRowOrder(3, true), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(GifRowOrder(10, true), (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    // Three rows of distinct colours, read back in stored order.
    const auto raster = EncodeToBytes({0, 1, 2}, {1, 3, true, 2, 4}, TGIFEncoding::LzwEncoding);
    TGIFReader reader(raster.data(), raster.size());
    // Starts at 9 so unwritten bytes would show; decoding as not interlaced keeps the stored
    // order, which must be 0, 2, 1.
    uint8_t stored[3] = {9, 9, 9};
    DecodeRaster(reader, stored, 1, 3, false, [](const std::string&) {});
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 3), (std::vector<uint8_t>{0, 2, 1}));
}

TEST(GifEncoder, LzwNeverCreatesCode4095AndStaysWithin12Bits)
{
    // A fixed seed keeps the noise the same each run; noise has few repeats, so the table fills.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(64 * 256);
    for (auto& p : noise)
        p = static_cast<uint8_t>(random());
    const auto raster = EncodeToBytes(noise, {64, 256, false, 8, 256}, TGIFEncoding::LzwEncoding);
    const auto codes = ReadCodes(raster);
    // Between two clears at most 4095 - 258 entries are made: one per code after the first.
    int sinceClear = 0, clears = 0;
    for (int code : codes) {
        if (code == 256) {
            ++clears;
            sinceClear = 0;
            continue;
        }
        EXPECT_LT(code, 4095);
        ++sinceClear;
        // sinceClear codes make sinceClear - 1 entries from 258 on, which must not exceed 4096.
        ASSERT_LE(258 + sinceClear - 1, 4095 + 1);
    }
    // More than one clear shows the table was reset within the stream.
    EXPECT_GE(clears, 2);
    // And it decodes back to the noise.
    std::vector<uint8_t> decoded(noise.size());
    TGIFReader reader(raster.data(), raster.size());
    DecodeRaster(reader, decoded.data(), 64, 256, false, [](const std::string&) {});
    EXPECT_EQ(decoded, noise);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(GifEncoder, PixelOutsideTheTableIsRefused)
{
    // 2 bits but 3 colours: index 3 fits the bits but not the table.
    TMemoryStream stream;
    const std::vector<uint8_t> pixels{0, 3};
    EXPECT_THROW(
        try { EncodeRaster(stream, pixels.data(), {2, 1, false, 2, 3}, TGIFEncoding::LzwEncoding); } catch (
            const EGIFError& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
            throw;
        },
        EGIFError);
}

TEST(GifWriter, ThreeEntryTableIsPaddedAndPacked)
{
    TGIFImage gif;
    gif.AddFrame(IndexedBitmap(2, 2, DistinctPalette(3), [](int x, int y) { return (x + y) % 3; }));
    // The imported table holds 256 entries; cut it to three.
    TGIFFrame& frame = gif.Frame(0);
    const TPalette three = DistinctPalette(3);
    // Three colours need a 2-bit table of four entries, so the writer must pad one.
    frame.LocalColors().LoadFromPalette(three);
    const auto bytes = SaveToBytes(gif);
    ASSERT_GE(bytes.size(), 13u + 10u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    // Signature and logical screen descriptor take 13 bytes, so the image descriptor starts at 13.
    EXPECT_EQ(bytes[13], 0x2C);
    // Descriptor byte 9 is its flags: 0x81 is the local table bit with size field 1, 2 to the
    // power 1 + 1 = 4 entries, 12 bytes from byte 23.
    EXPECT_EQ(bytes[13 + 9], 0x81);
    // Bytes 32 to 34 are the fourth, padded entry; byte 35 follows the table.
    EXPECT_EQ(bytes[13 + 10 + 9], 0);
    EXPECT_EQ(bytes[13 + 10 + 10], 0);
    EXPECT_EQ(bytes[13 + 10 + 11], 0);
    EXPECT_EQ(bytes[13 + 10 + 12], 2); // minimum code size of a 2-bit table
}

TEST(GifWriter, TransparentIndexOutsideTheTableWarnsAndBecomesZero)
{
    TGIFImage gif;
    std::vector<std::string> warnings;
    gif.OnWarning = [&](TGIFImage&, int, const std::string& m) { warnings.push_back(m); };
    gif.AddFrame(IndexedBitmap(2, 2, DistinctPalette(4), [](int x, int) { return x; }));
    gif.Frame(0).LocalColors().LoadFromPalette(DistinctPalette(4));
    auto* gce = gif.Frame(0).Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(gif.Frame(0)));
    // The table has four entries, so 5 is out of range: OnWarning is called and 0 stored.
    gce->SetTransparentIndex(5);
    EXPECT_EQ(gce->TransparentIndex(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    // ControlExtension finds the added extension in the frame's list and returns null after
    // Delete.
    EXPECT_EQ(gif.Frame(0).ControlExtension(), gce);
    gif.Frame(0).Extensions().Delete(gce);
    EXPECT_EQ(gif.Frame(0).ControlExtension(), nullptr);
}

TEST(GifWriter, ImageWithoutFramesCannotBeSavedAndEmptyFramesWriteOnlyExtensions)
{
    TGIFImage gif;
    TMemoryStream stream;
    EXPECT_THROW(gif.SaveToStream(stream), EGIFError);
    gif.AddFrame(std::make_unique<TGIFFrame>(&gif));
    auto* comment = gif.Frame(0).Extensions().Add(std::make_unique<TGIFCommentExtension>(gif.Frame(0)));
    comment->Text = {"hi"};
    const auto bytes = SaveToBytes(gif);
    const std::vector<uint8_t> tail(bytes.begin() + 13, bytes.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // After the 13-byte header: comment introducer 0x21 0xFE, one 2-byte sub-block "hi",
    // terminator 0 and trailer 0x3B; the empty frame writes no descriptor.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x21, 0xFE, 2, 'h', 'i', 0, 0x3B}));
}

TEST(GifWriter, TooLargePictureIsRefusedBeforeWork)
{
    TGIFImage gif;
    // GIF sizes are 16-bit, at most 65535, so a 65536-pixel width is refused and no frame is
    // added.
    TBitmap wide(65536, 1, pf24bit);
    EXPECT_THROW(gif.Assign(wide), EGIFError);
    EXPECT_EQ(gif.FrameCount(), 0);
}

// What we write is read by giflib and ImageMagick with the same colours at
// every pixel (the palette colours are distinct, so the indices agree too).
TEST(GifWriter, IndependentDecodersReadWhatWeWrite)
{
    if (!HaveTool("gif2rgb") || !HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "giflib tools or ImageMagick missing";
    TempDir dir;
    struct Case {
        TGIFEncoding Method;
        bool Interlaced;
        int Colors;
        bool Transparent;
    };
    const Case cases[] = {{TGIFEncoding::LzwEncoding, false, 256, false},
                          {TGIFEncoding::RunLengthEncoding, false, 256, false},
                          {TGIFEncoding::LzwEncoding, true, 16, true},
                          {TGIFEncoding::RunLengthEncoding, true, 2, true},
                          {TGIFEncoding::RunLengthEncoding, false, 5, false}};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        const int w = 37, h = 23;
        std::vector<int> index(static_cast<size_t>(w * h));
        for (size_t i = 0; i < index.size(); ++i)
            index[i] = (i % 7 < 4) ? static_cast<int>(i / 50) % c.Colors : static_cast<int>(random() % c.Colors);
        TGIFImage gif;
        gif.SetEncodingMethod(c.Method);
        gif.AddFrame(IndexedBitmap(w, h, DistinctPalette(c.Colors),
                                   [&](int x, int y) { return index[static_cast<size_t>(y * w + x)]; }));
        TGIFFrame& frame = gif.Frame(0);
        // As in the padding test, the local table is cut to exactly c.Colors entries, 5 included.
        frame.LocalColors().LoadFromPalette(DistinctPalette(c.Colors));
        frame.SetInterlaced(c.Interlaced);
        if (c.Transparent) {
            auto* gce = frame.Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(frame));
            gce->SetTransparentFlag(true);
            gce->SetTransparentIndex(1);
        }
        const std::string path = dir.File("out.gif");
        gif.SaveToFile(path);
        EXPECT_EQ(RunCommand("giftext " + Quote(path) + " >/dev/null 2>&1"), 0);
        const auto rgb = Gif2Rgb(path, dir);
        ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3));
        const RasterImage im = DecodeWithImageMagick(path);
        ASSERT_EQ(im.Width, w);
        const TPalette palette = DistinctPalette(c.Colors);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TPaletteEntry& e = palette[static_cast<size_t>(index[static_cast<size_t>(y * w + x)])];
                const size_t p = static_cast<size_t>(y * w + x) * 3;
                ASSERT_EQ(rgb[p], e.Red) << x << "," << y;
                ASSERT_EQ(rgb[p + 1], e.Green);
                ASSERT_EQ(rgb[p + 2], e.Blue);
                // Index 1 is clear only in the transparent cases; ImageMagick must give alpha 0
                // there and 255 elsewhere, and colour is compared only where opaque.
                const bool clear = c.Transparent && index[static_cast<size_t>(y * w + x)] == 1;
                ASSERT_EQ(im.At(x, y, 3), clear ? 0 : 255);
                if (clear)
                    continue;
                ASSERT_EQ(im.At(x, y, 0), e.Red);
                ASSERT_EQ(im.At(x, y, 1), e.Green);
                ASSERT_EQ(im.At(x, y, 2), e.Blue);
            }
    }
}

// Long runs exercise every branch of the run-length coder: runs right after
// a clear, runs that reuse the table, and runs past the code limit.
TEST(GifWriter, RunLengthCodesDecodeForLongAndMixedRuns)
{
    std::mt19937 random(11);
    for (int bits : {1, 2, 4, 8}) {
        std::vector<uint8_t> pixels;
        while (pixels.size() < 120000) {
            const auto color = static_cast<uint8_t>(random() % (1u << bits));
            // One run in four is up to 8999 pixels, the rest 1 to 6; the whole is then cut to 400
            // * 300.
            const size_t run = random() % 4 == 0 ? random() % 9000 : random() % 6 + 1;
            pixels.insert(pixels.end(), run, color);
        }
        pixels.resize(120000);
        const auto raster = EncodeToBytes(pixels, {400, 300, false, bits, 1 << bits}, TGIFEncoding::RunLengthEncoding);
        std::vector<uint8_t> decoded(pixels.size());
        TGIFReader reader(raster.data(), raster.size());
        DecodeRaster(reader, decoded.data(), 400, 300, false, [](const std::string&) {});
        EXPECT_EQ(decoded, pixels) << bits;
    }
}
