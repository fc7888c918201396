#include <gtest/gtest.h>

#include <cmath>

#include "Bitmap.h"
#include "ConvertEngine.h"
#include "FormatCodes.h"
#include "GifLoader.h"
#include "Stream.h"
#include "TestSupport.h"
#include "gif/GifImage.h"

using namespace testsupport;

namespace {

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
        const TBitmap32 before = engine.Image();
        engine.Options().GifOptions.IsTransparent = c.Transparent;
        engine.Options().GifOptions.Compression = c.Compression;
        std::string name = dir.File("photo.png");
        ASSERT_TRUE(engine.SaveAs(name, ttGIF));
        EXPECT_EQ(name, dir.File("photo.gif"));
        // The working bitmap is left as it was.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(engine.Image().Pixel(x, y), before.Pixel(x, y));
        const auto bytes = ReadBytes(name);
        ASSERT_GT(bytes.size(), 30u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.Transparent ? "GIF89a" : "GIF87a");
        TGIFImage gif;
        gif.LoadFromFile(name);
        ASSERT_EQ(gif.FrameCount(), 1);
        EXPECT_EQ(gif.Frame(0).LocalColors().Count(), 256);
        if (c.Transparent) {
            const std::vector<uint8_t> gce(bytes.begin() + 13, bytes.begin() + 21);
            EXPECT_EQ(gce, (std::vector<uint8_t>{0x21, 0xF9, 4, 1, 0, 0, gif.Frame(0).PixelAt(0, 0), 0}));
        } else {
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
        EXPECT_LT(error / (40 * 30 * 3), 8.0);
        if (!HaveTool("gif2rgb") || !HaveTool(ImageMagick()))
            continue;
        EXPECT_EQ(RunCommand("giftext " + Quote(name) + " >/dev/null 2>&1"), 0);
        const RasterImage im = DecodeWithImageMagick(name);
        ASSERT_EQ(im.Width, 40);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t index = gif.Frame(0).PixelAt(x, y);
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
    engine.Options().GifOptions.BackColor = clBlue;
    engine.LoadImage(dir.File("single.gif"));
    ASSERT_EQ(engine.Image().Width(), 3);
    EXPECT_EQ(engine.Image().Pixel(0, 0), 0xFF0000FFu); // transparent: the background
    EXPECT_EQ(engine.Image().Pixel(1, 0), 0xFF000000u); // black
    EXPECT_EQ(engine.Image().Pixel(2, 0), 0xFF0000FFu);

    // Two frames: the first one's bitmap at (0, 0) although it sits at (1, 0).
    std::vector<uint8_t> anim = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0};
    const std::vector<uint8_t> frame = {0x2C, 1, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x0C, 0x0A, 0};
    for (int i = 0; i < 2; ++i)
        anim.insert(anim.end(), frame.begin(), frame.end());
    anim.push_back(0x3B);
    WriteBytes(dir.File("anim.gif"), anim);
    TBitmap32 target;
    LoadGifToBitmap32(dir.File("anim.gif"), target, clWhite, kDefaultMaxImagePixels);
    ASSERT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Pixel(0, 0), 0xFFFF0000u); // index 1, red
    EXPECT_EQ(target.Pixel(2, 0), 0xFFFFFFFFu); // background
}
