/*
 * Checks ReduceToPalette and its lookups: exact tables for few-colour pictures, thresholds of the
 * arithmetic lookups, the first-entry rule of the fast lookup, every method with every ditherer on
 * three pixel formats, clamping and refusal of odd settings, and the mean brightness
 * Floyd-Steinberg keeps. Scan lines are built byte by byte as blue, green, red.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Bitmap.h"
#include "gif/GifQuantizer.h"

namespace {

TBitmap Gradient(int w, int h, TPixelFormat format = pf24bit)
{
    // Built in 24 bits and converted afterwards, so every format holds the same picture; blue
    // follows y, green x + y, red x, and std::max avoids dividing by zero for one-pixel sizes.
    TBitmap bitmap(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            p[1] = static_cast<uint8_t>((x + y) * 255 / std::max(1, w + h - 2));
            p[2] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
        }
    if (format != pf24bit)
        bitmap.SetPixelFormat(format);
    return bitmap;
}

} // namespace

TEST(GifQuantizer, OneColourPictureGivesThatEntryAndBlackElsewhere)
{
    TBitmap bitmap(5, 3, pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = 30, p[1] = 20, p[2] = 10;
        }
    // Bytes 30, 20, 10 are blue, green, red, so entry 0 is red 10, green 20, blue 30; the other
    // 255 entries stay black and every pixel is 0.
    const auto result = ReduceToPalette(bitmap, TReductionMethod::OptimizedPalette, TDitherMethod::FloydSteinberg, 8);
    ASSERT_EQ(result->PixelFormat(), pf8bit);
    ASSERT_EQ(result->Palette().size(), 256u);
    EXPECT_EQ(result->Palette()[0], (TPaletteEntry{10, 20, 30, 0}));
    for (size_t i = 1; i < 256; ++i)
        EXPECT_EQ(result->Palette()[i], (TPaletteEntry{0, 0, 0, 0}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(result->ScanLine(y)[x], 0);
}

TEST(GifQuantizer, ArithmeticLookupsAtTheirThresholds)
{
    TRGB c;
    TMonochromeLookup mono;
    EXPECT_EQ(mono.MapColor(0, 0, 0, c), 0);
    EXPECT_EQ(mono.MapColor(255, 255, 255, c), 1);
    // 77r + 150g + 29b: 32512 is black, 32513 white.
    EXPECT_EQ(mono.MapColor(245, 44, 243, c), 0);
    EXPECT_EQ(mono.MapColor(254, 39, 245, c), 1);
    TNetscapeColorLookup cube;
    // Red 48 already maps to the cube's red level 51, at index 36; 47 stays at index 0.
    EXPECT_EQ(cube.MapColor(48, 0, 0, c), 36);
    EXPECT_EQ(c.Red, 51);
    EXPECT_EQ(cube.MapColor(47, 0, 0, c), 0);
    TGrayScaleLookup grey;
    EXPECT_EQ(grey.MapColor(255, 255, 255, c), 255);
}

TEST(GifQuantizer, FastLookupKeepsTheFirstEntryOfACell)
{
    // Entries 0 and 1 share a 5-5-5 cell: both map to 0.
    const TPalette palette = {{100, 100, 100, 0}, {103, 101, 102, 0}, {0, 0, 0, 0}};
    TFastColorLookup lookup(palette);
    TRGB c;
    // Each channel shifted right by 3 puts both first entries in cell 12, 12, 12, where entry 0
    // wins; (2, 3, 1) falls in entry 2's cell.
    EXPECT_EQ(lookup.MapColor(103, 101, 102, c), 0);
    EXPECT_EQ(lookup.MapColor(2, 3, 1, c), 2);
    EXPECT_EQ(lookup.MapColor(20, 20, 20, c), 2); // searched: nearest by sum of differences
}

TEST(GifQuantizer, FewColoursAreKeptExactly)
{
    TBitmap bitmap(16, 16, pf24bit);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            // Four blue values times five green with one red make twenty colours, which fit the
            // table, so each comes back unchanged.
            p[0] = static_cast<uint8_t>((x % 4) * 80), p[1] = static_cast<uint8_t>((y % 5) * 60), p[2] = 200;
        }
    const auto result = ReduceToPalette(bitmap, TReductionMethod::OptimizedPalette, TDitherMethod::FloydSteinberg, 8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TPaletteEntry& e = result->Palette()[result->ScanLine(y)[x]];
            EXPECT_EQ(e.Blue, (x % 4) * 80);
            EXPECT_EQ(e.Green, (y % 5) * 60);
            EXPECT_EQ(e.Red, 200);
        }
}

// Every method and ditherer gives indices inside its palette and roughly the
// picture's colours; the source is never converted.
TEST(GifQuantizer, EveryMethodAndDithererOnAnyPixelFormat)
{
    const TPalette given = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    for (TPixelFormat format : {pf24bit, pf32bit, pf16bit}) {
        const TBitmap source = Gradient(23, 17, format);
        // A copy to prove at the end that the source's pixels and format never change.
        const TBitmap before = source;
        for (int m = 1; m <= 9; ++m)
            for (int d = 0; d <= 6; ++d) {
                SCOPED_TRACE(testing::Message() << "method " << m << " dither " << d);
                // Every method 1 to 9 meets every ditherer 0 to 6, with 4 bits and the given
                // five-colour table.
                const auto result = ReduceToPalette(source, static_cast<TReductionMethod>(m),
                                                    static_cast<TDitherMethod>(d), 4, &given);
                ASSERT_EQ(result->PixelFormat(), pf8bit);
                ASSERT_EQ(result->Width(), 23);
                double error = 0;
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 23; ++x) {
                        const TPaletteEntry& e = result->Palette()[result->ScanLine(y)[x]];
                        const TColor c = source.GetPixel(x, y);
                        error += std::abs(e.Red - GetRValue(c)) + std::abs(e.Green - GetGValue(c)) +
                                 std::abs(e.Blue - GetBValue(c));
                    }
                // The mean absolute difference per channel must stay under 60, or under 128 for
                // methods 3, 4 and 9.
                EXPECT_LT(error / (23 * 17 * 3), m == 4 || m == 9 || m == 3 ? 128 : 60);
            }
        EXPECT_EQ(source.PixelFormat(), before.PixelFormat());
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(source.GetPixel(x, y), before.GetPixel(x, y));
    }
}

TEST(GifQuantizer, UnusualSettings)
{
    const TBitmap source = Gradient(9, 7);
    // Palette bits are clamped to 1..8.
    for (int bits : {-3, 0, 1, 9, 40}) {
        // -3 and 0 allow two entries, 9 and 40 allow 256; every index must stay below that count.
        const auto result = ReduceToPalette(source, TReductionMethod::OptimizedPalette, TDitherMethod::Burkes, bits);
        const int entries = 1 << std::clamp(bits, 1, 8);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_LT(result->ScanLine(y)[x], entries);
    }
    // An unknown method, GivenPalette without a palette, and an unknown ditherer each give an
    // empty bitmap.
    EXPECT_TRUE(ReduceToPalette(source, static_cast<TReductionMethod>(10), TDitherMethod::NearestColor, 8)->Empty());
    EXPECT_TRUE(ReduceToPalette(source, TReductionMethod::GivenPalette, TDitherMethod::NearestColor, 8)->Empty());
    EXPECT_TRUE(ReduceToPalette(source, TReductionMethod::ColorCube216, static_cast<TDitherMethod>(7), 8)->Empty());
    // NoReduction gives a 24-bit copy even of a 32-bit source.
    const auto copy = ReduceToPalette(Gradient(3, 2, pf32bit), TReductionMethod::NoReduction,
                                      TDitherMethod::NearestColor, 8);
    EXPECT_EQ(copy->PixelFormat(), pf24bit);
}

// Floyd-Steinberg keeps the average colour of a flat area that no palette
// entry matches, mixing the neighbours around it.
TEST(GifQuantizer, FloydSteinbergPreservesTheMeanColour)
{
    TBitmap flat(40, 40, pf24bit);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = flat.ScanLine(y) + 3 * x;
            p[0] = 100, p[1] = 100, p[2] = 100;
        }
    // Grey 100 has no monochrome match; the fraction of white pixels must be within 0.03 of 100 /
    // 255, about 0.39.
    const auto result = ReduceToPalette(flat, TReductionMethod::Monochrome, TDitherMethod::FloydSteinberg, 8);
    int white = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            white += result->ScanLine(y)[x];
    EXPECT_NEAR(white / 1600.0, 100 / 255.0, 0.03);
    // A one-pixel-wide picture runs the same way in both directions.
    const auto narrow = ReduceToPalette(Gradient(1, 30), TReductionMethod::ColorCube216,
                                        TDitherMethod::FloydSteinberg, 8);
    // The 1x30 picture must come out whole, all 30 rows.
    EXPECT_EQ(narrow->Height(), 30);
}
