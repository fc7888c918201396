/*
 * Tests the SGI reader on files built in memory. Header writes the 512-byte big-endian header from
 * a TSgiShape; Verbatim appends raw planes, and RunLength appends tables of row starts and lengths
 * followed by packed rows. Each file is loaded through a memory stream, and its pixels, format and
 * properties are compared with hand-worked values. Damaged copies of one good file must be refused
 * with a matching message. Files from ImageMagick and netpbm, and the reference corpus, are
 * compared with netpbm's or ImageMagick's decoding. These tests skip when the tools or corpus are
 * missing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "SgiReader.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// The fields follow the order of the brace lists in the tests: storage (0 verbatim, 1 run-length),
// bytes per channel, dimension, width, height, channels. The defaults describe a 2 x 2 verbatim
// 8-bit RGB image.
struct TSgiShape {
    uint8_t Storage = 0, BytesPerChannel = 1;
    uint16_t Dimension = 3, Width = 2, Height = 2, Channels = 3;
};

// Writes the low `bytes` bytes of value high byte first, in place. The buffer must already be long
// enough.
void PutBE(Bytes& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

Bytes Header(const TSgiShape& s)
{
    Bytes out(512);
    // 474 is the magic number the reader checks; the damaged-file test shows that 475 is refused.
    PutBE(out, 0, 474, 2);
    out[2] = s.Storage;
    out[3] = s.BytesPerChannel;
    PutBE(out, 4, s.Dimension, 2);
    PutBE(out, 6, s.Width, 2);
    PutBE(out, 8, s.Height, 2);
    PutBE(out, 10, s.Channels, 2);
    return out;
}

// Planes stored as they are, channel after channel, bottom row first.
Bytes Verbatim(const TSgiShape& s, const Bytes& planes)
{
    // Planes go channel after channel, each with its bottom row first. A 16-bit sample takes two
    // bytes, high byte first.
    Bytes out = Header(s);
    out.insert(out.end(), planes.begin(), planes.end());
    return out;
}

// Packed rows (row r of channel c at r + c * height) behind their tables of
// starts and lengths.
Bytes RunLength(TSgiShape s, const std::vector<Bytes>& rows)
{
    // Storage is forced to run-length whatever the shape says.
    s.Storage = 1;
    Bytes out = Header(s);
    const size_t tables = out.size();
    // Two tables follow the header, starts then lengths, with one 4-byte entry for each row of
    // every channel. For a 1-row RGB image the starts are at 512, 516 and 520, and the lengths at
    // 524, 528 and 532.
    out.resize(tables + 8 * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each start is the file size just before its row is appended, so it counts from the start
        // of the file.
        PutBE(out, tables + 4 * i, static_cast<uint32_t>(out.size()), 4);
        PutBE(out, tables + 4 * (rows.size() + i), static_cast<uint32_t>(rows[i].size()), 4);
        out.insert(out.end(), rows[i].begin(), rows[i].end());
    }
    return out;
}

constexpr auto Load = &LoadBytes<TSGIGraphic>;

std::vector<uint32_t> NetpbmPixels(const std::string& path)
{
    int status = 0;
    // netpbm's sgitopnm writes the image to standard output. A non-zero status throws instead of
    // returning pixels.
    const std::string out = RunOutput("sgitopnm " + Quote(path) + " 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("netpbm could not decode " + path);
    return Pixels(ParsePnm(Bytes(out.begin(), out.end())));
}

} // namespace

// The bottom row is stored first; channels are planes.
TEST(SgiReader, VerbatimRgbLoadsUpsideUp)
{
    // Red 1, 2 is the bottom row and 3, 4 the top, so the top-left pixel takes the third byte of
    // each plane: 0x03070B.
    const auto sgi = Load(Verbatim({}, {/*red*/ 1, 2, 3, 4, /*green*/ 5, 6, 7, 8, /*blue*/ 9, 10, 11, 12}));
    EXPECT_EQ(sgi->PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(*sgi), (std::vector<uint32_t>{0x03070B, 0x04080C, 0x010509, 0x02060A}));
    const TImageProperties& p = sgi->ImageProperties();
    EXPECT_EQ(p.ColorModel, cmRGB);
    EXPECT_EQ(p.Compression, ckNone);
    EXPECT_EQ(p.BitsPerPixel, 24);
}

