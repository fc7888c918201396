// The engine's TGA target: the run's pixel format, alpha only from sources
// that have it, and files that an independent reader decodes to our pixels.

#include <gtest/gtest.h>

#include "../codecs/PngTestSupport.h"
#include "TestPictures.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "TargaReader.h"

using namespace pngtest;
using namespace testsupport;

namespace {

void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    FillGradient(bitmap, width, height, [](int x, int y) { return (x * y) % 256; }, [](int x, int) { return x * 9; });
}

} // namespace

TEST(TgaTarget, WritesTheRunsPixelFormat)
{
    TempDir dir;
    struct Case {
        uint8_t Format;
        int Depth;
        int Tolerance; // 5-bit channels
    };
    for (const Case c : {Case{pf16bit, 16, 8}, Case{pf24bit, 24, 0}, Case{pf32bit, 32, 0}}) {
        SCOPED_TRACE(c.Depth);
        TConvertEngine engine;
        FillPhotoLike(engine.Image(), 23, 9);
        engine.Options().TgaPixelFormat = c.Format;
        engine.SetOutputDir(dir.Path().string());
        std::string name = "/elsewhere/photo.png";
        ASSERT_TRUE(engine.SaveAs(name, ttTGA));
        EXPECT_EQ(name, dir.File("photo.tga"));
        const Bytes file = ReadBytes(name);
        ASSERT_GT(file.size(), 18u);
        EXPECT_EQ(file[2], 10); // run-length true colour
        EXPECT_EQ(file[16], c.Depth);
        TTargaGraphic back;
        back.LoadFromFile(name);
        std::vector<TColor32> row(23);
        for (int y = 0; y < 9; ++y) {
            back.ReadRow32(y, row.data());
            for (int x = 0; x < 23; ++x) {
                const TColor32 want = engine.Image().Pixel(x, y);
                ASSERT_NEAR(RedComponent(row[x]), RedComponent(want), c.Tolerance);
                ASSERT_NEAR(GreenComponent(row[x]), GreenComponent(want), c.Tolerance);
                ASSERT_NEAR(BlueComponent(row[x]), BlueComponent(want), c.Tolerance);
                // The working bitmap's alpha bytes are filler here.
                if (c.Depth == 32) {
                    ASSERT_EQ(AlphaComponent(row[x]), 255);
                }
            }
        }
        if (HaveTool(ImageMagick()) && c.Depth == 24) {
            const RasterImage im = DecodeWithImageMagick(name);
            ASSERT_EQ(im.Width, 23);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 23; ++x)
                    ASSERT_EQ(im.At(x, y, 0), RedComponent(engine.Image().Pixel(x, y)));
        }
    }
}

TEST(TgaTarget, KeepsTheAlphaOfSourcesThatHaveIt)
{
    TempDir dir;
    // Two pixels: half-transparent red, opaque blue.
    const Bytes raw = {0, 255, 0, 0, 128, 0, 0, 255, 255};
    WriteBytes(dir.File("a.png"), Concat({Signature(), Chunk("IHDR", IhdrBody(2, 1, 8, 6)),
                                          Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})}));
    RegisterImageFormats();
    TConvertEngine engine;
    engine.Options().TgaPixelFormat = pf32bit;
    engine.LoadImage(dir.File("a.png"));
    EXPECT_TRUE(engine.File().SourceHasAlpha);
    std::string name = dir.File("a.png");
    ASSERT_TRUE(engine.SaveAs(name, ttTGA));
    const Bytes file = ReadBytes(name);
    EXPECT_EQ(file[17], 0x28); // top row first, 8 alpha bits
    TTargaGraphic back;
    back.LoadFromFile(name);
    std::vector<TColor32> row(2);
    back.ReadRow32(0, row.data());
    EXPECT_EQ(AlphaComponent(row[0]), 128);
    EXPECT_EQ(AlphaComponent(row[1]), 255);

    // A later source without alpha does not inherit it.
    TBitmap bmp(2, 1, pf24bit);
    bmp.SaveToFile(dir.File("b.bmp"));
    engine.LoadImage(dir.File("b.bmp"));
    EXPECT_FALSE(engine.File().SourceHasAlpha);
}
