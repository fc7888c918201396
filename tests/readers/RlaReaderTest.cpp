/*
 * Tests the RLA reader against files built byte by byte in memory. Rla lays out the fixed 740-byte
 * header, a table of absolute row offsets and length-prefixed packed planes, and TRlaShape holds
 * the header fields a test varies. Each test loads through LoadBytes, so the reader gets a stream,
 * and compares the pixels, pixel format and properties with values worked out by hand. Damaged
 * copies of one good file must be refused with a matching message. Two tests compare pixels with
 * GraphicsMagick's decoding, on a generated file and on the reference corpus, and skip when the
 * tool or corpus is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "RlaReader.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// Header fields a test may change. The defaults give a 2 x 2 bottom-up 8-bit RGB image with no
// matte and no gamma text. Left/Right and Bottom/Top are inclusive window corners, so Right 1 and
// Top 1 make two columns and two rows.
struct TRlaShape {
    int16_t Left = 0, Right = 1, Bottom = 0, Top = 1;
    int16_t Channels = 3, Mattes = 0, Bits = 8, MatteBits = 8;
    std::string Gamma = "", Description = "rgb";
};

// Writes the low `bytes` bytes of value high byte first at `at`, overwriting in place. The buffer
// must already reach at + bytes, so callers size it first.
void PutBE(Bytes& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Row r holds its planes' packed data (colour channels, then mattes); each
// gets its 16-bit length, the row its entry in the offset table.
Bytes Rla(const TRlaShape& s, const std::vector<std::vector<Bytes>>& rows)
{
    Bytes out(740);
    // The same window is written twice, at 0 and at 8. The damaged-file test patches only the copy
    // at 8 to get a size error, so that copy is the one the reader checks.
    const int16_t window[] = {s.Left, s.Right, s.Bottom, s.Top};
    for (int i = 0; i < 4; ++i) {
        PutBE(out, 2 * i, static_cast<uint16_t>(window[i]), 2);
        PutBE(out, 8 + 2 * i, static_cast<uint16_t>(window[i]), 2);
    }
    PutBE(out, 20, static_cast<uint16_t>(s.Channels), 2);
    PutBE(out, 22, static_cast<uint16_t>(s.Mattes), 2);
    // ProbeMemory depends on this 0xFFFE marker: changing its second byte to 0xFD makes the probe
    // fail.
    PutBE(out, 26, 0xFFFE, 2);
    // Texts are cut to their fields, 16 bytes for gamma and 32 for the description, and no zero
    // byte is added when they fill them. "2.2000000000000099" is therefore stored as its first 16
    // characters.
    std::memcpy(out.data() + 28, s.Gamma.data(), std::min<size_t>(s.Gamma.size(), 16));
    std::memcpy(out.data() + 580, s.Description.data(), std::min<size_t>(s.Description.size(), 32));
    PutBE(out, 658, static_cast<uint16_t>(s.Bits), 2);
    PutBE(out, 662, static_cast<uint16_t>(s.MatteBits), 2);
    // The rows follow a table of one 4-byte big-endian offset per row, counted from the start of
    // the file. With two rows the table ends at 748, where the first row begins.
    const size_t table = out.size();
    out.resize(table + 4 * rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        PutBE(out, table + 4 * r, static_cast<uint32_t>(out.size()), 4);
        for (const Bytes& plane : rows[r]) {
            // Each plane is prefixed by its length as two big-endian bytes. Only the low 16 bits
            // of the size are written, so a plane must stay under 65536 bytes.
            out.push_back(static_cast<uint8_t>(plane.size() >> 8));
            out.push_back(static_cast<uint8_t>(plane.size()));
            out.insert(out.end(), plane.begin(), plane.end());
        }
    }
    return out;
}

constexpr auto Load = &LoadBytes<TRLAGraphic>;

// Two pixels a row: a run of two (0x01, value) or two literals (0xFE, a, b).
Bytes Repeat2(uint8_t value) { return {0x01, value}; }
Bytes Literal(uint8_t a, uint8_t b) { return {0xFE, a, b}; }

// Has the gm tool write the file as an 8-bit PPM to its standard output and returns that image's
// pixels, top row first. A non-zero exit status throws, and the corpus test treats that as a file
// the tool cannot read.
std::vector<uint32_t> GraphicsMagickPixels(const std::string& path)
{
    int status = 0;
    const std::string out = RunOutput("gm convert " + Quote(path) + " -depth 8 ppm:- 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("GraphicsMagick could not decode " + path);
    return Pixels(ParsePnm(Bytes(out.begin(), out.end())));
}

// What a gamma of main x display applies to an 8-bit level.
uint32_t WithGamma(uint32_t rgb, double gamma)
{
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        // Worked example: level 0x80 with an applied gamma of 2.2 becomes (128/255)^(1/2.2) x 255
        // ≈ 186.4, rounded to 186 (0xBA). Levels 0 and 0xFF come out unchanged.
        const double level = ((rgb >> shift) & 0xFF) / 255.0;
        out |= static_cast<uint32_t>(std::lround(std::pow(level, 1 / gamma) * 255)) << shift;
    }
    return out;
}

// Read bottom-up, the second stored row is the top of the picture: red 0x40, green 0x50/0x51 and
// blue 0x60 give 0x405060 and 0x405160.
const std::vector<std::vector<Bytes>> kRgbRows = {
    {Literal(0x10, 0x11), Repeat2(0x20), Literal(0x30, 0x31)}, // the first stored row
    {Repeat2(0x40), Literal(0x50, 0x51), Repeat2(0x60)},
};

} // namespace

// The active window says which way the rows go; packets repeat (count + 1)
// or copy (-count) bytes.
TEST(RlaReader, RowsFollowTheActiveWindow)
{
    // In the default shape Bottom 0 lies below Top 1, so the first stored row is the picture's
    // bottom row. Pixels lists the top row first, so the second stored row appears first.
    const auto bottomUp = Load(Rla({}, kRgbRows));
    EXPECT_EQ(bottomUp->PixelFormat(), pf24bit);
    EXPECT_TRUE(bottomUp->ImageProperties().BottomUp);
    EXPECT_EQ(Pixels(*bottomUp), (std::vector<uint32_t>{0x405060, 0x405160, 0x102030, 0x112031}));
    TRlaShape topDown;
    // Swapping Bottom and Top keeps the height at two but puts the first stored row on top.
    topDown.Bottom = 1;
    topDown.Top = 0;
    const auto rla = Load(Rla(topDown, kRgbRows));
    EXPECT_EQ(Pixels(*rla), (std::vector<uint32_t>{0x102030, 0x112031, 0x405060, 0x405160}));
    // A window that does not start at 0 is as wide as it says.
    TRlaShape shifted;
    shifted.Left = 100;
    shifted.Right = 101;
    EXPECT_EQ(Load(Rla(shifted, kRgbRows))->Width(), 2);
}

TEST(RlaReader, MatteGreyAndSixteenBitChannels)
{
    // Bottom and Top both 0 give one row. The matte plane follows the three colour planes and
    // becomes alpha: 0x00 for the first pixel and 0xFF for the second, at bytes 3 and 7 of the
    // 32-bit scan line.
    TRlaShape matte;
    matte.Mattes = 1;
    matte.Top = 0;
    const auto rgba = Load(Rla(matte, {{Repeat2(1), Repeat2(2), Repeat2(3), Literal(0x00, 0xFF)}}));
    EXPECT_EQ(rgba->PixelFormat(), pf32bit);
    EXPECT_TRUE(rgba->HasAlphaChannel());
    EXPECT_EQ(rgba->ScanLine(0)[3], 0x00);
    EXPECT_EQ(rgba->ScanLine(0)[7], 0xFF);
    EXPECT_EQ(Pixels(*rgba), (std::vector<uint32_t>{0x010203, 0x010203}));

    TRlaShape grey;
    grey.Channels = 1;
    grey.Top = 0;
    // One channel whose literal levels are 0x00 and 0x80; each is read back with equal red, green
    // and blue.
    const auto bw = Load(Rla(grey, {{Literal(0x00, 0x80)}}));
    EXPECT_EQ(bw->PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(*bw), (std::vector<uint32_t>{0x000000, 0x808080}));

    // 16-bit samples: a plane of high bytes, then one of low bytes.
    TRlaShape wide;
    wide.Bits = 16;
    wide.Top = 0;
    // Red's packet 0xFC copies four bytes, FF 80 FF 00: high bytes FF, 80, then low bytes FF, 00,
    // giving 0xFFFF and 0x8000. Green's 0x03 repeats 0x00 four times. Blue gives 0x0000 and
    // 0x40FF. Scaled to 8 bits, 0x8000 becomes 0x7F (not its high byte 0x80) and 0x40FF becomes
    // 0x40.
    const Bytes red = {0xFC, 0xFF, 0x80, 0xFF, 0x00}, green = {0x03, 0x00}, blue = {0xFC, 0x00, 0x40, 0x00, 0xFF};
    const auto deep = Load(Rla(wide, {{red, green, blue}}));
    EXPECT_EQ(deep->PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(*deep), (std::vector<uint32_t>{0xFF0000, 0x7F0040}));
}

TEST(RlaReader, GammaTextIsAppliedToColours)
{
    struct Case {
        std::string Text;
        float Gamma;
    };
    // The field is 16 bytes and need not end with a zero byte.
    const Case cases[] = {{"2.2", 2.2f}, {" 1.5", 1.5f}, {"2.2000000000000099", 2.2f}, {"", 1.0f},
                          {"2,2", 2.0f}, {"-3", 1.0f},   {"gamma", 1.0f}};
    // The expected values show how the text is parsed. A leading space is skipped, "2,2" stops at
    // the comma and gives 2, and an empty, negative or non-numeric text leaves 1. A gamma of 1
    // also clears ofUseGamma.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TRlaShape shape;
        shape.Gamma = c.Text;
        shape.Top = 0;
        const auto rla = Load(Rla(shape, {{Literal(0x40, 0x80), Repeat2(0x10), Repeat2(0xFF)}}));
        EXPECT_FLOAT_EQ(rla->ImageProperties().Gamma, c.Gamma);
        EXPECT_EQ((rla->ImageProperties().Flags & ofUseGamma) != 0, c.Gamma != 1.0f);
        // The reader is expected to apply the file gamma times 2.2, so for " 1.5" levels are
        // raised to 1/3.3. Green 0x10 changes with the gamma, while blue 0xFF stays 0xFF.
        const double applied = static_cast<double>(c.Gamma) * 2.2f;
        const uint32_t expected[] = {0x4010FF, 0x8010FF};
        EXPECT_EQ(Pixels(*rla), (std::vector<uint32_t>{c.Gamma == 1.0f ? expected[0] : WithGamma(expected[0], applied),
                                                      c.Gamma == 1.0f ? expected[1] : WithGamma(expected[1], applied)}));
    }
}

TEST(RlaReader, DamagedFilesFailCleanly)
{
    // good is the default two-row file: 740 header bytes, an 8-byte row table, then the rows.
    // firstRow (748) is therefore the first plane's length field, and firstRow + 2 its first
    // packed byte.
    const Bytes good = Rla({}, kRgbRows);
    const auto patched = [&good](size_t at, uint32_t value, int bytes) {
        Bytes out = good;
        PutBE(out, at, value, bytes);
        return out;
    };
    const size_t firstRow = 740 + 8;
    const std::string invalid = "Invalid or unexpected RLA image format", shortData = "Stream read error";
    struct Case {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    // Patched offsets: 658 is the colour bit depth, 10 and 14 are Right and Top of the window at
    // 8, and 740 is the first row's table entry. "huge" makes Top 0x7FFF, so 32768 rows are wanted
    // from a table of two. 0x8002 is negative as a signed 16-bit length. A length of 1 cuts the
    // 3-byte literal packet. "runs too short" turns the first plane into 00 10 11: a run of one
    // pixel, then a packet with no byte left to repeat.
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 700), invalid},
        {"twelve bits", patched(658, 12, 2), invalid},
        {"matte of other depth", [&] {
             // 16-bit mattes beside 8-bit colour are refused. The file has no rows, so the refusal
             // comes from the header alone.
             TRlaShape s;
             s.Mattes = 1;
             s.MatteBits = 16;
             return Rla(s, {});
         }(), invalid},
        {"right of left", patched(10, 0xFFFF, 2), "Invalid image size"},
        {"huge", patched(14, 0x7FFF, 2), shortData},
        {"table cut short", Bytes(good.begin(), good.begin() + 744), shortData},
        {"row past the end", patched(740, 100000, 4), shortData},
        {"length past the end", patched(firstRow, 500, 2), shortData},
        {"negative length", patched(firstRow, 0x8002, 2), shortData},
        {"length too short for the row", patched(firstRow, 1, 2), shortData},
        {"runs too short", patched(firstRow + 2, 0x0010, 2), shortData},
        {"xyz channels", [&] {
             // An unknown channel description must end in the colour manager's conversion error
             // (empty message), not a format error.
             TRlaShape s;
             s.Description = "xyz";
             return Rla(s, kRgbRows);
         }(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TRLAGraphic>(c.File, c.Message);
    }
}

TEST(RlaReader, ProbeAndProperties)
{
    // Upper-case "RGB" is accepted as well as "rgb". One matte makes RGBA: four samples, 32 bits a
    // pixel.
    TRlaShape shape;
    shape.Mattes = 1;
    shape.Description = "RGB";
    Bytes file = Rla(shape, {{Repeat2(1), Repeat2(2), Repeat2(3), Repeat2(4)}, {Repeat2(1), Repeat2(2), Repeat2(3), Repeat2(4)}});
    EXPECT_TRUE(TRLAGraphic::ProbeMemory(file));
    TRLAGraphic rla;
    ASSERT_TRUE(rla.ReadPropertiesFromMemory(file, 0));
    EXPECT_EQ(rla.ImageProperties().ColorModel, cmRGBA);
    EXPECT_EQ(rla.ImageProperties().SamplesPerPixel, 4);
    EXPECT_EQ(rla.ImageProperties().BitsPerPixel, 32);
    file[27] = 0xFD;
    EXPECT_FALSE(TRLAGraphic::ProbeMemory(file));
    // Without its row table the 740-byte header alone does not pass the probe.
    EXPECT_FALSE(TRLAGraphic::ProbeMemory(Bytes(file.begin(), file.begin() + 740)));
}

// A file of ours with every kind of packet, read by GraphicsMagick too.
TEST(RlaReader, GraphicsMagickReadsTheSamePixels)
{
    if (!HaveTool("gm"))
        RASTIVA_SKIP_MISSING() << "needs GraphicsMagick";
    TempDir dir;
    TRlaShape shape;
    // Right 39 and Top 29 make a 40 x 30 picture, stored bottom row first.
    shape.Right = 39;
    shape.Top = 29;
    std::vector<std::vector<Bytes>> rows;
    for (int r = 0; r < 30; ++r) {
        std::vector<Bytes> planes;
        for (int c = 0; c < 3; ++c) {
            // Each plane row is a literal of 20 bytes (count -20) followed by a run of 20 (count
            // 19), so both packet kinds fill every row. The uint8_t casts let the values wrap at
            // 256.
            Bytes packed = {static_cast<uint8_t>(-20)};
            for (int x = 0; x < 20; ++x)
                packed.push_back(static_cast<uint8_t>(x * 11 + r * 7 + c * 50));
            packed.insert(packed.end(), {19, static_cast<uint8_t>(r * 8 + c * 30)});
            planes.push_back(packed);
        }
        rows.push_back(planes);
    }
    const std::string path = dir.File("made.rla");
    WriteBytes(path, Rla(shape, rows));
    TRLAGraphic rla;
    rla.LoadFromFile(path);
    EXPECT_EQ(Pixels(rla), GraphicsMagickPixels(path));
}

// The reference corpus's RLA files (written by OpenImageIO) as GraphicsMagick
// reads them (those of 8-bit channels); it ignores the gamma, which this
// reader applies.
TEST(RlaReader, CorpusFilesMatchGraphicsMagick)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/rla"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool("gm"))
        RASTIVA_SKIP_MISSING() << "needs GraphicsMagick";
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/rla")) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        TRLAGraphic rla;
        rla.LoadFromFile(path);
        std::vector<uint32_t> reference;
        try {
            reference = GraphicsMagickPixels(path);
        } catch (const std::exception&) {
            continue; // GraphicsMagick reads no 16-bit channels
        }
        // GraphicsMagick puts a single channel in red; it is grey.
        if (rla.ImageProperties().SamplesPerPixel == 1)
            for (uint32_t& pixel : reference)
                pixel = (pixel >> 16) * 0x010101u;
        // The reference is raised by the same gamma times 2.2 that the reader applies, so only
        // decoding differences remain.
        const float gamma = rla.ImageProperties().Gamma;
        if (gamma != 1.0f)
            for (uint32_t& pixel : reference)
                pixel = WithGamma(pixel, static_cast<double>(gamma) * 2.2f);
        EXPECT_LE(LargestDifference(Pixels(rla), reference), rla.ImageProperties().BitsPerSample == 16 ? 1 : 0);
        ++compared;
    }
    // An empty corpus, or one whose files GraphicsMagick cannot read, leaves compared at 0 and
    // fails here rather than passing.
    EXPECT_GT(compared, 0);
    RecordProperty("compared", compared);
}
