#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Picture.h"
#include "Stream.h"
#include "TestSupport.h"

namespace {

// The message a check raises, or "no error".
template <class Check> std::string MessageOf(Check&& check)
{
    try {
        check();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "no error";
}

// A 5 x 3 BMP file (15 pixels) in memory.
std::vector<uint8_t> SmallBmp()
{
    TBitmap picture(5, 3, pf24bit);
    TMemoryStream file;
    picture.SaveToStream(file);
    return file.Bytes();
}

// Loads bytes into a new bitmap that obeys limit; returns the refusal's
// message, or "no error".
std::string LoadUnder(const std::vector<uint8_t>& bytes, uint64_t limit)
{
    TBitmap bitmap;
    bitmap.SetPixelLimit(limit);
    return MessageOf([&] {
        TMemoryStream file(bytes);
        bitmap.LoadFromStream(file);
    });
}

} // namespace

TEST(ImageLimits, TheUserLimitHoldsUpToTheProgramsCeiling)
{
    EXPECT_NO_THROW(CheckImageSize(16384, 10922, kDefaultMaxImagePixels)); // 178,946,048 pixels
    EXPECT_THROW(CheckImageSize(16384, 10923, kDefaultMaxImagePixels), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(0, 5, kDefaultMaxImagePixels), EInvalidGraphic);

    EXPECT_NO_THROW(CheckImageSize(10, 10, 100));
    EXPECT_THROW(CheckImageSize(11, 10, 100), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(101, 1, 100), EInvalidGraphic);

    // The user's option: 0 (or below) and anything above the ceiling both
    // mean the ceiling; the default stays the default.
    EXPECT_EQ(EffectivePixelLimit(178956970), kDefaultMaxImagePixels);
    EXPECT_EQ(EffectivePixelLimit(100), 100u);
    EXPECT_EQ(EffectivePixelLimit(0), kMaxImagePixels);
    EXPECT_EQ(EffectivePixelLimit(-1), kMaxImagePixels);
    EXPECT_EQ(EffectivePixelLimit(int64_t{1} << 40), kMaxImagePixels);
    EXPECT_NO_THROW(CheckImageSize(16384, 16384, EffectivePixelLimit(0)));
    EXPECT_THROW(CheckImageSize(16385, 16384, EffectivePixelLimit(0)), EInvalidGraphic);
    // A limit beyond the ceiling given straight to the check is the ceiling too.
    EXPECT_THROW(CheckImageSize(16385, 16384, uint64_t{1} << 40), EInvalidGraphic);

    // A graphic keeps its limit in the same bounds.
    TBitmap graphic;
    EXPECT_EQ(graphic.PixelLimit(), kDefaultMaxImagePixels);
    graphic.SetPixelLimit(uint64_t{1} << 40);
    EXPECT_EQ(graphic.PixelLimit(), kMaxImagePixels);
    graphic.SetPixelLimit(0);
    EXPECT_EQ(graphic.PixelLimit(), kMaxImagePixels);
    graphic.SetPixelLimit(100);
    EXPECT_EQ(graphic.PixelLimit(), 100u);
}

TEST(ImageLimits, ARefusalNamesTheSizeTheLimitAndHowToRaiseIt)
{
    EXPECT_EQ(MessageOf([] { CheckImageSize(20000, 10000, kDefaultMaxImagePixels); }),
              "Image too large (20000 x 10000): the limit is 178956970 pixels; raise it in the options or with "
              "--max-pixels");
    EXPECT_EQ(MessageOf([] { CheckImageSize(20000, 20000, EffectivePixelLimit(0)); }),
              "Image too large (20000 x 20000): Rastiva reads at most 268435456 pixels");
    EXPECT_EQ(MessageOf([] { RaiseImageTooLarge(11, 10, 100); }),
              "Image too large (11 x 10): the limit is 100 pixels; raise it in the options or with --max-pixels");
    EXPECT_EQ(PixelLimitText(100), "the limit is 100 pixels; raise it in the options or with --max-pixels");
    EXPECT_EQ(PixelLimitText(kMaxImagePixels), "Rastiva reads at most 268435456 pixels");
}

// Each load obeys the limit of the graphic it fills: two graphics on one
// thread keep their own, a limit set for one load does not reach the next,
// and a load on another thread obeys the limit its graphic was given.
TEST(ImageLimits, TheLimitGoesWithEachLoadNotWithTheThread)
{
    const std::vector<uint8_t> bmp = SmallBmp();
    const std::string refusal =
        "Image too large (5 x 3): the limit is 10 pixels; raise it in the options or with --max-pixels";

    EXPECT_EQ(LoadUnder(bmp, 10), refusal);
    EXPECT_EQ(LoadUnder(bmp, 15), "no error");
    EXPECT_EQ(LoadUnder(bmp, 10), refusal);

    // Through the picture registry: the limit of one load, then the default.
    testsupport::TempDir dir;
    const std::string file = dir.File("small.bmp");
    testsupport::WriteBytes(file, bmp);
    TPicture picture;
    EXPECT_EQ(MessageOf([&] { picture.LoadFromFile(file, 10); }), refusal);
    EXPECT_EQ(picture.Graphic(), nullptr);
    ASSERT_NO_THROW(picture.LoadFromFile(file));
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Graphic()->PixelLimit(), kDefaultMaxImagePixels);
    ASSERT_NO_THROW(picture.LoadFromFile(file, 15));
    EXPECT_EQ(picture.Graphic()->PixelLimit(), 15u);

    // A limit set on this thread for a graphic that loads on another.
    TBitmap strict;
    strict.SetPixelLimit(10);
    std::string elsewhere;
    std::thread loader([&] {
        elsewhere = MessageOf([&] {
            TMemoryStream stream(bmp);
            strict.LoadFromStream(stream);
        });
    });
    loader.join();
    EXPECT_EQ(elsewhere, refusal);
    EXPECT_EQ(LoadUnder(bmp, kDefaultMaxImagePixels), "no error") << "the other thread's load changed this one's";
}

// The working bitmap takes a load's pixels under that load's limit; a bitmap
// that is no load's (a copy, a canvas, a scaled result) is bounded only by
// what the program can address.
TEST(ImageLimits, ALoadsPixelsKeepItsLimitAndOtherBitmapsTheCeiling)
{
    TBitmap loaded(5, 3, pf24bit);
    loaded.SetPixelLimit(10);
    TBitmap32 working;
    EXPECT_EQ(MessageOf([&] { working.Assign(loaded); }),
              "Image too large (5 x 3): the limit is 10 pixels; raise it in the options or with --max-pixels");
    EXPECT_TRUE(working.Empty());
    loaded.SetPixelLimit(15);
    ASSERT_NO_THROW(working.Assign(loaded));
    EXPECT_EQ(working.Width(), 5);

    // Beyond the default, within the ceiling, a bitmap may be sized; beyond
    // the ceiling it may not (both refused before anything is allocated).
    TBitmap small;
    small.SetPixelLimit(10);
    EXPECT_NO_THROW(small.SetSize(5, 3));
    EXPECT_EQ(MessageOf([] { TBitmap32().SetSize(16385, 16384); }),
              "Image too large (16385 x 16384): Rastiva reads at most 268435456 pixels");
    EXPECT_EQ(MessageOf([] { TBitmap().SetSize(16385, 16384); }),
              "Image too large (16385 x 16384): Rastiva reads at most 268435456 pixels");
}
