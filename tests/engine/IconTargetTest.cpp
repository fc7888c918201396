// The engine's ICO target (the picture fitted into a 32 x 32 icon, centred
// on white, read back by icotool) and its icon loader (icons icotool made,
// drawn over the icon background).

#include <gtest/gtest.h>

#include "../writers/IconTestSupport.h"
#include "Bitmap.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "IconTarget.h"
#include "IconWriter.h"
#include "Prerequisites.h"

using namespace icontest;
using namespace testsupport;

namespace {

// Colours that are never white, so that only the white around the picture is transparent.
void FillPicture(TBitmap32& bitmap, int width, int height)
{
    // Every channel stays below 200, so no pixel is white; at width 100, x = 99 gives red 99 * 200
    // / 100 = 198.
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, Color32(static_cast<uint8_t>(x * 200 / width), static_cast<uint8_t>(y * 200 / height),
                                          static_cast<uint8_t>((x * y) % 200)));
}

// Opaque pixels of the icon icotool extracts form exactly this rectangle.
void ExpectOpaqueExactly(const std::string& ico, const TRect& rect)
{
    const RasterImage back = ExtractWithIcotool(ico);
    ASSERT_EQ(back.Width, kIconWidth);
    ASSERT_EQ(back.Height, kIconHeight);
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) {
            // Right and Bottom are exclusive, so Rect(2, 2, 30, 30) covers 28 x 28 pixels.
            const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
            ASSERT_EQ(back.At(x, y, 3), inside ? 255 : 0) << x << ", " << y;
        }
}

} // namespace

TEST(IconTarget, FitsThePictureByWholeFactors)
{
    struct Case {
        int Width, Height, FitWidth, FitHeight;
    };
    // Pictures of at most 32 x 32 keep their size, as 20 x 10 and 32 x 32 show; larger ones get
    // the listed sizes, so 100 x 50 gives 32 x 16, while 99 x 100 gives 33 x 32, one column wider
    // than the icon.
    for (const Case c : {Case{100, 50, 32, 16}, Case{20, 10, 20, 10}, Case{90, 80, 32, 32}, Case{99, 100, 33, 32},
                         Case{1000, 10, 32, 1}, Case{10, 1000, 1, 32}, Case{32, 32, 32, 32}, Case{64, 64, 32, 32}}) {
        const TIconFit fit = FitToIcon(c.Width, c.Height);
        EXPECT_EQ(fit.Width, c.FitWidth) << c.Width << " x " << c.Height;
        EXPECT_EQ(fit.Height, c.FitHeight) << c.Width << " x " << c.Height;
    }
}

