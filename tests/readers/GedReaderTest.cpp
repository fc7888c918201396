#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GedReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace readertest;

namespace {

constexpr auto Load = &LoadBytes<TGEDGraphic>;

void Put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Get32(const Bytes& in, size_t at)
{
    return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 | uint32_t{in[at + 3]} << 24;
}

// The drawing's header up to the thumbnail: the signature, the version and
// title markers, a title and the thumbnail marker with its 32-bit value.
Bytes GedHeader()
{
    Bytes out(50, 0);
    const std::string tag = "A&L-3.0 test";
    std::copy(tag.begin(), tag.end(), out.begin());
    out.resize(54);
    Put16(out, 50, 133);
    Put16(out, 52, 95);
    const std::string title = "thumb";
    out.push_back(static_cast<uint8_t>(title.size()));
    out.insert(out.end(), title.begin(), title.end());
    out.resize(out.size() + 6);
    Put16(out, out.size() - 6, 81);
    return out;
}

// A GED file around the bitmap of a BMP file (40-byte info header), its
// colour table widened to 2^bits entries as the drawing stores it.
Bytes GedAroundBmp(const Bytes& bmp)
{
    const size_t info = 14, pixels = Get32(bmp, 10);
    const uint16_t bits = static_cast<uint16_t>(bmp[info + 14] | bmp[info + 15] << 8);
    Bytes out = GedHeader();
    out.insert(out.end(), bmp.begin() + info, bmp.begin() + info + 40);
    Bytes table(bmp.begin() + info + 40, bmp.begin() + static_cast<ptrdiff_t>(pixels));
    if (bits <= 8)
        table.resize(size_t{4} << bits, 0);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), bmp.begin() + static_cast<ptrdiff_t>(pixels), bmp.end());
    return out;
}

// A BMP file of a 40-byte info header, a colour table and pixel data.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& table, const Bytes& data)
{
    Bytes out(54);
    out.reserve(54 + table.size() + data.size());
    out[0] = 'B';
    out[1] = 'M';
    const auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, static_cast<uint32_t>(54 + table.size() + data.size()));
    put32(10, static_cast<uint32_t>(54 + table.size()));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, bits);
    put32(30, compression);
    put32(34, static_cast<uint32_t>(data.size()));
    put32(46, static_cast<uint32_t>(table.size() / 4));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// ImageMagick's decoding of a bitmap; a warning with a complete picture,
// as for a run-length bitmap that ends early, still counts.
RasterImage DecodeToPpm(const std::string& path)
{
    const std::string out = RunOutput(ImageMagick() + " " + Quote(path) + " -depth 8 ppm:- 2>/dev/null");
    return ParsePnm(std::vector<uint8_t>(out.begin(), out.end()));
}

Bytes SixteenColours()
{
    Bytes table;
    for (int i = 0; i < 16; ++i)
        table.insert(table.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
                                   static_cast<uint8_t>(i * 37), 0});
    return table;
}

} // namespace

