#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "CutReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace readertest;
namespace fs = std::filesystem;

namespace {

constexpr auto Load = &LoadBytes<TCUTGraphic>;

void Put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// One row record: its length word, the runs given and the end marker.
Bytes Record(const Bytes& runs)
{
    Bytes out(2);
    Put16(out, 0, static_cast<uint16_t>(runs.size() + 1));
    out.insert(out.end(), runs.begin(), runs.end());
    out.push_back(0);
    return out;
}

Bytes Cut(uint16_t width, uint16_t height, const std::vector<Bytes>& rowRuns)
{
    Bytes out(6);
    Put16(out, 0, width);
    Put16(out, 2, height);
    for (const Bytes& runs : rowRuns) {
        const Bytes record = Record(runs);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Each row as literal runs of at most 127 indexes.
Bytes CutOfIndexes(int width, int height, const std::vector<uint8_t>& indexes)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes runs;
        for (int x = 0; x < width; x += 127) {
            const int n = std::min(127, width - x);
            runs.push_back(static_cast<uint8_t>(n));
            const auto start = indexes.begin() + y * width + x;
            runs.insert(runs.end(), start, start + n);
        }
        rows.push_back(runs);
    }
    return Cut(static_cast<uint16_t>(width), static_cast<uint16_t>(height), rows);
}

// A palette file: header with the highest index and the maximum colour
// values, then the entries, none straddling a 512-byte block.
Bytes HaloPalette(const std::vector<std::array<uint16_t, 3>>& entries, uint16_t highest, uint16_t max)
{
    Bytes out(40);
    out[0] = 'A';
    out[1] = 'H';
    out[6] = 10;
    Put16(out, 12, highest);
    for (size_t at : {14, 16, 18})
        Put16(out, at, max);
    for (const auto& e : entries) {
        if (out.size() % 512 > 506)
            out.resize(out.size() + 512 - out.size() % 512);
        out.resize(out.size() + 6);
        for (size_t c = 0; c < 3; ++c)
            Put16(out, out.size() - 6 + c * 2, e[c]);
    }
    out.resize((out.size() + 511) / 512 * 512);
    return out;
}

// ImageMagick's decoding as a PPM: its "-depth 8" outputs truncate the 16-bit
// values it scales 6-bit palettes to, where its plain PPM output rounds them.
RasterImage DecodeToPpm(const std::string& path)
{
    const std::string out = RunOutput(ImageMagick() + " " + Quote(path) + " ppm:- 2>/dev/null");
    return ParsePnm(std::vector<uint8_t>(out.begin(), out.end()));
}

} // namespace

TEST(CutReader, DecodesRunsAndLiteralsIntoGreyWithoutAPaletteFile)
{
    // Row 0: three 7s, then 1 2; row 1: a literal of four, then a run cut by
    // the row's end.
    const auto loaded = Load(Cut(5, 2, {{0x83, 7, 2, 1, 2}, {4, 9, 8, 7, 6, 0x85, 5}}));
    EXPECT_EQ(loaded->PixelFormat(), pf8bit);
    EXPECT_EQ(loaded->ImageProperties().Compression, ckRLE);
    ASSERT_EQ(loaded->Palette().size(), 256u);
    EXPECT_EQ(Pixels(*loaded), (std::vector<uint32_t>{0x070707, 0x070707, 0x070707, 0x010101, 0x020202, 0x090909,
                                                      0x080808, 0x070707, 0x060606, 0x050505}));
}

// Each record is decoded within its own length: runs past the row's end
// neither write past it nor shift the rows after it.
TEST(CutReader, RecordThatOverrunsItsRowLeavesTheNextRowIntact)
{
    const auto loaded = Load(Cut(2, 2, {{0x85, 1, 3, 4, 5, 6}, {2, 8, 9}}));
    EXPECT_EQ(Pixels(*loaded), (std::vector<uint32_t>{0x010101, 0x010101, 0x080808, 0x090909}));
}

TEST(CutReader, RefusesDamagedFiles)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    const Bytes lastRecordMissing = Cut(4, 3, {{0x84, 1}, {0x84, 2}});
    const Bytes whole = Cut(4, 2, {{0x84, 1}, {4, 1, 2, 3, 4}});
    const Case cases[] = {
        {"header cut", Bytes{4, 0, 1}, "Stream read error in CUT file"},
        {"rows missing", lastRecordMissing, "Stream read error in CUT file"},
        {"last record cut", Bytes(whole.begin(), whole.end() - 1), "Stream read error in CUT file"},
        {"no height", Cut(4, 0, {}), "Invalid image size"},
        {"huge declared size", Cut(65535, 65535, {{0x81, 1}}), "Image too large"},
        {"more rows than the data can hold", Cut(100, 60000, {{0x81, 1}}), "Stream read error in CUT file"},
        {"rows wider than the records can make", Cut(1270, 2, {{0x81, 1}, {0x81, 1}}), "Stream read error in CUT file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TCUTGraphic>(c.File, c.Message);
    }
}

