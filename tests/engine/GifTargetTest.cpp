/*
 * Exercises the engine's GIF target and its GIF loader. The target test fills a 40 x 30 gradient
 * and saves it with transparency and compression set each way. It checks that the working bitmap
 * is left unchanged and that the file holds one frame with a 256-colour local table. It also
 * checks that dithering stays close to the source and, where the outside tools are installed, that
 * they decode the same pixels. The loader tests feed hand-packed files and a reference corpus
 * through LoadImage and then Flatten, which draws transparent pixels over GifOptions.BackColor and
 * keeps only the first frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Bitmap.h"
#include "ConvertEngine.h"
#include "FormatCodes.h"
#include "GifLoader.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"
#include "../codecs/GifTestHelpers.h"
#include "gif/GifImage.h"

using namespace testsupport;

namespace {

// Red rises across, green rises down and blue is x * y modulo 256, all opaque, so 256 colours
// cannot hold the picture exactly and the writer has to quantise and dither; at w = 40, x = 20
// gives red 20 * 255 / 40 = 127.
void FillPhotoLike(TConvertEngine& engine, int w, int h)
{
    engine.Image().SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            engine.Image().SetPixel(x, y, Color32(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                          static_cast<uint8_t>((x * y) % 256), 255));
}

} // namespace

TEST(GifTarget, WritesDitheredOptimizedGifsThatGiflibAndImageMagickRead)
{
    TempDir dir;
    struct Case {
        bool Transparent;
        uint8_t Compression;
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 1}, Case{true, 1}}) {
        SCOPED_TRACE(testing::Message() << "transparent " << c.Transparent << " rle " << int(c.Compression));
        TConvertEngine engine;
        FillPhotoLike(engine, 40, 30);
        // Kept by value so the pixels after SaveAs can be compared with these, and so the dither
        // error is measured against the source.
        const TBitmap32 before = engine.Image();
        engine.Options().GifOptions.IsTransparent = c.Transparent;
        engine.Options().GifOptions.Compression = c.Compression;
        std::string name = dir.File("photo.png");
        // SaveAs takes the name by reference and writes the target's extension into it, which the
        // next check sees.
        ASSERT_TRUE(engine.SaveAs(name, ttGIF));
        EXPECT_EQ(name, dir.File("photo.gif"));
        // The working bitmap is left as it was.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(engine.Image().Pixel(x, y), before.Pixel(x, y));
        const auto bytes = ReadBytes(name);
        ASSERT_GT(bytes.size(), 30u);
        // A transparent file needs the graphic control extension, which only GIF89a has, so the
        // signature depends on the case.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.Transparent ? "GIF89a" : "GIF87a");
        TGIFImage gif;
        gif.LoadFromFile(name);
        ASSERT_EQ(gif.FrameCount(), 1);
        EXPECT_EQ(gif.Frame(0).LocalColors().Count(), 256);
        if (c.Transparent) {
            // Bytes 13 to 20 follow the 6-byte signature and 7-byte screen descriptor directly, so
            // there is no global table; they must form a graphic control extension whose packed
            // byte 1 flags transparency and whose transparent index is the one pixel (0, 0) was
            // given.
            const std::vector<uint8_t> gce(bytes.begin() + 13, bytes.begin() + 21);
            EXPECT_EQ(gce, (std::vector<uint8_t>{0x21, 0xF9, 4, 1, 0, 0, gif.Frame(0).PixelAt(0, 0), 0}));
        } else {
            // Without transparency the image descriptor, introduced by 0x2C, follows the screen
            // descriptor at once.
            EXPECT_EQ(bytes[13], 0x2C);
        }
        // Dithered colours stay close to the source on average.
        double error = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const TGIFColor g = gif.Frame(0).LocalColors().Colors()[gif.Frame(0).PixelAt(x, y)];
                const TColor32 s = before.Pixel(x, y);
                error += std::abs(g.Red - RedComponent(s)) + std::abs(g.Green - GreenComponent(s)) +
                         std::abs(g.Blue - BlueComponent(s));
            }
        // The summed absolute error over 40 * 30 * 3 samples is the mean error per channel,
        // bounded here by 8 out of 255.
        EXPECT_LT(error / (40 * 30 * 3), 8.0);
        // The checks against outside decoders run only where both tools are installed; otherwise
        // the case ends here.
        if (!HaveTool("gif2rgb") || !HaveTool(ImageMagick()))
            continue;
        EXPECT_EQ(RunCommand("giftext " + Quote(name) + " >/dev/null 2>&1"), 0);
        const RasterImage im = DecodeWithImageMagick(name);
        ASSERT_EQ(im.Width, 40);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t index = gif.Frame(0).PixelAt(x, y);
                // The writer marks the index of pixel (0, 0) transparent, so every pixel sharing
                // that index must decode with alpha 0 and every other pixel with alpha 255.
                const bool clear = c.Transparent && index == gif.Frame(0).PixelAt(0, 0);
                ASSERT_EQ(im.At(x, y, 3), clear ? 0 : 255);
                if (clear)
                    continue;
                const TGIFColor g = gif.Frame(0).LocalColors().Colors()[index];
                ASSERT_EQ(im.At(x, y, 0), g.Red);
                ASSERT_EQ(im.At(x, y, 1), g.Green);
                ASSERT_EQ(im.At(x, y, 2), g.Blue);
            }
    }
}

// A hand-made 3 x 1 GIF shows that loading keeps straight alpha and that only Flatten puts the
// background under transparent pixels.
TEST(GifLoader, DrawsOverTheBackgroundAndComesOutOpaque)
{
    TempDir dir;
    // Single frame, 3x1, index 1 transparent; table black, red.
    const std::vector<uint8_t> single = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0,
                                         0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0,
                                         // clear, 1, 0, 1, end at 3 bits (2-bit minimum code size)
                                         2, 2, 0x0C, 0x52, 0, 0x3B};
    WriteBytes(dir.File("single.gif"), single);
    TConvertEngine engine;
    // clBlue is a TColor; after Flatten it reads as 0xFF0000FF in the bitmap's alpha, red, green,
    // blue layout.
    engine.Options().GifOptions.BackColor = clBlue;
    engine.LoadImage(dir.File("single.gif"));
    ASSERT_EQ(engine.Image().Width(), 3);
    // Straight, the transparent pixels keep their index's colour at alpha 0,
    // until a target without transparency has them flattened.
    EXPECT_TRUE(engine.File().SourceHasAlpha);
    // Pixel (0, 0) has index 1, red, so before flattening it is 0x00FF0000: red at alpha 0.
    EXPECT_EQ(engine.Image().Pixel(0, 0), 0x00FF0000u);
    engine.Flatten();
    EXPECT_EQ(engine.Image().Pixel(0, 0), 0xFF0000FFu); // transparent: the background
    EXPECT_EQ(engine.Image().Pixel(1, 0), 0xFF000000u); // black
    EXPECT_EQ(engine.Image().Pixel(2, 0), 0xFF0000FFu);
}

namespace {

// A GIF of a 6 x 4 screen over a table of black, red, green and blue. Its
// first frame is 3 x 2 at (left, top) with blue transparent; every frame after
// it is 4 x 4 of black at (4, 2), reaching beyond the screen.
constexpr uint8_t kFirstFrame[] = {1, 3, 2, 2, 1, 3};

// The first frame always comes out the same; frames only adds frames - 1 black 4 x 4 frames after
// it.
std::vector<uint8_t> ScreenGif(int left, int top, int frames)
{
    // Every index after a clear code, so that every code is three bits wide.
    const auto raster = [](const std::vector<uint8_t>& indexes) {
        std::vector<std::pair<int, int>> codes;
        for (uint8_t index : indexes)
            codes.insert(codes.end(), {{4, 3}, {index, 3}});
        codes.push_back({5, 3});
        return giftest::PackRaster(2, codes);
    };
    // Flags 0x81 declare a global table of 2^(1+1) = 4 colours, the 12 bytes that follow.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 6, 0, 4, 0, 0x81, 0, 0,
                                0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Transparency flag set, delay 10 and transparent index 3 (blue), then the 3 x 2 descriptor at
    // (left, top) with no local table.
    const std::vector<uint8_t> first = {0x21, 0xF9, 4, 1, 10, 0, 3, 0,
                                        0x2C, static_cast<uint8_t>(left), 0, static_cast<uint8_t>(top), 0, 3, 0, 2, 0, 0};
    gif.insert(gif.end(), first.begin(), first.end());
    const auto pixels = raster(std::vector<uint8_t>(std::begin(kFirstFrame), std::end(kFirstFrame)));
    gif.insert(gif.end(), pixels.begin(), pixels.end());
    for (int i = 1; i < frames; ++i) {
        // No control extension; at (4, 2) a 4 x 4 frame reaches two columns and two rows past a 6
        // x 4 screen.
        const std::vector<uint8_t> later = {0x2C, 4, 0, 2, 0, 4, 0, 4, 0, 0};
        const auto black = raster(std::vector<uint8_t>(16, 0));
        gif.insert(gif.end(), later.begin(), later.end());
        gif.insert(gif.end(), black.begin(), black.end());
    }
    gif.push_back(0x3B);
    return gif;
}

} // namespace

// A still and an animation alike show their first frame at its place, its
// transparent pixels showing the background, on the screen as declared (grown
// only for that frame): later frames neither show nor grow the canvas.
TEST(GifLoader, ShowsTheFirstFrameInItsPlaceOnTheScreen)
{
    TempDir dir;
    struct Case {
        int Left, Top, Frames;
        int Width, Height;
    };
    // At (2, 1) the first frame fits the 6 x 4 screen; at (4, 3) it reaches x = 6 and y = 4, so
    // the canvas grows to 7 x 5, whatever the later frames cover.
    const Case cases[] = {{2, 1, 1, 6, 4}, {2, 1, 3, 6, 4}, {4, 3, 1, 7, 5}, {4, 3, 2, 7, 5}};
    const TColor32 colors[] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u};
    // BackColor 0x0080FF below is a TColor with red in its low byte; in the bitmap's layout it
    // reads as 0xFFFF8000.
    const TColor32 background = 0xFFFF8000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame at " << c.Left << "," << c.Top << ", " << c.Frames << " frames");
        WriteBytes(dir.File("screen.gif"), ScreenGif(c.Left, c.Top, c.Frames));
        TConvertEngine engine;
        engine.Options().GifOptions.BackColor = 0x0080FF;
        engine.LoadImage(dir.File("screen.gif"));
        engine.Flatten();
        const TBitmap32& image = engine.Image();
        ASSERT_EQ(image.Width(), c.Width);
        ASSERT_EQ(image.Height(), c.Height);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                const int fx = x - c.Left, fy = y - c.Top;
                // Pixels outside the first frame are treated as index 3, like its transparent blue
                // pixels, since both must show the background.
                const int index = fx >= 0 && fx < 3 && fy >= 0 && fy < 2 ? kFirstFrame[fy * 3 + fx] : 3;
                ASSERT_EQ(image.Pixel(x, y), index == 3 ? background : colors[index]) << x << "," << y;
            }
    }
}

// Every animation of the reference corpus shows its first frame as
// ImageMagick flattens it over the same background.
TEST(GifLoader, CorpusAnimationsShowTheirFirstFrameAsImageMagickDoes)
{
    namespace fs = std::filesystem;
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::is_directory(fs::path(corpus) / "gif"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(corpus) / "gif"))
        if (entry.is_regular_file() && entry.path().extension() == ".gif")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    TempDir dir;
    int checked = 0;
    for (const fs::path& file : files) {
        const std::string path = file.string();
        SCOPED_TRACE(path);
        TGIFImage gif;
        try {
            gif.LoadFromFile(path);
        } catch (const Exception&) {
            continue; // damaged files are the decoder's tests' business
        }
        // Frames that Empty() reports are not counted, so only files with at least two frames
        // holding pixels are compared.
        int images = 0;
        for (int i = 0; i < gif.FrameCount(); ++i)
            images += gif.Frame(i).Empty() ? 0 : 1;
        if (images < 2)
            continue;
        TConvertEngine engine;
        engine.LoadImage(path);
        engine.Flatten();
        const TColor back = engine.Options().GifOptions.BackColor;
        // TColor keeps red in its low byte, then green, then blue, which this unpacks into
        // ImageMagick's rgb(r,g,b) form.
        const std::string background = "'rgb(" + std::to_string(back & 0xFF) + "," + std::to_string((back >> 8) & 0xFF) +
                                       "," + std::to_string((back >> 16) & 0xFF) + ")'";
        const std::string ppm = dir.File("first.ppm");
        // Index [0] selects the first frame, which ImageMagick flattens over the same background
        // and writes as a three-channel PPM.
        ASSERT_EQ(testsupport::Run(ImageMagick() + " " + Quote(path + "[0]") + " -background " + background +
                                   " -flatten -type TrueColor " + Quote("ppm:" + ppm) + " 2>/dev/null"),
                  0);
        const RasterImage want = ReadPnmFile(ppm);
        const TBitmap32& image = engine.Image();
        ASSERT_EQ(image.Width(), want.Width);
        ASSERT_EQ(image.Height(), want.Height);
        ASSERT_EQ(want.Channels, 3);
        int wrong = 0;
        for (int y = 0; y < want.Height; ++y)
            for (int x = 0; x < want.Width; ++x) {
                const TColor32 got = image.Pixel(x, y);
                const TColor32 expected = Color32(want.At(x, y, 0), want.At(x, y, 1), want.At(x, y, 2));
                // Only the first three mismatches are reported one by one; wrong still counts
                // every one of them.
                if (got != expected && ++wrong < 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " want " << expected;
            }
        EXPECT_EQ(wrong, 0);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}