// Thumbnails of every depth and coding, their bitmaps written by
// ImageMagick (RLE4 and 32 bits, which it does not write, by hand), read as
// ImageMagick reads the same bitmaps as BMP files.
TEST(GedReader, ThumbnailsReadAsImageMagickReadsTheirBitmaps)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    const std::string rose = ImageMagick() + " rose: -resize 37x23! ";
    struct Case {
        const char* Options;
        uint16_t Bits;
        TCompressionKind Compression;
    };
    const Case cases[] = {
        {"-compress None BMP3:", 24, ckNone},
        {"-colors 200 -type Palette -compress None BMP3:", 8, ckNone},
        {"-colors 200 -type Palette -compress RLE BMP3:", 8, ckRLE},
        {"-colors 16 -type Palette -compress None BMP3:", 4, ckNone},
        {"-monochrome -type Palette -compress None BMP3:", 1, ckNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        ASSERT_EQ(RunCommand(rose + c.Options + Quote(dir.File("thumb.bmp"))), 0);
        const Bytes bmp = ReadBytes(dir.File("thumb.bmp"));
        ASSERT_EQ(bmp[28], c.Bits);
        const auto loaded = Load(GedAroundBmp(bmp));
        EXPECT_EQ(loaded->Width(), 37);
        EXPECT_EQ(loaded->ImageProperties().BitsPerPixel, c.Bits);
        EXPECT_EQ(loaded->ImageProperties().ColorModel, c.Bits <= 8 ? cmIndexed : cmBGR);
        EXPECT_EQ(loaded->ImageProperties().Compression, c.Compression);
        EXPECT_EQ(Pixels(*loaded), Pixels(DecodeToPpm(dir.File("thumb.bmp"))));
    }

    // RLE4, 8 x 4: a run, an absolute run, a delta, ends of line and bitmap.
    const Bytes rle4 = {8, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 2, 1, 1, 3, 0x78, 0, 0, 3, 0x9a, 0, 1};
    // 32 bits, 3 x 2, the fourth byte unused.
    const Bytes rgb32 = {1, 2, 3, 0, 40, 50, 60, 0, 200, 100, 0, 0, 9, 8, 7, 0, 90, 80, 70, 0, 255, 255, 255, 0};
    const Bytes handMade[] = {Bmp(8, 4, 4, 2, SixteenColours(), rle4), Bmp(3, 2, 32, 0, {}, rgb32)};
    for (const Bytes& bmp : handMade) {
        WriteBytes(dir.File("hand.bmp"), bmp);
        const auto loaded = Load(GedAroundBmp(bmp));
        EXPECT_EQ(Pixels(*loaded), Pixels(DecodeToPpm(dir.File("hand.bmp"))));
    }
}

TEST(GedReader, EightBitThumbnailLoadsAtItsOwnSize)
{
    Bytes table(1024);
    for (size_t i = 0; i < 256; ++i)
        table[i * 4 + 2] = static_cast<uint8_t>(i); // red = index
    // 3 x 2, rows padded to 4 bytes, bottom row first.
    const auto loaded = Load(GedAroundBmp(Bmp(3, 2, 8, 0, table, {4, 5, 6, 0, 1, 2, 3, 0})));
    EXPECT_EQ(loaded->Width(), 3);
    EXPECT_EQ(loaded->Height(), 2);
    EXPECT_EQ(loaded->PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(*loaded), (std::vector<uint32_t>{0x010000, 0x020000, 0x030000, 0x040000, 0x050000, 0x060000}));
}

TEST(GedReader, RefusesUnrecognisedOrDamagedFiles)
{
    const Bytes table16 = SixteenColours();
    const Bytes good = GedAroundBmp(Bmp(4, 2, 4, 0, table16, Bytes(8, 0x12)));
    const size_t titleEnd = 55 + 5;
    const size_t info = titleEnd + 6;
    const auto with = [&good](size_t at, uint16_t v) {
        Bytes out = good;
        Put16(out, at, v);
        return out;
    };
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    const Case cases[] = {
        {"old version", with(50, 132), "Invalid or unexpected GED image format"},
        {"no title marker", with(52, 94), "Invalid or unexpected GED image format"},
        {"no thumbnail marker", with(titleEnd, 80), "Invalid or unexpected GED image format"},
        {"header cut", Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(info + 20)),
         "Invalid or unexpected GED"},
        {"other info header", with(info, 12), "Invalid or unexpected GED image format"},
        {"16 bits", with(info + 14, 16), "Invalid or unexpected GED image format"},
        {"RLE8 at 4 bits", with(info + 16, 1), "Invalid or unexpected GED image format"},
        {"colour table cut", Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(info + 60)),
         "Stream read error in GED file"},
        {"last row cut", Bytes(good.begin(), good.end() - 1), "Stream read error in GED file"},
        {"huge declared size", with(info + 4, 0xFFFF), "Stream read error in GED file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TGEDGraphic>(c.File, c.Message);
    }
    // A width of 2^30 is refused by the pixel limit before anything is allocated.
    Bytes huge = good;
    Put16(huge, info + 6, 0x4000);
    ExpectRefused<TGEDGraphic>(huge, "Image too large");
}

TEST(GedReader, ProbeLooksForTheSignatureAndMarkerBytes)
{
    Bytes file(200, 0);
    const std::string tag = "a&l-";
    std::copy(tag.begin(), tag.end(), file.begin());
    file[31] = 133;
    file[32] = 95;
    file[127] = 81;
    EXPECT_TRUE(TGEDGraphic::ProbeMemory(file));
    file[127] = 80;
    EXPECT_FALSE(TGEDGraphic::ProbeMemory(file));
}
