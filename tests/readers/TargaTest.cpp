/*
 * Tests the Targa reader on files built in memory: THeader's fields go into an 18-byte
 * little-endian header, followed by the given bytes, and the result is loaded through a memory
 * stream. Hand-made cases cover orientation, run-length packets, grey, colour maps, 5-5-5 pixels,
 * the descriptor's alpha rule and the refusal of damaged headers and data. Files written by netpbm
 * and GraphicsMagick must give back the source picture exactly. The reference corpus must load or
 * throw, and its image-rs and Pillow files must match their PNG renderings on every pixel that is
 * not fully transparent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Bitmap32.h"
#include "ColorManager.h"
#include "Exceptions.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "TargaReader.h"
#include "TestPictures.h"
#include "TestSupport.h"
#include "png/PngCodec.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// The default is a 2 x 2 uncompressed true-colour (type 2) 24-bit image, bottom row first, with no
// ID text and no colour map. The tests' designated initialisers must follow this field order.
struct THeader {
    uint8_t IdLength = 0, MapType = 0, ImageType = 2;
    uint16_t FirstEntry = 0, MapLength = 0;
    uint8_t EntrySize = 0;
    uint16_t Width = 2, Height = 2;
    uint8_t Depth = 24, Descriptor = 0;
};

Bytes Targa(const THeader& h, const Bytes& rest)
{
    Bytes out(18 + rest.size());
    // Targa's 16-bit fields are little-endian: low byte first. Bytes 8 to 11 (the origin) stay
    // zero.
    const auto put16 = [&out](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    out[0] = h.IdLength;
    out[1] = h.MapType;
    out[2] = h.ImageType;
    put16(3, h.FirstEntry);
    put16(5, h.MapLength);
    out[7] = h.EntrySize;
    put16(12, h.Width);
    put16(14, h.Height);
    out[16] = h.Depth;
    out[17] = h.Descriptor;
    std::copy(rest.begin(), rest.end(), out.begin() + 18);
    return out;
}

constexpr auto Load = &LoadBytes<TTargaGraphic>;

// The colour of (x, y) as 0xRRGGBB.
uint32_t Rgb(const TBitmap& bitmap, int x, int y)
{
    // Reads the whole row y as 32-bit colours to pick out one pixel, then drops the top byte
    // (alpha).
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    bitmap.ReadRow32(y, row.data());
    return row[static_cast<size_t>(x)] & 0xFFFFFFu;
}

} // namespace

TEST(TargaReader, HeadersOfEveryKindLoad)
{
    // Two rows of two pixels; stored bottom row first unless the descriptor says top.
    struct Case {
        const char* Name;
        THeader Header;
        Bytes Rest;
        TPixelFormat Format;
        uint32_t TopLeft, TopRight, BottomLeft;
    };
    // Each pixel is stored as blue, green, red, so the bottom-left pixel 1, 2, 3 reads 0x030201.
    const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // bottom row, then top row
    // Descriptor bit 0x20 means the top row comes first and 0x10 that rows run right to left, so
    // 0x30 puts 4, 5, 6 at top-left. 0x83 is a run (high bit set) of 3 + 1 = 4 copies of one
    // pixel. Map indices count from FirstEntry: index 10 is the first entry (BGR 0, 0, 255, red)
    // and 11 the second. In the 15-bit map the single entry 0x001F is full blue, and index 200
    // lies outside the map.
    const Case cases[] = {
        {"24-bit bottom-up", {.Depth = 24, .Descriptor = 0}, bgr, pf24bit, 0x090807, 0x0C0B0A, 0x030201},
        {"24-bit top-down", {.Depth = 24, .Descriptor = 0x20}, bgr, pf24bit, 0x030201, 0x060504, 0x090807},
        {"24-bit right-to-left", {.Depth = 24, .Descriptor = 0x30}, bgr, pf24bit, 0x060504, 0x030201, 0x0C0B0A},
        {"24-bit RLE", {.ImageType = 10, .Depth = 24, .Descriptor = 0x20}, {0x83, 9, 8, 7}, pf24bit, 0x070809,
         0x070809, 0x070809},
        {"grey", {.ImageType = 3, .Depth = 8}, {10, 20, 30, 40}, pf8bit, 0x1E1E1E, 0x282828, 0x0A0A0A},
        {"grey with alpha bytes", {.ImageType = 3, .Depth = 16}, {10, 1, 20, 1, 30, 1, 40, 1}, pf8bit, 0x1E1E1E,
         0x282828, 0x0A0A0A},
        {"colour-mapped, the map starting at index 10",
         {.MapType = 1, .ImageType = 1, .FirstEntry = 10, .MapLength = 2, .EntrySize = 24, .Depth = 8},
         {0, 0, 255, 0, 255, 0, 11, 10, 10, 11},
         pf8bit,
         0xFF0000,
         0x00FF00,
         0x00FF00},
        {"colour map of 15-bit entries, index past its end is black",
         {.MapType = 1, .ImageType = 1, .MapLength = 1, .EntrySize = 15, .Depth = 8},
         {0x1F, 0x00, 0, 0, 0, 200},
         pf8bit,
         0x0000FF,
         0x000000,
         0x0000FF},
        {"16-bit 5-5-5", {.Depth = 16, .Descriptor = 0x20}, {0xE0, 0x03, 0x00, 0x7C, 0x1F, 0x00, 0, 0}, pf15bit,
         0x00FF00, 0xFF0000, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto loaded = Load(Targa(c.Header, c.Rest));
        const TTargaGraphic& tga = *loaded;
        ASSERT_EQ(tga.Width(), 2);
        ASSERT_EQ(tga.Height(), 2);
        EXPECT_EQ(tga.PixelFormat(), c.Format);
        EXPECT_EQ(Rgb(tga, 0, 0), c.TopLeft);
        EXPECT_EQ(Rgb(tga, 1, 0), c.TopRight);
        EXPECT_EQ(Rgb(tga, 0, 1), c.BottomLeft);
    }
}

TEST(TargaReader, AlphaIsKeptOnlyWhenTheHeaderDeclaresIt)
{
    // 32-bit colour, and 16-bit grey with an alpha byte after each grey one.
    struct Case {
        uint8_t ImageType, Depth;
        Bytes Pixels;
        uint32_t SecondColour;
    };
    // 32-bit pixels are B, G, R, A; 16-bit grey pixels are grey, then alpha. Descriptor 0x28 is
    // top-down (0x20) with 8 alpha bits declared in its low nibble. 0x20 alone declares none, so
    // the alpha bytes are passed over and every pixel is opaque (0xFF).
    const Case cases[] = {{2, 32, {1, 2, 3, 0x40, 4, 5, 6, 0x80}, 0x060504u}, {3, 16, {1, 0x40, 7, 0x80}, 0x070707u}};
    for (const Case& c : cases) {
        for (uint8_t descriptor : {uint8_t{0x28}, uint8_t{0x20}}) {
            SCOPED_TRACE(testing::Message() << int(c.Depth) << " bits, descriptor " << int(descriptor));
            const auto loaded = Load(
                Targa({.ImageType = c.ImageType, .Width = 2, .Height = 1, .Depth = c.Depth, .Descriptor = descriptor},
                      c.Pixels));
            const TTargaGraphic& tga = *loaded;
            std::vector<TColor32> row(2);
            tga.ReadRow32(0, row.data());
            const bool declared = descriptor == 0x28;
            EXPECT_EQ(tga.HasAlphaChannel(), declared);
            EXPECT_EQ(AlphaComponent(row[0]), declared ? 0x40 : 0xFF);
            EXPECT_EQ(row[1] & 0xFFFFFFu, c.SecondColour);
        }
    }
}

TEST(TargaReader, DamagedFilesFailCleanly)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message; // "" for a colour-manager error
    };
    const char* const invalid = "Cannot load image. Invalid or unexpected TGA image format.";
    const char* const shortData = "Stream read error in TGA file.";
    // "colour-mapped without a map" is type 1 with MapType 0. A 2 x 2 24-bit image needs 12 pixel
    // bytes and gets 11. 0x81 is a run of two pixels, leaving two pixels with no data. A 256-entry
    // 24-bit map needs 768 bytes and gets 40. 0x7F asks for 128 raw pixels with only two bytes
    // left. Depth 12 must end in the colour manager's conversion error.
    const Case cases[] = {
        {"shorter than a header", Bytes(17, 0), invalid},
        {"unknown image type", Targa({.ImageType = 4}, Bytes(12, 0)), invalid},
        {"image type 0", Targa({.ImageType = 0}, {}), invalid},
        {"colour-mapped without a map", Targa({.ImageType = 1, .Depth = 8}, Bytes(4, 0)), invalid},
        {"true colour of 8 bits", Targa({.ImageType = 2, .Depth = 8}, Bytes(4, 0)), invalid},
        {"zero width", Targa({.Width = 0}, {}), "Invalid"},
        {"pixels cut short", Targa({}, Bytes(11, 0)), shortData},
        {"run-length data cut short", Targa({.ImageType = 10}, {0x81, 1, 2, 3}), shortData},
        {"colour map cut short", Targa({.MapType = 1, .ImageType = 1, .MapLength = 256, .EntrySize = 24, .Depth = 8},
                                       Bytes(40, 0)),
         shortData},
        {"raw packet past the end", Targa({.ImageType = 10}, {0x7F, 1, 2}), shortData},
        {"pixel depth 12", Targa({.Depth = 12}, Bytes(12, 0)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TTargaGraphic>(c.File, c.Message);
    }
}

TEST(TargaReader, ReadsWhatIndependentWritersWrite)
{
    if (!HaveTool("ppmtotga") || !HaveTool("gm"))
        RASTIVA_SKIP_MISSING() << "needs netpbm and GraphicsMagick";
    TempDir dir;
    const TBitmap source = PhotoLikePicture(29, 17);
    {
        TBitmap bmp = source;
        bmp.SaveToFile(dir.File("source.bmp"));
    }
    // bmptoppm turns the saved BMP into the PPM that every writer reads.
    ASSERT_EQ(RunCommand("bmptoppm " + Quote(dir.File("source.bmp")) + " > " + Quote(dir.File("source.ppm")) +
                         " 2>/dev/null"),
              0);
    const std::string ppm = Quote(dir.File("source.ppm"));
    const std::string tga = Quote(dir.File("t.tga"));
    const char* const writers[] = {"ppmtotga -rgb -norle", "ppmtotga -rgb", "gm convert -compress None",
                                   "gm convert -compress RLE"};
    for (const char* writer : writers) {
        SCOPED_TRACE(writer);
        // ppmtotga writes to standard output, so its commands redirect into t.tga; gm convert
        // takes the output path as an argument.
        const std::string command = std::string(writer).rfind("ppmtotga", 0) == 0
                                        ? std::string(writer) + " " + ppm + " > " + tga
                                        : std::string(writer) + " " + ppm + " " + tga;
        ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0);
        TTargaGraphic loaded;
        loaded.LoadFromFile(dir.File("t.tga"));
        ASSERT_EQ(loaded.Width(), 29);
        ASSERT_EQ(loaded.Height(), 17);
        // Every pixel must equal the source exactly; there is no tolerance.
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(Rgb(loaded, x, y), Rgb(source, x, y)) << x << "," << y;
    }
    // Grey and colour-mapped files from netpbm.
    ASSERT_EQ(RunCommand("ppmtopgm " + ppm + " | ppmtotga -mono > " + tga + " 2>/dev/null"), 0);
    TTargaGraphic grey;
    grey.LoadFromFile(dir.File("t.tga"));
    EXPECT_EQ(grey.PixelFormat(), pf8bit);
    EXPECT_EQ(grey.Width(), 29);
}

TEST(TargaReader, CorpusFilesLoadOrFailCleanly)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/tga"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    // Failures are counted, not asserted. Only more than 20 successful loads are required.
    int loaded = 0, failed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/tga")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tga")
            continue;
        TTargaGraphic tga;
        try {
            tga.LoadFromFile(entry.path().string());
            ++loaded;
        } catch (const Exception&) {
            ++failed;
        }
    }
    EXPECT_GT(loaded, 20);
    RecordProperty("loaded", loaded);
    RecordProperty("failed", failed);
}

// The corpus pairs Targa files with PNG renderings made by other decoders:
// every pixel that is not fully transparent must match.
TEST(TargaReader, CorpusFilesMatchTheirReferenceRenderings)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/tga"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    std::vector<std::pair<fs::path, fs::path>> pairs;
    const fs::path suite = fs::path(corpus) / "tga/image-rs/images/testsuite";
    // Each image-rs file, such as testsuite/x.tga, pairs with reference/testsuite/x.tga.png, two
    // folders above the suite.
    for (const auto& entry : fs::directory_iterator(suite))
        if (entry.path().extension() == ".tga")
            pairs.emplace_back(entry.path(), suite.parent_path().parent_path() / "reference/testsuite" /
                                                 (entry.path().filename().string() + ".png"));
    const fs::path common = fs::path(corpus) / "tga/pillow-tga-common/common";
    for (const auto& entry : fs::directory_iterator(common)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".tga")
            pairs.emplace_back(entry.path(), common / (name.substr(0, name.find('_', name.find('_') + 1)) + ".png"));
    }
    int compared = 0;
    for (const auto& [tgaPath, pngPath] : pairs) {
        // A file with no rendering is skipped, not failed.
        if (!fs::exists(pngPath))
            continue;
        SCOPED_TRACE(tgaPath.string());
        TTargaGraphic tga;
        tga.LoadFromFile(tgaPath.string());
        TPNGPicture png;
        png.LoadFromFile(pngPath.string());
        ASSERT_EQ(tga.Width(), png.Width());
        ASSERT_EQ(tga.Height(), png.Height());
        std::vector<TColor32> ours(static_cast<size_t>(tga.Width())), theirs(ours.size());
        for (int y = 0; y < tga.Height(); ++y) {
            tga.ReadRow32(y, ours.data());
            png.ReadRow32(y, theirs.data());
            // A null AlphaRow means the PNG has no alpha, so every pixel is compared.
            const uint8_t* alpha = png.AlphaRow(y);
            for (int x = 0; x < tga.Width(); ++x) {
                if (alpha != nullptr && alpha[x] == 0)
                    continue;
                ASSERT_EQ(ours[x] & 0xFFFFFFu, theirs[x] & 0xFFFFFFu) << x << "," << y;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 30);
}