TEST(IconTarget, ScalesLikeTheEnginesLinearResizeAndCentresOnWhite)
{
    struct Case {
        int Width, Height;
        std::vector<std::pair<int, int>> Resizes; // the engine's steps
        int Left, Top;
    };
    // Left and Top place the fitted picture in the 32 x 32 square: 32 x 16 leaves (32 - 16) / 2 =
    // 8 rows above it, and the unscaled 20 x 10 sits at ((32 - 20) / 2, (32 - 10) / 2) = (6, 11).
    const std::vector<Case> cases = {
        {100, 50, {{32, 16}}, 0, 8},
        {90, 80, {{32, 40}, {32, 32}}, 0, 0},
        {99, 100, {{33, 32}}, 0, 0}, // one column more than the icon, cut on the right
        {20, 10, {}, 6, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        TConvertEngine engine;
        FillPicture(engine.Image(), c.Width, c.Height);
        // IconSquare works from the picture before any resize; the engine's own ResizeTo steps
        // then give the expected pixels, so the square must match the engine's linear resize
        // exactly.
        const TBitmap square = IconSquare(engine.Image());
        for (const auto& [w, h] : c.Resizes)
            engine.ResizeTo(w, h, true);
        ASSERT_EQ(square.Width(), kIconWidth);
        for (int y = 0; y < kIconHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x) {
                const int sx = x - c.Left, sy = y - c.Top;
                // Wherever the resized picture does not cover the square, the square must be
                // white.
                const bool inside = sx >= 0 && sy >= 0 && sx < engine.Image().Width() && sy < engine.Image().Height();
                const TColor want = inside ? ColorFromColor32(engine.Image().Pixel(sx, sy)) : clWhite;
                ASSERT_EQ(square.GetPixel(x, y), want) << x << ", " << y;
            }
    }
}

TEST(IconTarget, WritesIconsWhoseWhiteSurroundIsTransparent)
{
    if (!HaveIconTools())
        RASTIVA_SKIP_MISSING() << "icotool or ImageMagick missing";
    TempDir dir;
    struct Case {
        int Width, Height;
        TRect Picture;
    };
    // 32 x 32 with a white border of 2: the mask is 1 exactly on the border.
    for (const Case c : {Case{32, 32, Rect(2, 2, 30, 30)}, Case{100, 50, Rect(0, 8, 32, 24)},
                         Case{20, 10, Rect(6, 11, 26, 21)}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        TConvertEngine engine;
        FillPicture(engine.Image(), c.Width, c.Height);
        // The 32 x 32 case gets a white border two pixels wide, which must turn transparent like
        // the white around smaller pictures.
        if (c.Width == 32)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if (x < 2 || y < 2 || x >= 30 || y >= 30)
                        engine.Image().SetPixel(x, y, Color32(255, 255, 255));
        engine.SetOutputDir(dir.Path().string());
        // The directory in the name gives way to the output directory, and SaveAs writes the .ico
        // name back into it.
        std::string name = "/elsewhere/photo.png";
        ASSERT_TRUE(engine.SaveAs(name, ttICO));
        EXPECT_EQ(name, dir.File("photo.ico"));
        // Each case gives the same file size, because the icon is 32 x 32 whatever the picture's
        // size.
        EXPECT_EQ(ReadBytes(name).size(), 2238u);
        ExpectOpaqueExactly(name, c.Picture);
    }
}

TEST(IconTarget, LoadsIconsOverTheIconBackground)
{
    if (!HaveIconTools())
        RASTIVA_SKIP_MISSING() << "icotool or ImageMagick missing";
    TempDir dir;
    // 3 x 2: opaque red, transparent, opaque blue / half-transparent green,
    // opaque white, transparent.
    const Bytes rgba = {255, 0, 0, 255, 9, 9, 9, 0,   0, 0, 255, 255,
                        0, 255, 0, 128, 255, 255, 255, 255, 9, 9, 9, 0};
    const std::string png = dir.File("p.png");
    // ImageMagick writes the 3 x 2 RGBA picture as a PNG for icotool to turn into icons.
    ASSERT_TRUE(WritePngWithImageMagick(png, 3, 2, rgba));
    struct Case {
        int Bits;
        bool OwnAlpha;
        const char* Extension;
    };
    // A 24-bit icon has only its mask for transparency, while a 32-bit one carries its own alpha;
    // the latter is saved under the .icon extension, and both load as icons.
    for (const Case c : {Case{24, false, ".ico"}, Case{32, true, ".icon"}}) {
        SCOPED_TRACE(c.Bits);
        std::string ico = dir.File("p");
        ico += std::to_string(c.Bits);
        ico += c.Extension;
        ASSERT_EQ(testsupport::Run("icotool -c -b " + std::to_string(c.Bits) + " -o " + Quote(ico) + " " + Quote(png)),
                  0);
        TConvertEngine engine;
        // Flatten draws transparent pixels over this TColor; Color32(10, 20, 30) below is the same
        // colour in the bitmap's layout.
        engine.Options().IconBackColor = RGB(10, 20, 30);
        engine.LoadImage(ico);
        ASSERT_EQ(engine.Image().Width(), 3);
        ASSERT_EQ(engine.Image().Height(), 2);
        // A mask is the source's transparency as much as alpha values are.
        EXPECT_TRUE(engine.File().SourceHasAlpha);
        engine.Flatten();
        const TColor32 background = Color32(10, 20, 30);
        EXPECT_EQ(engine.Image().Pixel(0, 0), Color32(255, 0, 0));
        EXPECT_EQ(engine.Image().Pixel(2, 0), Color32(0, 0, 255));
        EXPECT_EQ(engine.Image().Pixel(1, 1), Color32(255, 255, 255));
        if (c.OwnAlpha) {
            // With its own alpha, the fully transparent pixel takes the background's colour but
            // keeps alpha 0 after Flatten.
            EXPECT_EQ(engine.Image().Pixel(1, 0), background & 0x00FFFFFFu);
            // (128 * 255 + 127 * 20 + 255) div 256, alpha kept.
            EXPECT_EQ(engine.Image().Pixel(0, 1), Color32(5, 138, 15, 128));
        } else {
            // With only a mask, the transparent pixel becomes the opaque background.
            EXPECT_EQ(engine.Image().Pixel(1, 0), background);
            // icotool's threshold makes 128 opaque in the mask.
            EXPECT_EQ(engine.Image().Pixel(0, 1), Color32(0, 255, 0));
        }
        // Pixels (2, 1) and (1, 0) are both fully transparent in the source, so both must end up
        // the same.
        EXPECT_EQ(engine.Image().Pixel(2, 1), engine.Image().Pixel(1, 0));
    }
}
