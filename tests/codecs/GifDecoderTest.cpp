/*
 * Tests the GIF reader from several sides: files from ImageMagick and giflib are compared pixel by
 * pixel with gif2rgb, byte streams built with MakeGif and PackRaster reach exact stream edges and
 * error messages, every prefix of a saved file and a reference corpus must load or throw
 * Exception, and one frame is drawn at two sizes. Tests that need outside tools or the corpus call
 * RASTIVA_SKIP_MISSING when those are absent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Bitmap32.h"
#include "GifTestHelpers.h"
#include "Prerequisites.h"
#include "gif/GifDecoder.h"

using namespace giftest;
using namespace testsupport;

namespace {

// Returns the message of the Exception the load throws, or an empty string when nothing is thrown,
// so a test can compare one expected message in one line.
std::string LoadError(const std::vector<uint8_t>& bytes)
{
    TGIFImage gif;
    try {
        LoadFromBytes(gif, bytes);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// A picture with smooth areas and detail, as a PPM file.
void WritePpm(const std::string& path, int w, int h)
{
    std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red climbs with x and green with y for smooth areas; blue switches between 20 and
            // 220 on a 4x4 checkerboard, e.g. x 4, y 0 gives (1 + 0) % 2 = 1, so 220.
            data += static_cast<char>(x * 255 / w);
            data += static_cast<char>(y * 255 / h);
            data += static_cast<char>(((x / 4 + y / 4) % 2) * 200 + 20);
        }
    WriteBytes(path, std::vector<uint8_t>(data.begin(), data.end()));
}

} // namespace

// GIFs from ImageMagick and giflib decode to the colours giflib renders.
TEST(GifDecoder, FilesOfOtherWritersDecodeLikeGiflib)
{
    if (!HaveTool("gif2rgb") || !HaveTool(ImageMagick()) || !HaveTool("gifbuild"))
        RASTIVA_SKIP_MISSING() << "giflib tools or ImageMagick missing";
    TempDir dir;
    const std::string ppm = dir.File("src.ppm");
    WritePpm(ppm, 41, 29);
    struct Case {
        const char* Name;
        const char* Options;
    };
    const Case cases[] = {{"plain", "-colors 256"},
                          {"interlaced", "-interlace GIF -colors 64"},
                          {"two", "-colors 2"},
                          {"transparent", "-colors 16 -transparent-color white -fuzz 30% -transparent black"}};
    for (const Case& c : cases) {
        const std::string gifPath = dir.File(std::string(c.Name) + ".gif");
        ASSERT_EQ(RunCommand(ImageMagick() + " " + Quote(ppm) + " " + c.Options + " " + Quote(gifPath)), 0);
        // giflib rewrites it too (87a where nothing needs 89a), through its text form.
        const std::string text = dir.File("dump.txt"), rebuilt = dir.File(std::string(c.Name) + "-gb.gif");
        // gifbuild -d dumps the file as text and a second gifbuild rebuilds a GIF from that text,
        // so each picture is checked in two encodings.
        ASSERT_EQ(RunCommand("gifbuild -d " + Quote(gifPath) + " > " + Quote(text) + " && gifbuild " + Quote(text) +
                             " > " + Quote(rebuilt)),
                  0);
        for (const std::string& path : {gifPath, rebuilt}) {
            TGIFImage gif;
            gif.LoadFromFile(path);
            ASSERT_EQ(gif.Width(), 41) << path;
            const auto rgb = Gif2Rgb(path, dir);
            ASSERT_EQ(rgb.size(), size_t{41 * 29 * 3});
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 41; ++x) {
                    const TGIFColor color = FrameColor(gif, x, y);
                    const size_t p = static_cast<size_t>(y * 41 + x) * 3;
                    ASSERT_EQ(color.Red, rgb[p]) << path << " " << x << "," << y;
                    ASSERT_EQ(color.Green, rgb[p + 1]);
                    ASSERT_EQ(color.Blue, rgb[p + 2]);
                }
        }
    }
}

TEST(GifDecoder, AnimationWithLocalTablesAndOffsets)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    const std::string a = dir.File("a.ppm"), b = dir.File("b.ppm"), gifPath = dir.File("anim.gif");
    WritePpm(a, 20, 10);
    WritePpm(b, 6, 4);
    // Frame 0 is 20x10 with 5 colours and delay 7; frame 1 is 6x4 with 3 colours at offset (3, 2);
    // -loop 5 adds the looping extension.
    ASSERT_EQ(RunCommand(ImageMagick() + " -delay 7 " + Quote(a) + " -colors 5 -page +3+2 " + Quote(b) +
                         " -colors 3 -loop 5 " + Quote(gifPath)),
              0);
    TGIFImage gif;
    gif.LoadFromFile(gifPath);
    ASSERT_EQ(gif.FrameCount(), 2);
    EXPECT_EQ(gif.Frame(1).Left(), 3);
    EXPECT_EQ(gif.Frame(1).Top(), 2);
    EXPECT_EQ(gif.Frame(1).Width(), 6);
    ASSERT_NE(gif.Frame(0).ControlExtension(), nullptr);
    EXPECT_EQ(gif.Frame(0).ControlExtension()->Delay(), 7);
    bool loop = false;
    for (int i = 0; i < gif.Frame(0).Extensions().Count(); ++i)
        if (auto* l = dynamic_cast<TGIFLoopExtension*>(&gif.Frame(0).Extensions()[i]))
            loop = l->LoopCount == 5 || l->LoopCount == 4; // ImageMagick may store repeats, not plays
    EXPECT_TRUE(loop);
    // Frame 1 against ImageMagick's own reading of it.
    const std::string frame1 = dir.File("f1.ppm");
    // +repage drops the offset, so ImageMagick writes just frame 1's 6x4 pixels in the frame's own
    // coordinates.
    ASSERT_EQ(RunCommand(ImageMagick() + " " + Quote(gifPath + "[1]") + " +repage " + Quote(frame1)), 0);
    const RasterImage im = ReadPnmFile(frame1);
    ASSERT_EQ(im.Width, 6);
    const TGIFFrame& f = gif.Frame(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const TGIFColor c = f.ActiveColorMap().Colors()[f.PixelAt(x, y)];
            ASSERT_EQ(c.Red, im.At(x, y, 0));
            ASSERT_EQ(c.Green, im.At(x, y, 1));
            ASSERT_EQ(c.Blue, im.At(x, y, 2));
        }
}

TEST(GifDecoder, EdgeCasesOfTheStream)
{
    // clear, 1, 2, 3 at 3 bits, then the table reaches 8 entries: 0 and end at 4 bits.
    const auto raster = PackRaster(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}});
    {
        SCOPED_TRACE("four leading bytes");
        // With minimum code size 2, 4 is clear and 5 is end, and the codes give pixels 1, 2, 3, 0;
        // four junk bytes before the signature must not change that.
        auto bytes = MakeGif(4, 1, 2, raster);
        bytes.insert(bytes.begin(), {'x', 'y', 'z', 'w'});
        TGIFImage gif;
        LoadFromBytes(gif, bytes);
        EXPECT_EQ(gif.Frame(0).PixelAt(2, 0), 3);
        EXPECT_EQ(gif.Frame(0).PixelAt(3, 0), 0);
    }
    {
        SCOPED_TRACE("no leading clear code");
        TGIFImage gif;
        LoadFromBytes(gif, MakeGif(4, 1, 2, PackRaster(2, {{1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}})));
        EXPECT_EQ(gif.Frame(0).PixelAt(0, 0), 1);
        EXPECT_EQ(gif.Frame(0).PixelAt(3, 0), 0);
    }
    {
        SCOPED_TRACE("interlaced three rows fill rows 0, 2, 1");
        TGIFImage gif;
        // 0x40 is the descriptor's interlace bit; with one pixel per row, pixels 1, 2, 3 land in
        // pass order, rows 0, 2, 1.
        LoadFromBytes(gif, MakeGif(1, 3, 2, PackRaster(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), {}, 0x40));
        EXPECT_EQ(gif.Frame(0).PixelAt(0, 0), 1);
        EXPECT_EQ(gif.Frame(0).PixelAt(0, 2), 2);
        EXPECT_EQ(gif.Frame(0).PixelAt(0, 1), 3);
    }
    {
        SCOPED_TRACE("a raster cut short keeps the transparent index");
        // Graphic control extension: block size 4, flags 1 (transparency on), zero delay,
        // transparent index 2, terminator.
        const std::vector<uint8_t> gce = {0x21, 0xF9, 4, 1, 0, 0, 2, 0};
        TGIFImage gif;
        // The raster ends after clear and one pixel with no end code; pixel (3, 0), never decoded,
        // must hold the transparent index 2.
        LoadFromBytes(gif, MakeGif(4, 1, 2, PackRaster(2, {{4, 3}, {1, 3}}), gce));
        EXPECT_EQ(gif.Frame(0).PixelAt(0, 0), 1);
        EXPECT_EQ(gif.Frame(0).PixelAt(3, 0), 2);
        EXPECT_TRUE(gif.Frame(0).HasTransparency());
    }
    {
        SCOPED_TRACE("one-byte sub-blocks");
        TGIFImage gif;
        LoadFromBytes(gif, MakeGif(4, 1, 2, PackRaster(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}}, 1)));
        EXPECT_EQ(gif.Frame(0).PixelAt(2, 0), 3);
    }
}

TEST(GifDecoder, ApplicationExtensionKinds)
{
    const auto raster = PackRaster(2, {{4, 3}, {1, 3}, {5, 3}});
    // Application extension: 0x21, 0xFF, a header of blockSize bytes taken from id, then one
    // 3-byte sub-block 1, 5, 0, read as loop count 5 little-endian, and the terminator.
    auto appExtension = [](uint8_t blockSize, const char* id) {
        std::vector<uint8_t> e = {0x21, 0xFF, blockSize};
        for (int i = 0; i < blockSize; ++i)
            e.push_back(static_cast<uint8_t>(id[i]));
        e.insert(e.end(), {3, 1, 5, 0, 0});
        return e;
    };
    {
        TGIFImage gif;
        LoadFromBytes(gif, MakeGif(1, 1, 2, raster, appExtension(11, "ANIMEXTS1.0")));
        auto* loop = dynamic_cast<TGIFLoopExtension*>(&gif.Frame(0).Extensions()[0]);
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->LoopCount, 5);
    }
    {
        TGIFImage gif;
        LoadFromBytes(gif, MakeGif(1, 1, 2, raster, appExtension(10, "XMPDataXM")));
        EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(&gif.Frame(0).Extensions()[0]), nullptr);
    }
    // Other header sizes are refused with this message; a label no extension kind uses gives
    // "Unknown extension type".
    EXPECT_EQ(LoadError(MakeGif(1, 1, 2, raster, appExtension(9, "ABCDEFGHI"))),
              "Unsupported Application Extension block size");
    EXPECT_EQ(LoadError(MakeGif(1, 1, 2, raster, {0x21, 0x77, 0})), "Unknown extension type");
}

TEST(GifDecoder, HostileDataFailsCleanly)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message; // nullptr: any Exception
    };
    // clear, 7 (beyond the table), then codes that make entries 6 and 7 refer to each other.
    const auto circular = PackRaster(2, {{4, 3}, {7, 3}, {6, 3}, {7, 3}, {6, 4}, {7, 4}});
    // Bytes 6 to 9 are the logical screen width and height, 16-bit little-endian; 0xFF in all four
    // makes it 65535 by 65535.
    std::vector<uint8_t> bigScreen = MakeGif(1, 1, 2, PackRaster(2, {{4, 3}, {1, 3}, {5, 3}}));
    bigScreen[6] = bigScreen[7] = bigScreen[8] = bigScreen[9] = 0xFF;
    std::vector<uint8_t> manyFrames = MakeGif(1, 1, 2, {});
    manyFrames.pop_back();
    for (int i = 0; i < 20; ++i) {
        // Each descriptor declares a 16383x16383 frame (0x3FFF) at the origin with no local table,
        // then minimum code size 2 and an empty sub-block.
        const uint8_t d[] = {0x2C, 0, 0, 0, 0, 0xFF, 0x3F, 0xFF, 0x3F, 0};
        manyFrames.insert(manyFrames.end(), std::begin(d), std::end(d));
        manyFrames.insert(manyFrames.end(), {2, 0});
    }
    // A null Message accepts any Exception; otherwise the text must match exactly. A load that
    // returns fails the case.
    const Case cases[] = {
        {"signature", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid GIF signature"},
        {"short header", {'G', 'I', 'F', '8', '9', 'a', 1}, "Premature end of data"},
        {"code size 12", MakeGif(1, 1, 2, {12, 1, 0, 0}), "Invalid GIF data"},
        {"circular table", MakeGif(8, 8, 2, circular), "Circular decoder table entry"},
        {"huge screen", bigScreen, nullptr},
        {"frames past the pixel limit", manyFrames, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage gif;
        try {
            LoadFromBytes(gif, c.Bytes);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            if (c.Message != nullptr) {
                EXPECT_EQ(e.Message(), c.Message);
            }
        }
    }
}

TEST(GifDecoder, EveryTruncationLoadsOrFailsCleanly)
{
    TGIFImage source;
    // A comment extension is added so cut points fall inside an extension as well as in the header
    // and the raster.
    source.SetEncodingMethod(TGIFEncoding::LzwEncoding);
    source.AddFrame(IndexedBitmap(13, 9, DistinctPalette(7), [](int x, int y) { return (x * y + x) % 7; }));
    auto* comment = source.Frame(0).Extensions().Add(std::make_unique<TGIFCommentExtension>(source.Frame(0)));
    comment->Text = {"a comment"};
    const auto bytes = SaveToBytes(source);
    // Every prefix from empty to one byte short is loaded; the empty catch accepts Exception,
    // while any other exception fails the test.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        TGIFImage gif;
        try {
            LoadFromBytes(gif, cut);
        } catch (const Exception&) {
        }
    }
    TGIFImage whole;
    LoadFromBytes(whole, bytes);
    // The whole file decodes: (12 * 8 + 12) % 7 = 108 % 7 = 3.
    EXPECT_EQ(whole.Frame(0).PixelAt(12, 8), (12 * 8 + 12) % 7);
}

TEST(GifDecoder, DrawingFrameZero)
{
    // A 4x2 screen with a transparent 2x1 frame at (2, 1): index 1 is transparent.
    auto bytes = MakeGif(4, 2, 2, {}, {0x21, 0xF9, 4, 1, 0, 0, 1, 0});
    // The last 11 bytes are the 10-byte image descriptor and the trailer; header, palette and
    // control extension stay.
    bytes.resize(bytes.size() - 11); // drop descriptor and trailer
    const uint8_t d[] = {0x2C, 2, 0, 1, 0, 2, 0, 1, 0, 0};
    bytes.insert(bytes.end(), std::begin(d), std::end(d));
    // The descriptor places a 2x1 frame at left 2, top 1; codes clear, 1, 3, end put the
    // transparent index 1 at (2, 1) and index 3 at (3, 1).
    const auto raster = PackRaster(2, {{4, 3}, {1, 3}, {3, 3}, {5, 3}});
    bytes.insert(bytes.end(), raster.begin(), raster.end());
    bytes.push_back(0x3B);
    TGIFImage gif;
    LoadFromBytes(gif, bytes);
    TBitmap32 target(4, 2);
    target.Clear(Color32(1, 2, 3));
    // The fill colour (1, 2, 3) shows which pixels drawing left alone; only the low 24 bits are
    // compared.
    gif.Draw(target.Canvas(), Rect(0, 0, 4, 2));
    EXPECT_EQ(target.Pixel(2, 1) & 0xFFFFFF, 0x010203u); // transparent: background kept
    EXPECT_EQ(target.Pixel(3, 1) & 0xFFFFFF, 0xFFFFFFu); // index 3: white
    EXPECT_EQ(target.Pixel(0, 0) & 0xFFFFFF, 0x010203u); // outside the frame
    // Twice the size: the frame is scaled into its place.
    TBitmap32 big(8, 4);
    big.Clear(Color32(1, 2, 3));
    // At 8x4 each source pixel covers 2x2: (7, 3) comes from (3, 1), white, and (5, 3) from (2,
    // 1), transparent.
    gif.Draw(big.Canvas(), Rect(0, 0, 8, 4));
    EXPECT_EQ(big.Pixel(7, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(big.Pixel(5, 3) & 0xFFFFFF, 0x010203u);
}

// The reference corpus, damaged files included: each loads or fails with an
// exception, quickly.
TEST(GifDecoder, CorpusLoadsOrFailsCleanly)
{
    const std::string root = TestDataDir();
    if (root.empty() || !std::filesystem::exists(root + "/gif"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    int loaded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/gif")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif")
            continue;
        const auto start = std::chrono::steady_clock::now();
        TGIFImage gif;
        try {
            gif.LoadFromFile(entry.path().string());
            // FrameBitmap renders each frame, so drawing is covered as well as parsing, all inside
            // the five-second limit.
            for (int i = 0; i < gif.FrameCount(); ++i)
                gif.FrameBitmap(i);
            ++loaded;
        } catch (const Exception&) {
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << entry.path();
    }
    // At least one file must load, so a corpus that only fails does not pass.
    EXPECT_GT(loaded, 0);
}
