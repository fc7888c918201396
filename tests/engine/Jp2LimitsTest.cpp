// JPEG 2000 files that declare more than they hold, through the plug-in built
// with the program: refused from their headers within moments, with the
// messages every reader gives; a failed JP2 write names the system's reason;
// pictures too large for one tile are written in tiles that other decoders
// read.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>

#include "ConvertEngine.h"
#include "Exceptions.h"
#include "HostileFiles.h"
#include "FormatTable.h"
#include "ImageLimits.h"
#include "Picture.h"
#include "Prerequisites.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

using TCodeStream = hostile::TJp2CodeStream;

class Jp2Limits : public ::testing::Test {
protected:
    void SetUp() override { RegisterImageFormats(); }
    TempDir Dir;
};

// The message of loading bytes as name; empty when the load succeeds. The
// load must end within a few seconds whatever it declares.
std::string LoadMessage(TConvertEngine& engine, const std::string& file)
{
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        engine.LoadImage(file);
    } catch (const Exception& e) {
        message = e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0) << file;
    return message;
}

} // namespace

TEST_F(Jp2Limits, HeadersDeclaringTooMuchAreRefusedBeforeDecoding)
{
    const std::string limitText = PixelLimitText(kDefaultMaxImagePixels);
    const std::string tooMuch = "Image needs more memory or work to decode than the limit allows ";
    struct Case {
        const char* Name;
        TCodeStream Stream;
        std::string Message;
    };
    TCodeStream tinyBlocks; // 2.25 million 4 x 4 code blocks in each of three components
    tinyBlocks.Width = tinyBlocks.Height = 6000;
    tinyBlocks.Components = 3;
    tinyBlocks.BlockExponent = 2;
    TCodeStream tinyBlocksGrey = tinyBlocks; // still 2.25 million
    tinyBlocksGrey.Components = 1;
    tinyBlocksGrey.Data = {0x80, 0x00}; // a packet that is not empty
    TCodeStream colourAtTheLimit;       // three components of 179 million samples in 6,084 tiles
    colourAtTheLimit.Width = colourAtTheLimit.Height = 13377;
    colourAtTheLimit.TileWidth = colourAtTheLimit.TileHeight = 172;
    colourAtTheLimit.Components = 3;
    colourAtTheLimit.Levels = 5;
    TCodeStream emptyTiles = colourAtTheLimit; // fits, but holds nothing at all
    emptyTiles.Components = 1;
    TCodeStream small; // a small picture whose packets are all empty
    TCodeStream noData = small;
    noData.Data = {};
    TCodeStream beyond; // beyond the limit: named as declared
    beyond.Width = beyond.Height = 20000;
    TCodeStream wide; // wider than a signed field holds
    wide.Width = 0xFFFFFFFF;
    wide.Height = 1;
    const Case cases[] = {
        {"blocks.j2k", tinyBlocks, tooMuch + "(6000 x 6000): " + limitText},
        {"blocks-grey.j2k", tinyBlocksGrey, tooMuch + "(6000 x 6000): " + limitText},
        {"colour.j2k", colourAtTheLimit, tooMuch + "(13377 x 13377): " + limitText},
        {"empty-tiles.j2k", emptyTiles, "The file holds no image data"},
        {"empty.j2k", small, "The file holds no image data"},
        {"no-data.j2k", noData, "The file holds no image data"},
        {"beyond.j2k", beyond, "Image too large (20000 x 20000): " + limitText},
        {"wide.j2k", wide, "Image too large (4294967295 x 1): " + limitText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> bytes = c.Stream.Bytes();
        EXPECT_LE(bytes.size(), 100u * 1024);
        const std::string file = Dir.File(c.Name);
        WriteBytes(file, bytes);
        TConvertEngine engine;
        EXPECT_EQ(LoadMessage(engine, file), c.Message);
        EXPECT_FALSE(engine.Image().Width() > 0 && engine.Image().Height() > 1);
    }
}

TEST_F(Jp2Limits, TheLoadsLimitReachesThePlugin)
{
    TCodeStream stream;
    stream.Width = 300;
    stream.Height = 200;
    const std::string file = Dir.File("small.jpc");
    WriteBytes(file, stream.Bytes());
    TConvertEngine strict;
    strict.Options().MaxPixels = 59999;
    EXPECT_EQ(LoadMessage(strict, file), "Image too large (300 x 200): " + PixelLimitText(59999));
    // Within the limit the header passes, and the empty packets are refused.
    TConvertEngine lenient;
    lenient.Options().MaxPixels = 60000;
    EXPECT_EQ(LoadMessage(lenient, file), "The file holds no image data");
}

TEST_F(Jp2Limits, AFailedWriteNamesTheSystemsReasonAndLeavesNothing)
{
    // A file size limit makes the write fail as a full disk does, without
    // a disk to fill: the system answers "File too large" instead of "No
    // space left on device".
    TConvertEngine engine;
    engine.Image().SetSize(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            engine.Image().SetPixel(x, y, 0xFF000000u | uint32_t((x * 7919 + y * 104729) * 2654435761u >> 8));
    engine.Options().Jp2Quality = 100;
    engine.SetOutputDir(Dir.Path().string() + "/");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16384;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string fileName = "/photos/noise.png";
    std::string message;
    try {
        engine.SaveAs(fileName, ttJP2);
    } catch (const Exception& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Cannot write \"" + Dir.File("noise.jp2") + "\". " + std::strerror(EFBIG));
    EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST_F(Jp2Limits, LargePicturesAreWrittenInTilesThatOtherDecodersRead)
{
    if (!HaveTool("opj_decompress"))
        RASTIVA_SKIP_MISSING() << "opj_decompress missing";
    // Just above the size still coded as one tile; grey keeps it quick.
    constexpr int width = 4099, height = 4097;
    TConvertEngine engine;
    engine.Image().SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = static_cast<uint32_t>((x / 3 + y / 5) % 256);
            engine.Image().SetPixel(x, y, 0xFF000000u | v << 16 | v << 8 | v);
        }
    engine.Options().Jp2Quality = 100;
    engine.SetOutputDir(Dir.Path().string() + "/");
    std::string fileName = "/photos/large.png";
    ASSERT_TRUE(engine.SaveAs(fileName, ttJP2));
    const std::vector<uint8_t> bytes = ReadBytes(fileName);
    // The SIZ segment of the code stream names tiles of 512 x 512.
    const uint8_t siz[] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(siz), std::end(siz));
    ASSERT_NE(at, bytes.end());
    const size_t tile = static_cast<size_t>(at - bytes.begin()) + 8 + 16;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + tile, bytes.begin() + tile + 8),
              std::vector<uint8_t>({0, 0, 2, 0, 0, 0, 2, 0}));
    const std::string pgm = Dir.File("back.pgm");
    ASSERT_EQ(RunCommand("opj_decompress -i " + Quote(fileName) + " -o " + Quote(pgm) + " >/dev/null 2>&1"), 0);
    const RasterImage back = ReadPnmFile(pgm);
    ASSERT_EQ(back.Width, width);
    ASSERT_EQ(back.Height, height);
    int differences = 0;
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; ++x)
            differences += back.At(x, y, 0) != (x / 3 + y / 5) % 256;
    EXPECT_EQ(differences, 0);
}
