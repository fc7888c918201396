#include <gtest/gtest.h>

#include "Exceptions.h"
#include "ImageLimits.h"

TEST(ImageLimits, TheUserLimitHoldsUpToTheProgramsCeiling)
{
    EXPECT_EQ(MaxImagePixels(), kDefaultMaxImagePixels);
    EXPECT_NO_THROW(CheckImageSize(16384, 10922)); // 178,946,048 pixels
    EXPECT_THROW(CheckImageSize(16384, 10923), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(0, 5), EInvalidGraphic);

    SetMaxImagePixels(100);
    EXPECT_NO_THROW(CheckImageSize(10, 10));
    EXPECT_THROW(CheckImageSize(11, 10), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(101, 1), EInvalidGraphic);

    // 0 and anything above the ceiling both mean the ceiling.
    SetMaxImagePixels(uint64_t{1} << 40);
    EXPECT_EQ(MaxImagePixels(), kMaxImagePixels);
    SetMaxImagePixels(0);
    EXPECT_EQ(MaxImagePixels(), kMaxImagePixels);
    EXPECT_NO_THROW(CheckImageSize(16384, 16384));
    EXPECT_THROW(CheckImageSize(16385, 16384), EInvalidGraphic);
    SetMaxImagePixels(kDefaultMaxImagePixels);
}

TEST(ImageLimits, ARefusalNamesTheSizeTheLimitAndHowToRaiseIt)
{
    auto messageFor = [](int64_t width, int64_t height) {
        try {
            CheckImageSize(width, height);
        } catch (const EInvalidGraphic& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(messageFor(20000, 10000),
              "Image too large (20000 x 10000): the limit is 178956970 pixels; raise it in the options or with "
              "--max-pixels");
    SetMaxImagePixels(0);
    EXPECT_EQ(messageFor(20000, 20000), "Image too large (20000 x 20000): Rastiva reads at most 268435456 pixels");
    SetMaxImagePixels(kDefaultMaxImagePixels);
}
