#include <gtest/gtest.h>

#include "Exceptions.h"
#include "ImageLimits.h"

TEST(ImageLimits, ThePixelLimitCanBeLoweredButNeverRaised)
{
    EXPECT_NO_THROW(CheckImageSize(16384, 16384));
    EXPECT_THROW(CheckImageSize(16385, 16384), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(0, 5), EInvalidGraphic);

    SetMaxImagePixels(100);
    EXPECT_NO_THROW(CheckImageSize(10, 10));
    EXPECT_THROW(CheckImageSize(11, 10), EInvalidGraphic);
    EXPECT_THROW(CheckImageSize(101, 1), EInvalidGraphic);

    SetMaxImagePixels(uint64_t{1} << 40);
    EXPECT_EQ(MaxImagePixels(), kMaxImagePixels);
    SetMaxImagePixels(kMaxImagePixels);
    EXPECT_THROW(CheckImageSize(16385, 16384), EInvalidGraphic);
}