TEST(CutReader, PaletteFileParsing)
{
    // Highest index 15 gives 16 entries; 6-bit maxima are scaled to 8 bits.
    std::vector<std::array<uint16_t, 3>> sixteen;
    for (uint16_t i = 0; i < 16; ++i)
        sixteen.push_back({static_cast<uint16_t>(i * 4), 63, 0});
    const TPalette small = ParseHaloPalette(HaloPalette(sixteen, 15, 63));
    ASSERT_EQ(small.size(), 16u);
    EXPECT_EQ(small[15], (TPaletteEntry{243, 255, 0, 0}));
    EXPECT_EQ(small[1], (TPaletteEntry{16, 255, 0, 0}));

    // 256 entries run over four blocks; the 79th starts the second block.
    std::vector<std::array<uint16_t, 3>> full;
    for (uint16_t i = 0; i < 256; ++i)
        full.push_back({i, static_cast<uint16_t>(255 - i), static_cast<uint16_t>(i / 2)});
    const Bytes fullFile = HaloPalette(full, 255, 255);
    ASSERT_EQ(fullFile.size(), 2048u);
    const TPalette all = ParseHaloPalette(fullFile);
    ASSERT_EQ(all.size(), 256u);
    for (size_t i : {0, 77, 78, 162, 163, 255})
        EXPECT_EQ(all[i], (TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                         static_cast<uint8_t>(i / 2), 0}))
            << i;

    // A declared count beyond 256 or beyond the file takes what is there.
    EXPECT_EQ(ParseHaloPalette(HaloPalette(full, 4000, 255)).size(), 256u);
    EXPECT_EQ(ParseHaloPalette(Bytes(fullFile.begin(), fullFile.begin() + 40 + 6 * 3 + 2)).size(), 3u);
    EXPECT_TRUE(ParseHaloPalette(Bytes(30)).empty());
}

// The palette file beside the picture gives its colours, as ImageMagick
// shows them; loading from a stream (no file name) keeps the grey ramp.
TEST(CutReader, ReadsThePaletteFileBesideItAsImageMagickDoes)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    const int width = 150, height = 20;
    std::vector<uint8_t> indexes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes.push_back(static_cast<uint8_t>((x + y * 13) % 256));
    const Bytes cut = CutOfIndexes(width, height, indexes);
    for (const uint16_t max : {255, 63}) {
        SCOPED_TRACE(max);
        std::vector<std::array<uint16_t, 3>> entries;
        for (uint16_t i = 0; i < 256; ++i)
            entries.push_back({static_cast<uint16_t>(i % (max + 1)), static_cast<uint16_t>((i * 7) % (max + 1)),
                               static_cast<uint16_t>(max - i % (max + 1))});
        WriteBytes(dir.File("pic.cut"), cut);
        WriteBytes(dir.File("pic.pal"), HaloPalette(entries, 255, max));
        TCUTGraphic fromFile;
        fromFile.LoadFromFile(dir.File("pic.cut"));
        EXPECT_EQ(fromFile.Palette().size(), 256u);
        EXPECT_EQ(Pixels(fromFile), Pixels(DecodeToPpm(dir.File("pic.cut"))));
        EXPECT_TRUE(fromFile.PaletteFileName().empty());
        const auto fromStream = Load(cut);
        EXPECT_EQ(fromStream->Palette()[200], (TPaletteEntry{200, 200, 200, 0}));
    }
    // Without the palette file ImageMagick shows grey too.
    fs::remove(dir.File("pic.pal"));
    TCUTGraphic grey;
    grey.LoadFromFile(dir.File("pic.cut"));
    EXPECT_EQ(Pixels(grey), Pixels(DecodeToPpm(dir.File("pic.cut"))));
}

TEST(CutReader, CorpusFilesMatchImageMagick)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/cut"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    int matched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/cut")) {
        if (entry.path().extension() != ".cut")
            continue;
        SCOPED_TRACE(entry.path().string());
        TCUTGraphic cut;
        cut.LoadFromFile(entry.path().string());
        EXPECT_EQ(Pixels(cut), Pixels(DecodeToPpm(entry.path().string())));
        ++matched;
    }
    EXPECT_GE(matched, 3);
}
