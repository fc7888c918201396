// The DIB image base: its formats and default palettes, the bottom-up row
// layout, pixel access per format, the nearest-colour cache, assignment from
// the working bitmap and platform bitmaps, format conversion and progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "DibGraphic.h"
#include "ImageLimits.h"

namespace {

// Packs a palette entry the way DibRgb does, so that it compares directly with PixelColor results.
uint32_t Rgb(const TPaletteEntry& e) { return DibRgb(e.Red, e.Green, e.Blue); }

// Exposes the progress helper.
class TProgressProbe : public TDibGraphic {
public:
    using TDibGraphic::ProgressPercent;
    using TDibGraphic::ResetProgress;
};

} // namespace

TEST(DibGraphic, FormatsNamesBitsAndDefaultPalettes)
{
    struct Case {
        uint8_t Format;
        const char* Name;
        int Bits;
        size_t PaletteSize;
    };
    const Case cases[] = {
        {ifBlackWhite, "Black and white", 1, 2},  {ifGray16, "16 shades of gray", 4, 16},
        {ifGray256, "256 shades of gray", 8, 256}, {ifColor16, "16 color", 4, 16},
        {ifColor256, "256 color", 8, 256},         {ifTrueColor, "True color", 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_STREQ(ImageFormatName(c.Format), c.Name);
        EXPECT_EQ(ImageFormatBits(c.Format), c.Bits);
        EXPECT_EQ(DefaultDibPalette(c.Format).size(), c.PaletteSize);
        TDibGraphic dib;
        dib.NewImage(5, 3, c.Format, nullptr, 0, 0);
        EXPECT_EQ(dib.LogPalette(), DefaultDibPalette(c.Format));
        // Rows are padded to whole 32-bit words; for width 5 that is (5 + 31) / 32 * 4 = 4 bytes
        // at 1 bit, 4 at 4 bits, 8 at 8 bits and (120 + 31) / 32 * 4 = 16 at 24 bits.
        EXPECT_EQ(dib.RowStride(), static_cast<size_t>((c.Bits * 5 + 31) / 32 * 4));
    }
    // The 16 greys step by 17, so entry 3 is 51.
    EXPECT_EQ(Rgb(DefaultDibPalette(ifGray16)[3]), DibRgb(51, 51, 51));
    EXPECT_EQ(Rgb(DefaultDibPalette(ifGray256)[200]), DibRgb(200, 200, 200));
    const TPalette& ega = DefaultDibPalette(ifColor16);
    EXPECT_EQ(Rgb(ega[1]), DibRgb(0, 0, 170)); // blue before red
    EXPECT_EQ(Rgb(ega[6]), DibRgb(170, 85, 0));
    EXPECT_EQ(Rgb(ega[8]), DibRgb(85, 85, 85));
    EXPECT_EQ(Rgb(ega[15]), DibRgb(255, 255, 255));
    // The VGA table: the EGA colours, a rising grey ramp, and 8 blacks.
    const TPalette& vga = DefaultDibPalette(ifColor256);
    // The first 16 entries of the 256-colour table equal the 16-colour table.
    EXPECT_TRUE(std::equal(ega.begin(), ega.end(), vga.begin()));
    for (size_t i = 16; i < 32; ++i) {
        EXPECT_EQ(vga[i].Red, vga[i].Green);
        EXPECT_EQ(vga[i].Red, vga[i].Blue);
        if (i > 16) {
            EXPECT_GT(vga[i].Red, vga[i - 1].Red);
        }
    }
    EXPECT_EQ(Rgb(vga[16]), 0u);
    EXPECT_EQ(Rgb(vga[31]), DibRgb(255, 255, 255));
    EXPECT_EQ(Rgb(vga[32]), DibRgb(0, 0, 255));   // first hue circle starts at pure blue
    EXPECT_EQ(Rgb(vga[40]), DibRgb(255, 0, 0));   // ... reaches red after 8 steps
    for (size_t i = 248; i < 256; ++i)
        EXPECT_EQ(Rgb(vga[i]), 0u);

    // Format 6 lies past the last format, and a failed NewImage leaves the image empty.
    EXPECT_THROW(ImageFormatName(6), EDibGraphicError);
    TDibGraphic dib;
    try {
        dib.NewImage(2, 2, 6, nullptr, 0, 0);
        FAIL() << "no error for format 6";
    } catch (const EDibGraphicError& e) {
        EXPECT_EQ(e.Message(), "Internal error: Invalid image format");
    }
    EXPECT_TRUE(dib.Empty());
}

TEST(DibGraphic, AssignsTheWorkingBitmapAsTrueColourBottomUp)
{
    TBitmap32 source(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.SetPixel(x, y, Color32(static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y), 30, 77));
    TDibGraphic dib;
    dib.Assign(source);
    EXPECT_EQ(dib.ImageFormat(), ifTrueColor);
    EXPECT_EQ(dib.Width(), 3);
    EXPECT_EQ(dib.Height(), 2);
    // Three 24-bit pixels take 9 bytes, padded to 12.
    EXPECT_EQ(dib.RowStride(), 12u);
    EXPECT_EQ(dib.HorzDpi(), kScreenDpi);
    EXPECT_EQ(dib.VertDpi(), kScreenDpi);
    EXPECT_EQ(dib.HorzPelsPerMeter(), 3780); // round(96 * 39.37...)
    EXPECT_TRUE(dib.LogPalette().empty());
    // Row 0 of the image is the last row of the memory; pixels B, G, R; zero padding.
    EXPECT_EQ(dib.RowPointer(0), dib.Bits() + 12);
    const std::vector<uint8_t> memory(dib.Bits(), dib.Bits() + 24);
    const std::vector<uint8_t> expected = {30, 21, 10, 30, 21, 11, 30, 21, 12, 0, 0, 0,
                                           30, 20, 10, 30, 20, 11, 30, 20, 12, 0, 0, 0};
    EXPECT_EQ(memory, expected);
    // Pixel (2, 1) is red 12, green 21, blue 30.
    EXPECT_EQ(dib.PixelColor(2, 1), DibRgb(12, 21, 30));
    try {
        dib.PixelIndex(0, 0);
        FAIL() << "a true colour image has no palette";
    } catch (const EDibGraphicError& e) {
        EXPECT_EQ(e.Message(), "The image does not have a palette");
    }
    // Every index and palette operation throws on a true-colour image.
    EXPECT_THROW(dib.SetPixelIndex(0, 0, 1), EDibGraphicError);
    EXPECT_THROW(dib.NearestIndex(0), EDibGraphicError);

    // Assigning an empty bitmap leaves an empty image.
    dib.Assign(TBitmap32());
    EXPECT_TRUE(dib.Empty());
}

TEST(DibGraphic, PixelIndexesArePackedMostSignificantFirst)
{
    struct Case {
        uint8_t Format;
        std::vector<int> Indexes;   // of one 9-pixel row
        std::vector<uint8_t> Bytes; // that row in memory
    };
    // At 1 bit indexes 1 at x = 0 and x = 7 give 0x81, and index 5 at x = 8 is stored as a set
    // bit, 0x80; at 4 bits the even pixel takes the high nibble, so 15 at x = 8 gives 0xF0.
    const Case cases[] = {
        {ifBlackWhite, {1, 0, 0, 0, 0, 0, 0, 1, 5}, {0x81, 0x80, 0, 0}},
        {ifColor16, {1, 2, 3, 4, 5, 6, 7, 8, 15}, {0x12, 0x34, 0x56, 0x78, 0xF0, 0, 0, 0}},
        {ifGray256, {0, 1, 2, 3, 4, 5, 6, 7, 255}, {0, 1, 2, 3, 4, 5, 6, 7, 255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ImageFormatName(c.Format));
        TDibGraphic dib;
        dib.NewImage(9, 2, c.Format, nullptr, 0, 0);
        for (int x = 0; x < 9; ++x)
            dib.SetPixelIndex(x, 0, c.Indexes[static_cast<size_t>(x)]);
        EXPECT_EQ(std::vector<uint8_t>(dib.RowPointer(0), dib.RowPointer(0) + dib.RowStride()), c.Bytes);
        // The other row is untouched.
        EXPECT_EQ(std::count(dib.RowPointer(1), dib.RowPointer(1) + dib.RowStride(), 0),
                  static_cast<long>(dib.RowStride()));
        for (int x = 0; x < 9; ++x) {
            // A 1-bit image reads back 1 for any index above 0.
            const int want = c.Format == ifBlackWhite ? (c.Indexes[static_cast<size_t>(x)] > 0 ? 1 : 0)
                                                      : c.Indexes[static_cast<size_t>(x)];
            EXPECT_EQ(dib.PixelIndex(x, 0), want);
            EXPECT_EQ(dib.PixelColor(x, 0), Rgb(dib.LogPalette()[static_cast<size_t>(want)]));
        }
    }
}

TEST(DibGraphic, SetPixelColorTakesTheNearestEntryThroughTheCache)
{
    TDibGraphic dib;
    dib.NewImage(4, 1, ifColor16, nullptr, 0, 0);
    // The nearest 16-colour entry is 6, (170, 85, 0); this first lookup misses, and the same
    // colour at x = 1 hits.
    dib.SetPixelColor(0, 0, DibRgb(160, 90, 10)); // near brown
    EXPECT_EQ(dib.PixelIndex(0, 0), 6);
    EXPECT_EQ(dib.NearestIndexMisses(), 1u);
    EXPECT_EQ(dib.NearestIndexHits(), 0u);
    dib.SetPixelColor(1, 0, DibRgb(160, 90, 10));
    EXPECT_EQ(dib.PixelIndex(1, 0), 6);
    EXPECT_EQ(dib.NearestIndexHits(), 1u);
    // Colours sharing a cache slot (equal mod 1020) do not mix up.
    dib.SetPixelColor(2, 0, DibRgb(160, 90, 10) + 1020);
    EXPECT_EQ(dib.NearestIndexMisses(), 2u);
    EXPECT_EQ(dib.PixelIndex(2, 0), dib.NearestIndex(DibRgb(160, 90, 10) + 1020));
    // An exact match wins; of equal distances the first entry.
    TPalette twins = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{100, 0, 0, 0}, TPaletteEntry{100, 0, 0, 0}};
    dib.NewImage(1, 1, ifColor256, &twins, 0, 0);
    EXPECT_EQ(dib.LogPalette().size(), 3u);
    EXPECT_EQ(dib.NearestIndex(DibRgb(100, 0, 0)), 1);
    EXPECT_EQ(dib.NearestIndex(DibRgb(90, 0, 0)), 1);
    // Two lookups were just made, yet no hit counts, because NewImage cleared the cache.
    EXPECT_EQ(dib.NearestIndexHits(), 0u); // a new image starts a fresh cache
}

TEST(DibGraphic, SizeChangesOnlyThroughNewImageAndIsBounded)
{
    TDibGraphic dib;
    // The last two arguments set the horizontal and vertical resolution.
    dib.NewImage(7, 5, ifGray256, nullptr, 300, 150);
    dib.SetPixelIndex(6, 4, 99);
    try {
        // SetWidth and SetHeight throw, and the dimensions, pixels and resolution stay as they
        // were.
        dib.SetWidth(3);
        FAIL() << "width changed";
    } catch (const EDibGraphicError& e) {
        EXPECT_EQ(e.Message(), "Dimensions must be change with the NewImage method");
    }
    EXPECT_THROW(dib.SetHeight(3), EDibGraphicError);
    EXPECT_EQ(dib.Width(), 7);
    EXPECT_EQ(dib.Height(), 5);
    EXPECT_EQ(dib.PixelIndex(6, 4), 99);
    EXPECT_EQ(dib.HorzDpi(), 300);
    EXPECT_EQ(dib.VertDpi(), 150);

    // Beyond the pixel limit, or a stride that overflows: an error, an empty image.
    const uint64_t limit = dib.PixelLimit();
    // 40 x 40 = 1600 pixels exceeds the lowered limit of 1000; the original limit is restored
    // afterwards.
    dib.SetPixelLimit(1000);
    EXPECT_THROW(dib.NewImage(40, 40, ifTrueColor, nullptr, 0, 0), EInvalidGraphic);
    EXPECT_TRUE(dib.Empty());
    EXPECT_EQ(dib.Width(), 0);
    dib.SetPixelLimit(limit);
    // A zero dimension is rejected, as is 2^30 by 2^30.
    EXPECT_THROW(dib.NewImage(0, 4, ifTrueColor, nullptr, 0, 0), EInvalidGraphic);
    EXPECT_THROW(dib.NewImage(1 << 30, 1 << 30, ifTrueColor, nullptr, 0, 0), EInvalidGraphic);
    EXPECT_TRUE(dib.Empty());
}

TEST(DibGraphic, AssignsAndReturnsPlatformBitmapsAndOtherDibs)
{
    TBitmap indexed(5, 3, pf4bit);
    TPalette palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(TPaletteEntry{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), 7, 0});
    indexed.SetPalette(palette);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.ScanLine(y)[x / 2] |= static_cast<uint8_t>(((x + 3 * y) & 15) << (x % 2 ? 0 : 4));
    TDibGraphic dib;
    dib.Assign(indexed);
    EXPECT_EQ(dib.ImageFormat(), ifColor16);
    EXPECT_EQ(dib.LogPalette(), palette);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(dib.PixelIndex(x, y), (x + 3 * y) & 15);

    // A copy keeps format, palette, resolution and pixels; back into a bitmap unchanged.
    dib.SetHorzDpi(72);
    TDibGraphic copy;
    copy.Assign(dib);
    EXPECT_EQ(copy.HorzDpi(), 72);
    EXPECT_EQ(copy.VertDpi(), kScreenDpi);
    TBitmap back;
    back.Assign(copy);
    EXPECT_EQ(back.PixelFormat(), pf4bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(back.GetPixel(x, y), indexed.GetPixel(x, y));

    // Depths without a format of their own become true colour.
    TBitmap wide(2, 2, pf32bit);
    // A 32-bit pixel is four bytes in blue, green, red, spare order, so pixel 1 starts at byte 4
    // and its red is at byte 6.
    wide.ScanLine(1)[4] = 9; // blue of (1, 1)
    wide.ScanLine(1)[6] = 200; // red
    dib.Assign(wide);
    EXPECT_EQ(dib.ImageFormat(), ifTrueColor);
    EXPECT_EQ(dib.PixelColor(1, 1), DibRgb(200, 0, 9));

    // Assigning an empty DIB empties the copy.
    copy.Assign(TDibGraphic());
    EXPECT_TRUE(copy.Empty());
}

TEST(DibGraphic, ConvertsTrueColourToGreysBlackAndWhiteAndPalettes)
{
    const uint32_t colours[] = {DibRgb(0, 0, 0),       DibRgb(255, 255, 255), DibRgb(255, 0, 0),
                                DibRgb(0, 200, 0),     DibRgb(127, 128, 129), DibRgb(20, 30, 250),
                                DibRgb(170, 85, 0),    DibRgb(130, 130, 130), DibRgb(126, 126, 126)};
    const int count = static_cast<int>(std::size(colours));
    const auto make = [&] {
        auto dib = std::make_unique<TDibGraphic>();
        // Row 0 is never set; the test expects it to convert to the entry nearest black. Row 1
        // holds the colours, among them greys just below and above 128.
        dib->NewImage(count, 2, ifTrueColor, nullptr, 200, 0);
        for (int x = 0; x < count; ++x)
            dib->SetPixelColor(x, 1, colours[x]);
        return dib;
    };
    for (uint8_t format : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256}) {
        SCOPED_TRACE(ImageFormatName(format));
        auto dib = make();
        dib->ConvertTo(format);
        EXPECT_EQ(dib->ImageFormat(), format);
        EXPECT_EQ(dib->HorzDpi(), 200);
        EXPECT_EQ(dib->LogPalette(), DefaultDibPalette(format));
        for (int x = 0; x < count; ++x) {
            const uint32_t c = colours[x];
            const uint8_t level = DibLuminance(DibRed(c), DibGreen(c), DibBlue(c));
            const int index = dib->PixelIndex(x, 1);
            switch (format) {
            case ifBlackWhite:
                // A luminance of 128 or more becomes white.
                EXPECT_EQ(index, level >= 128 ? 1 : 0) << x;
                break;
            case ifGray16:
                // Index * 17 within 8 of the luminance means the nearest of the 16 evenly spaced
                // greys.
                EXPECT_LE(std::abs(index * 17 - level), 8) << x;
                break;
            case ifGray256:
                EXPECT_EQ(index, level) << x;
                break;
            default: {
                TDibGraphic probe;
                probe.NewImage(1, 1, format, nullptr, 0, 0);
                // Colour formats must agree with the nearest entry of a fresh image in the same
                // format with the default palette.
                EXPECT_EQ(index, probe.NearestIndex(c)) << x;
            }
            }
            EXPECT_EQ(dib->PixelIndex(x, 0), dib->NearestIndex(0)) << "black row";
        }
        // And back to true colour: the palette's colours.
        dib->ConvertTo(ifTrueColor);
        EXPECT_TRUE(dib->LogPalette().empty());
        EXPECT_EQ(dib->PixelColor(0, 1), 0u);
        EXPECT_EQ(dib->PixelColor(1, 1), DibRgb(255, 255, 255));
    }
}

TEST(DibGraphic, ProgressIsClampedAndSentOnlyWhenItChanges)
{
    TProgressProbe probe;
    // With no handler set, nothing is recorded.
    probe.ProgressPercent(5, 0, 10); // no handler: nothing happens
    std::vector<int> sent;
    probe.OnProgressPercent = [&](TDibGraphic& sender, int percent) {
        EXPECT_EQ(&sender, &probe);
        sent.push_back(percent);
    };
    // Over 0 to 10 these give 0, 10, 20, 50, 50, 100 and 120: the repeated 50 is not sent again,
    // and 120 is clamped to 100, which was just sent.
    for (int64_t v : {0, 1, 2, 5, 5, 10, 12})
        probe.ProgressPercent(v, 0, 10);
    // Clamped to 0, which differs from the last 100 and is sent; the empty range 4 to 4 that
    // follows adds nothing to the list.
    probe.ProgressPercent(-3, 0, 10);
    probe.ProgressPercent(7, 4, 4);
    // After the reset the same 0 is sent once more.
    probe.ResetProgress();
    probe.ProgressPercent(0, 0, 10);
    EXPECT_EQ(sent, (std::vector<int>{0, 10, 20, 50, 100, 0, 0}));
}