// Repeat and literal packets, 8- and 16-bit samples, one to four channels.
TEST(SgiReader, RunLengthFilesOfEveryShape)
{
    struct Case {
        const char* Name;
        TSgiShape Shape;
        std::vector<Bytes> Rows;
        TPixelFormat Format;
        std::vector<uint32_t> Expected;
    };
    // In a packet, a byte with the high bit clear repeats the next sample that many times, a byte
    // with the high bit set copies the next (byte & 0x7F) samples, and 0 ends the row. "grey 8" is
    // 3 x 2: its bottom row 03 10 gives three 0x10, and its top row 81 20 02 30 gives 0x20 then
    // two 0x30. In 16-bit files counts and samples are 16-bit words, so 00 81 FF FF copies one
    // 0xFFFF, and 00 01 80 00 repeats 0x8000, which scales to 0x7F.
    const Case cases[] = {
        {"grey 8", {0, 1, 2, 3, 2, 1}, {{0x03, 0x10, 0}, {0x81, 0x20, 0x02, 0x30, 0}},
         pf8bit, {0x202020, 0x303030, 0x303030, 0x101010, 0x101010, 0x101010}},
        // The second channel (alpha) of a grey image is not read.
        {"grey and alpha", {0, 1, 3, 2, 1, 2}, {{0x82, 0x40, 0x50, 0}, {0x02, 0xFF, 0}}, pf8bit, {0x404040, 0x505050}},
        // 16-bit words, high byte first, scaled to 8 bits.
        {"grey 16", {0, 2, 2, 2, 1, 1}, {{0, 0x81, 0xFF, 0xFF, 0, 0x01, 0x80, 0x00, 0, 0}}, pf8bit, {0xFFFFFF, 0x7F7F7F}},
        {"rgb 16", {0, 2, 3, 1, 1, 3}, {{0, 1, 0xFF, 0xFF, 0, 0}, {0, 1, 0x80, 0, 0, 0}, {0, 1, 0, 0xFF, 0, 0}}, pf24bit,
         {0xFF7F00}},
        {"rgba", {0, 1, 3, 1, 1, 4}, {{0x01, 0x11, 0}, {0x01, 0x22, 0}, {0x01, 0x33, 0}, {0x01, 0x80, 0}}, pf32bit,
         {0x112233}},
    };
    // In "rgb 16" the blue word 0x00FF scales down to 0x00, and green 0x8000 to 0x7F.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto sgi = Load(RunLength(c.Shape, c.Rows));
        EXPECT_EQ(sgi->PixelFormat(), c.Format);
        EXPECT_EQ(sgi->ImageProperties().Compression, ckRLE);
        EXPECT_EQ(Pixels(*sgi), c.Expected);
    }
    const auto rgba = Load(RunLength({0, 1, 3, 1, 1, 4}, {{0x01, 1, 0}, {0x01, 2, 0}, {0x01, 3, 0}, {0x01, 0x80, 0}}));
    EXPECT_TRUE(rgba->HasAlphaChannel());
    // The single pixel's alpha, 0x80, is kept as byte 3 of the 32-bit scan line.
    EXPECT_EQ(rgba->ScanLine(0)[3], 0x80);
}

TEST(SgiReader, VerbatimSixteenBitSamplesTakeTwoBytesEach)
{
    // Grey, 2 x 2: rows 0x0000 0xFFFF (bottom) and 0x8000 0x4000 (top).
    const auto grey = Load(Verbatim({0, 2, 2, 2, 2, 1}, {0, 0, 0xFF, 0xFF, 0x80, 0, 0x40, 0}));
    // Rows are stored bottom first, so the top row's 0x8000 and 0x4000 come first in the list,
    // scaled to 0x7F and 0x3F.
    EXPECT_EQ(Pixels(*grey), (std::vector<uint32_t>{0x7F7F7F, 0x3F3F3F, 0x000000, 0xFFFFFF}));
    // RGB, 1 x 2: the second plane starts four bytes after the first.
    const auto rgb = Load(Verbatim({0, 2, 3, 1, 2, 3}, {0xFF, 0xFF, 0, 0, /**/ 0, 0, 0xFF, 0xFF, /**/ 0, 0, 0, 0}));
    // Each plane holds two 2-byte samples, bottom first. Red is FFFF below and 0000 above and
    // green the opposite, so the top pixel is green.
    EXPECT_EQ(Pixels(*rgb), (std::vector<uint32_t>{0x00FF00, 0xFF0000}));
}

