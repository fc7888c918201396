/*
 * Tests the PNM reader TPPMGraphic on the netpbm types P1 to P6. Hand-built byte files check pixel
 * values, reported properties and the messages of refused files. Files made by the netpbm tools,
 * or found in a corpus, are checked against netpbm's own decoding. Hand-made cases build their
 * bytes with Text and Join and read them through Load. Tool-made files are written to a temporary
 * directory and read back by path. DecodeWithNetpbm is the shared reference: it rescales any file
 * to a maximum of 255, so its pixels compare directly with Pixels of the loaded image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Exceptions.h"
#include "PnmReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

Bytes Text(const std::string& text)
{
    // Copies the characters byte for byte, with no terminator, so test files can be written as
    // readable text.
    return Bytes(text.begin(), text.end());
}

Bytes Join(const std::string& header, const Bytes& raster)
{
    // Header text comes first, then the raster bytes are appended unchanged; the P4 to P6 cases
    // use this, since their pixel data follows the header as bytes rather than digits.
    Bytes out = Text(header);
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

// A pointer to the readertest helper instantiated for TPPMGraphic, so each case calls Load(bytes)
// and reaches the loaded image through ->.
constexpr auto Load = &LoadBytes<TPPMGraphic>;

// netpbm's own reading of a file, scaled to a maximum of 255 by its rounding.
RasterImage DecodeWithNetpbm(const std::string& path)
{
    int status = 0;
    // pamdepth rescales whatever maximum the file declares to 255 and writes the result to stdout.
    // stderr is discarded, so a failure shows only in the exit status checked next.
    const std::string out = RunOutput("pamdepth 255 " + Quote(path) + " 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("netpbm could not decode " + path);
    // The captured output is parsed into the reference image that the tests compare through
    // Pixels.
    return ParsePnm(Bytes(out.begin(), out.end()));
}

// The largest difference of any channel of two equally long pixel lists.
constexpr uint32_t W = 0xFFFFFF, K = 0x000000;

} // namespace

TEST(PnmReader, HandMadeFilesOfEveryVariant)
{
    // Each case gives the expected dimensions, pixel format and every pixel as 0xRRGGBB in row
    // order, where K is black and W is white.
    struct Case {
        const char* Name;
        Bytes File;
        TPixelFormat Format;
        int Width, Height;
        std::vector<uint32_t> Expected;
        Bytes FirstRow = {}; // the first scan line's bytes, where they matter
    };
    // In P1, 1 is black. The row 1 0 1 1 0 0 0 0 1 1 packs to 0xB0 0xC0: 1011 0000, then 11
    // followed by six cleared bits, the same as in the P4 case. Scaled values round v * 255 / max:
    // 7 of 15 gives 119 (0x77), 32768 of 65535 gives 128, and 512 of 1023 or 500 of 1000 gives
    // 128. Values above the maximum become the maximum. Comments are skipped even when they hold
    // digits, so the first case is 10 x 2, not 12.
    const Case cases[] = {
        {"P1 with two comment lines holding digits, 10 wide",
         Text("P1\n# width 12\n# 34 5\n10 2\n1 0 1 1 0 0 0 0 1 1\n0000000001"),
         pf1bit, 10, 2,
         {K, W, K, K, W, W, W, W, K, K, W, W, W, W, W, W, W, W, W, K},
         {0xB0, 0xC0}},
        {"P1 pixels without separators, comments between them", Text("P1 3 2\n01#1\n1\n100"), pf1bit, 3, 2,
         {W, K, K, K, W, W}},
        {"P2 of maximum 15 is scaled", Text("P2 3 1 # a comment\n15\n0 7 15"), pf8bit, 3, 1,
         {0x000000, 0x777777, 0xFFFFFF}},
        {"P2 value above the maximum is the maximum", Text("P2 2 1 255 44 300"), pf8bit, 2, 1, {0x2C2C2C, W}},
        {"P2 with CR LF line ends", Text("P2\r\n2 1\r\n255\r\n10 20\r\n"), pf8bit, 2, 1, {0x0A0A0A, 0x141414}},
        {"P3 of maximum 255", Text("P3\n2 1\n255\n255 0 0  0 128 255\n"), pf24bit, 2, 1, {0xFF0000, 0x0080FF}},
        {"P3 of maximum 65535 rounds", Text("P3 1 1 65535 65535 32768 257"), pf24bit, 1, 1, {0xFF8001}},
        {"P4 10 wide: padding bits are cleared", Join("P4\n10 2\n", {0xB0, 0xFF, 0x00, 0x7F}), pf1bit, 10, 2,
         {K, W, K, K, W, W, W, W, K, K, W, W, W, W, W, W, W, W, W, K},
         {0xB0, 0xC0}},
        {"P5 of maximum 255 keeps its bytes", Join("P5 2 1 255\n", {0, 200}), pf8bit, 2, 1, {K, 0xC8C8C8}},
        {"P5 of maximum 15, a byte above it is white", Join("P5 3 1 15\n", {0, 15, 200}), pf8bit, 3, 1, {K, W, W}},
        {"P5 of maximum 1023 reads words high byte first", Join("P5 2 1 1023\n", {0x03, 0xFF, 0x02, 0x00}), pf8bit,
         2, 1, {W, 0x808080}},
        {"P6 header on one line, comment after the maximum", Join("P6 2 1 255#x\n", {1, 2, 3, 4, 5, 6}), pf24bit, 2,
         1, {0x010203, 0x040506}},
        {"P6 of maximum 1000", Join("P6\n1 1\n1000\n", {0x03, 0xE8, 0x01, 0xF4, 0x00, 0x00}), pf24bit, 1, 1,
         {0xFF8000}},
        {"P6 keeps bytes after the image", Join("P6 1 1 255\n", {9, 8, 7, 'P', '6'}), pf24bit, 1, 1, {0x090807}},
    };
    // A wrong width or height fails an ASSERT, which ends the whole test, because comparing pixel
    // lists of a different length would say nothing useful.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto pnm = Load(c.File);
        ASSERT_EQ(pnm->Width(), c.Width);
        ASSERT_EQ(pnm->Height(), c.Height);
        EXPECT_EQ(pnm->PixelFormat(), c.Format);
        EXPECT_EQ(Pixels(*pnm), c.Expected);
        if (!c.FirstRow.empty()) {
            EXPECT_EQ(Bytes(pnm->ScanLine(0), pnm->ScanLine(0) + c.FirstRow.size()), c.FirstRow);
        }
    }
}

TEST(PnmReader, PropertiesDescribeTheStoredSamples)
{
    struct Case {
        std::string Header;
        TColorModel Model;
        uint8_t SamplesPerPixel, BitsPerSample;
    };
    // A header alone is enough for the properties. The bitmaps report one 1-bit sample, grey one
    // sample and colour three. The sample size is 16 bits only where the maximum exceeds 255, as
    // for 1023 and 65535; P3 with maximum 15 still reports 8.
    const Case cases[] = {
        {"P1 3 2\n", cmIndexed, 1, 1},     {"P4 3 2\n", cmIndexed, 1, 1},
        {"P2 3 2 255\n", cmIndexed, 1, 8}, {"P5 3 2 1023\n", cmIndexed, 1, 16},
        {"P3 3 2 15\n", cmRGB, 3, 8},      {"P6 3 2 65535\n", cmRGB, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Header);
        TPPMGraphic pnm;
        ASSERT_TRUE(pnm.ReadPropertiesFromMemory(Text(c.Header), 0));
        const TImageProperties& p = pnm.ImageProperties();
        EXPECT_EQ(p.Width, 3);
        EXPECT_EQ(p.Height, 2);
        EXPECT_EQ(p.ColorModel, c.Model);
        EXPECT_EQ(p.SamplesPerPixel, c.SamplesPerPixel);
        EXPECT_EQ(p.BitsPerSample, c.BitsPerSample);
        EXPECT_EQ(p.Compression, ckNone);
    }
    TPPMGraphic pnm;
    // The PAM magic P7 is refused by the properties reader, as it is by the loader in the
    // damaged-file cases.
    EXPECT_FALSE(pnm.ReadPropertiesFromMemory(Text("P7\nWIDTH 3\n"), 0));
    EXPECT_TRUE(TPPMGraphic::ProbeMemory(Text("P6\n10 10\n255\n")));
    // ProbeMemory is called on the class and needs only the bytes. A valid P6 header passes, and
    // the same header with P0 does not.
    EXPECT_FALSE(TPPMGraphic::ProbeMemory(Text("P0\n10 10\n255\n")));
}

TEST(PnmReader, DamagedFilesFailCleanly)
{
    // Most failures report one of two messages: a header that breaks the format, or data that ends
    // before the header or raster is complete.
    const char* const invalid = "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format.";
    const char* const shortData = "Stream read error in PPM file.";
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    // The maximum must lie in 1 to 65535, and height 0 is an invalid size. 100000 x 100000 is too
    // large even with 64 bytes following. 13000 x 13000 with four bytes ends in the short-data
    // message. A width that does not fit 32 bits is reported with its digits as written.
    const Case cases[] = {
        {"empty", {}, invalid},
        {"a PAM file", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01"), invalid},
        {"magic alone", Text("P6"), shortData},
        {"magic run into a number", Text("P61 1 255\n\x01\x02\x03"), invalid},
        {"a letter for the height", Text("P5 2 x 255\n\x01\x02"), invalid},
        {"maximum 0", Text("P5 1 1 0\n\x01"), invalid},
        {"maximum above 65535", Text("P5 1 1 65536\n\x01\x02"), invalid},
        {"height 0", Text("P5 1 0 255\n"), "Invalid image size"},
        {"declared size beyond the pixel limit", Join("P6 100000 100000 255\n", Bytes(64, 0)), "Image too large"},
        {"width beyond 32 bits", Join("P4 99999999999999999999 1\n", Bytes(8, 0)), "Image too large"},
        {"width beyond 32 bits, named as declared", Join("P5 99999999999 1 255\n", Bytes(8, 0)),
         "Image too large (99999999999 x 1)"},
        {"header ends in a number", Text("P5 2 2"), shortData},
        {"header ends at the maximum", Text("P5 1 1 255"), shortData},
        {"no white space after the maximum", Text("P5 1 1 255x\x01"), invalid},
        {"raw pixels cut short", Join("P6 2 2 255\n", Bytes(11, 0)), shortData},
        {"raw words cut short", Join("P5 2 1 1023\n", Bytes(3, 0)), shortData},
        {"raw bitmap cut short", Join("P4 9 2\n", Bytes(3, 0)), shortData},
        {"large raw image, a few bytes", Join("P5 13000 13000 255\n", Bytes(4, 0)), shortData},
        {"large text image, a few bytes", Text("P3 13000 13000 255\n1 2 3\n"), shortData},
        {"text samples run out after a long comment", Text("P2 2 2 255\n1 2\n3 # a comment long enough\n"),
         shortData},
        {"text bitmap runs out", Text("P1 4 1\n01"), shortData},
        {"P1 digit other than 0 and 1", Text("P1 3 1\n0 2 1"), invalid},
        {"P3 letter among the samples", Text("P3 1 1 255\n1 x 2"), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            // Only EInvalidGraphic is caught. A load that returns counts as a failure, and any
            // other exception escapes and fails the test.
            Load(c.File);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            // The case message need only occur inside the full message, which is printed when it
            // does not.
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
    }
}

// Every type and maximum value as netpbm writes them, raw and plain, checked
// pixel for pixel against netpbm's own reading; ImageMagick, which truncates
// where netpbm rounds, is at most one level away.
TEST(PnmReader, ReadsWhatNetpbmWrites)
{
    // Every tool listed here is run by the commands below, so all are checked up front, before any
    // file is made.
    for (const char* tool : {"pgmramp", "ppmpat", "pgmtopbm", "pamdepth", "pnmtoplainpnm", "pgmtopgm", "ppmtoppm"})
        if (!HaveTool(tool))
            RASTIVA_SKIP_MISSING() << "netpbm missing (" << tool << ")";
    const bool haveImageMagick = HaveTool(ImageMagick());
    TempDir dir;
    const std::string bitmap = Quote(dir.File("source.pbm")), grey = Quote(dir.File("source.pgm")),
                      colour = Quote(dir.File("source.ppm"));
    // Three 37 x 23 sources: a diagonal grey ramp, the bitmap pgmtopbm makes from it, and a colour
    // pattern. Every other file is derived from these, so all share the size asserted below.
    ASSERT_EQ(RunCommand("pgmramp -diag 37 23 > " + grey + " && pgmtopbm " + grey + " > " + bitmap +
                         " && ppmpat -madras 37 23 > " + colour + " 2>/dev/null"),
              0);
    struct Made {
        std::string Name, Command;
        TPixelFormat Format;
    };
    // The list starts with 2 bitmaps. For 6 maxima times grey and colour, one raw and one plain
    // file are added each time, 26 files in all.
    std::vector<Made> files = {{"bitmap.pbm", "cat " + bitmap, pf1bit},
                               {"plain-bitmap.pbm", "pnmtoplainpnm " + bitmap, pf1bit}};
    for (int maxValue : {1, 15, 255, 256, 1023, 65535})
        for (const auto& [kind, source, format, plain] :
             {std::tuple{"grey", grey, pf8bit, "pgmtopgm -plain"}, {"colour", colour, pf24bit, "ppmtoppm -plain"}}) {
            // pamdepth rescales the source to the target maximum, so 256, 1023 and 65535 produce
            // two-byte raw samples, and 1, 15 and 255 produce one-byte samples.
            const std::string depth = "pamdepth " + std::to_string(maxValue) + " " + source;
            const std::string name = std::string(kind) + std::to_string(maxValue);
            // Other extensions for some: the reader goes by the content.
            files.push_back({name + (maxValue == 256 ? ".pnm" : ".pgm"), depth, format});
            // The plain variant pipes the same samples through the -plain converter for its kind.
            files.push_back({"plain-" + name + ".ppm", depth + " | " + plain, format});
        }
    for (const Made& made : files) {
        SCOPED_TRACE(made.Name);
        const std::string path = dir.File(made.Name);
        ASSERT_EQ(RunCommand(made.Command + " > " + Quote(path) + " 2>/dev/null"), 0);
        TPPMGraphic pnm;
        pnm.LoadFromFile(path);
        ASSERT_EQ(pnm.Width(), 37);
        ASSERT_EQ(pnm.Height(), 23);
        EXPECT_EQ(pnm.PixelFormat(), made.Format);
        const std::vector<uint32_t> ours = Pixels(pnm);
        // Exact equality with netpbm, once both are brought to a maximum of 255, pins down the
        // reader's rounding.
        EXPECT_EQ(ours, Pixels(DecodeWithNetpbm(path)));
        if (haveImageMagick) {
            EXPECT_LE(LargestDifference(ours, Pixels(DecodeWithImageMagick(path))), 1);
        }
    }
}

TEST(PnmReader, CorpusFilesMatchNetpbm)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/pnm"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool("pamdepth"))
        RASTIVA_SKIP_MISSING() << "netpbm missing";
    int compared = 0, refusedByBoth = 0;
    // Walks every subfolder and considers only the four PNM extensions; other entries are passed
    // over.
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/pnm")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".pbm" && ext != ".pgm" && ext != ".ppm" && ext != ".pnm"))
            continue;
        SCOPED_TRACE(entry.path().string());
        RasterImage reference;
        bool netpbmReads = true;
        // netpbm's verdict is recorded rather than asserted, because a file it cannot decode may
        // also be refused by the reader.
        try {
            reference = DecodeWithNetpbm(entry.path().string());
        } catch (const std::exception&) {
            netpbmReads = false;
        }
        TPPMGraphic pnm;
        try {
            // A refusal by the reader is acceptable only when netpbm refused as well. Such files
            // are counted and skipped.
            pnm.LoadFromFile(entry.path().string());
        } catch (const Exception& e) {
            EXPECT_FALSE(netpbmReads) << e.Message();
            ++refusedByBoth;
            continue;
        }
        // The reverse case, where netpbm failed but the reader succeeded, ends the test.
        ASSERT_TRUE(netpbmReads);
        ASSERT_EQ(pnm.Width(), reference.Width);
        ASSERT_EQ(pnm.Height(), reference.Height);
        EXPECT_EQ(Pixels(pnm), Pixels(reference));
        ++compared;
    }
    // More than 20 compared files guards against a corpus that was found but yielded little. Both
    // counts go to the test report.
    EXPECT_GT(compared, 20);
    RecordProperty("compared", compared);
    RecordProperty("refused", refusedByBoth);
}