TEST(SgiReader, DamagedFilesFailCleanly)
{
    // good is a 2 x 1 RGB run-length file: tables at 512 to 535 (starts, then lengths), then three
    // 3-byte rows, 545 bytes in all. Each row, 02 v 00, repeats v twice.
    const Bytes good = RunLength({0, 1, 3, 2, 1, 3}, {{0x02, 1, 0}, {0x02, 2, 0}, {0x02, 3, 0}});
    const auto patched = [&good](size_t at, uint32_t value, int bytes) {
        Bytes out = good;
        PutBE(out, at, value, bytes);
        return out;
    };
    const std::string invalid = "Invalid or unexpected sgi, bw or rgb(a) image format", shortData = "Stream read error";
    struct Case {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    // Offsets patched: 2 storage, 3 bytes per channel, 6 width, 8 height, 10 channels, 512 the
    // first start and 524 the first length. "huge" sets the height to 65535, so far more table
    // entries are wanted than the file holds. "verbatim cut short" gives 11 of the 12 bytes a 2 x
    // 2 RGB image needs. "table cut short" ends at 520, inside the starts. "row ends early"
    // rewrites the last row as 01 00 00: one pixel, then the end mark.
    const Case cases[] = {
        {"no magic", patched(0, 475, 2), invalid},
        {"short header", Bytes(good.begin(), good.begin() + 100), invalid},
        {"three bytes a channel", patched(3, 3, 1), invalid},
        {"five channels", patched(10, 5, 2), invalid},
        {"no channels", patched(10, 0, 2), invalid},
        {"unknown storage", patched(2, 2, 1), invalid},
        {"no width", patched(6, 0, 2), "Invalid image size"},
        {"huge", patched(8, 65535, 2), shortData},
        {"huge verbatim", Verbatim({0, 1, 3, 65535, 2700, 3}, Bytes(64, 0)), shortData},
        {"verbatim cut short", Verbatim({}, Bytes(11, 0)), shortData},
        {"row start past the end", patched(512, 100000, 4), shortData},
        {"row length past the end", patched(512 + 12, 4000, 4), shortData},
        {"row too short for its width", patched(6, 600, 2), shortData},
        {"table cut short", Bytes(good.begin(), good.begin() + 520), shortData},
        {"row ends early", patched(good.size() - 3, 0x0100, 2), shortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TSGIGraphic>(c.File, c.Message);
    }
}

TEST(SgiReader, ProbeAndProperties)
{
    // A 5 x 1 RGBA image of 16-bit samples. Every row is the word 0x0005 (a run of five 0x0001),
    // then the 0x0000 end word.
    const Bytes file = RunLength({0, 2, 3, 5, 1, 4}, std::vector<Bytes>(4, Bytes{0, 5, 0, 1, 0, 0}));
    EXPECT_TRUE(TSGIGraphic::ProbeMemory(file));
    // The header alone is not enough for the probe.
    EXPECT_FALSE(TSGIGraphic::ProbeMemory(Bytes(file.begin(), file.begin() + 512)));
    Bytes wrongDepth = file;
    wrongDepth[3] = 4;
    EXPECT_FALSE(TSGIGraphic::ProbeMemory(wrongDepth));
    TSGIGraphic sgi;
    ASSERT_TRUE(sgi.ReadPropertiesFromMemory(file, 0));
    const TImageProperties& p = sgi.ImageProperties();
    EXPECT_EQ(p.Width, 5);
    EXPECT_EQ(p.ColorModel, cmRGBA);
    EXPECT_EQ(p.BitsPerSample, 16);
    EXPECT_EQ(p.BitsPerPixel, 64);
    // Flags are compared whole, so ofBigEndian must be the only flag set.
    EXPECT_EQ(p.Flags, ofBigEndian);
}

// What ImageMagick and netpbm write, read back pixel for pixel against
// netpbm's decoder (16-bit samples within one level: netpbm rounds where we
// scale down).
TEST(SgiReader, ReadsWhatIndependentWritersWrite)
{
    const std::string im = ImageMagick();
    if (!HaveTool(im) || !HaveTool("pnmtosgi") || !HaveTool("sgitopnm") || !HaveTool("pamdepth"))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick and netpbm";
    TempDir dir;
    const std::string source = Quote(dir.File("source.png"));
    // The source is ImageMagick's built-in rose, resized to exactly 37 x 23 with a solid rectangle
    // drawn on it and no alpha.
    ASSERT_EQ(RunCommand(im + " rose: -resize 37x23! -fill '#3060c0' -draw 'rectangle 5,5 30,12' -alpha off " + source), 0);
    struct Made {
        std::string Name, Command;
        TPixelFormat Format;
        int Tolerance;
    };
    // Appended to a command, this gives every pixel an alpha of 50% for the RGBA variants.
    const std::string alpha = " -alpha set -channel A -evaluate set 50% +channel";
    // Each command ends where the output path is appended: ImageMagick ones with the SGI: prefix,
    // netpbm ones with a redirection. pamdepth 65535 makes netpbm write 16-bit samples.
    const std::vector<Made> files = {
        {"rgb8.sgi", im + " " + source + " -compress None SGI:", pf24bit, 0},
        {"rgb8rle.rgb", im + " " + source + " -compress RLE SGI:", pf24bit, 0},
        {"rgb16.sgi", im + " " + source + " -depth 16 -compress None SGI:", pf24bit, 1},
        {"rgb16rle.sgi", im + " " + source + " -depth 16 -compress RLE SGI:", pf24bit, 1},
        {"rgba8rle.rgba", im + " " + source + alpha + " -compress RLE SGI:", pf32bit, 0},
        {"rgba16.rgba", im + " " + source + alpha + " -depth 16 SGI:", pf32bit, 1},
        {"grey8.bw", im + " " + source + " -colorspace Gray -compress None SGI:", pf8bit, 0},
        {"grey8rle.bw", im + " " + source + " -colorspace Gray -compress RLE SGI:", pf8bit, 0},
        {"greyalpha8.sgi", im + " " + source + " -colorspace Gray" + alpha + " SGI:", pf32bit, 0}, // written as RGBA
        {"netpbm-rgb.sgi", im + " " + source + " ppm:- | pnmtosgi -verbatim >", pf24bit, 0},
        {"netpbm-rgbrle.sgi", im + " " + source + " ppm:- | pnmtosgi -rle >", pf24bit, 0},
        {"netpbm-rgb16rle.sgi", im + " " + source + " ppm:- | pamdepth 65535 | pnmtosgi -rle >", pf24bit, 1},
        {"netpbm-grey16rle.bw", im + " " + source + " -colorspace Gray pgm:- | pamdepth 65535 | pnmtosgi -rle >",
         pf8bit, 1},
        {"netpbm-grey16.bw", im + " " + source + " -colorspace Gray pgm:- | pamdepth 65535 | pnmtosgi -verbatim >",
         pf8bit, 1},
    };
    for (const Made& made : files) {
        SCOPED_TRACE(made.Name);
        const std::string path = dir.File(made.Name);
        ASSERT_EQ(RunCommand(made.Command + Quote(path) + " 2>/dev/null"), 0);
        TSGIGraphic sgi;
        sgi.LoadFromFile(path);
        ASSERT_EQ(sgi.Width(), 37);
        ASSERT_EQ(sgi.Height(), 23);
        EXPECT_EQ(sgi.PixelFormat(), made.Format);
        EXPECT_LE(LargestDifference(Pixels(sgi), NetpbmPixels(path)), made.Tolerance);
    }
}

// Every SGI file of the reference corpus loads as an independent decoder
// reads it, or fails with an exception (the damaged ones); none crashes.
// Grey files are checked against netpbm, which alone reads 16-bit grey
// right; colour ones against ImageMagick, since netpbm takes the header's
// largest value as its scale (and some writers put 255 there for 16 bits).
TEST(SgiReader, CorpusFilesMatchIndependentDecoders)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/sgi"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool("sgitopnm") || !HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs netpbm and ImageMagick";
    int compared = 0, refused = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/sgi")) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        // Files whose path contains "fuzz" may load or throw. Any other file that throws fails the
        // test, and a fuzz file that loads is not compared.
        const bool damaged = path.find("fuzz") != std::string::npos;
        TSGIGraphic sgi;
        try {
            sgi.LoadFromFile(path);
        } catch (const Exception& e) {
            EXPECT_TRUE(damaged) << e.Message();
            ++refused;
            continue;
        }
        if (damaged)
            continue;
        const TImageProperties& p = sgi.ImageProperties();
        const std::vector<uint32_t> reference =
            p.SamplesPerPixel < 3 ? NetpbmPixels(path) : Pixels(DecodeWithImageMagick(path));
        EXPECT_LE(LargestDifference(Pixels(sgi), reference), p.BitsPerSample == 16 ? 1 : 0);
        ++compared;
    }
    // More than 20 files must reach the comparison, so a corpus that is mostly unreadable or
    // absent from this folder does not pass.
    EXPECT_GT(compared, 20);
    RecordProperty("compared", compared);
    RecordProperty("refused", refused);
}
