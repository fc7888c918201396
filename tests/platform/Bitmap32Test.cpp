/*
 * Tests TBitmap32's stretching, flips, sizing, filling, copying, moving and conversions to and
 * from other graphics. The Stretched helper runs every stretch through a copy of the source with a
 * chosen filter, so one source can serve both filters. Nearest-neighbour cases are table-driven:
 * each case lists the source column and row every destination pixel must come from. Tagged32 and
 * Tag make each pixel identify its own coordinates. Linear cases check interpolated values with
 * worked numbers. Assignment tests cover indexed, 24-bit and 32-bit bitmaps, a drawn graphic, and
 * blending onto a canvas.
 */
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Graphic.h"
#include "TaggedPixels.h"

namespace {

// The filter is set on a copy, so the caller's bitmap keeps its own filter. The destination
// rectangle covers the whole new result.
TBitmap32 Stretched(const TBitmap32& source, int width, int height, TStretchFilter filter)
{
    TBitmap32 copy(source);
    copy.SetStretchFilter(filter);
    TBitmap32 result(width, height);
    copy.StretchTo(result, Rect(0, 0, width, height));
    return result;
}

// ---- nearest neighbour ----

struct NearestCase {
    const char* Name;
    int SrcW, SrcH, DstW, DstH;
    // Columns must hold DstW entries and Rows DstH entries, since the test indexes them without
    // bounds checks.
    std::vector<int> Columns; // source column of each destination column
    std::vector<int> Rows;    // source row of each destination row
};

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const NearestCase& c, std::ostream* os)
{
    *os << c.Name;
}

class NearestStretch : public testing::TestWithParam<NearestCase> {};

// Every table agrees with floor((x + 0.5) * SrcW / DstW). For Row3x1to7x1, x = 4 gives 4.5 * 3 / 7
// = 1.93, so column 1, and x = 5 gives 2.36, so column 2. Down4x4to2x2 lands exactly on 1.0 and
// takes column 1.
TEST_P(NearestStretch, TakesThePixelUnderEachDestinationCentre)
{
    const NearestCase& c = GetParam();
    TBitmap32 result = Stretched(Tagged32(c.SrcW, c.SrcH), c.DstW, c.DstH, TStretchFilter::sfNearest);
    ASSERT_EQ(result.Width(), c.DstW);
    for (int y = 0; y < c.DstH; ++y)
        for (int x = 0; x < c.DstW; ++x)
            EXPECT_EQ(result.Pixel(x, y), Tag(c.Columns[static_cast<size_t>(x)], c.Rows[static_cast<size_t>(y)]))
                << "at " << x << "," << y;
}

// The generator names each instantiation after its case's Name.
INSTANTIATE_TEST_SUITE_P(Cases, NearestStretch,
                         testing::Values(NearestCase{"Up2x2to4x4", 2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
                                         NearestCase{"Down4x4to2x2", 4, 4, 2, 2, {1, 3}, {1, 3}},
                                         NearestCase{"Column1x3to1x5", 1, 3, 1, 5, {0}, {0, 0, 1, 2, 2}},
                                         NearestCase{"Row3x1to7x1", 3, 1, 7, 1, {0, 0, 1, 1, 1, 2, 2}, {0}},
                                         NearestCase{"Down5x1to2x1", 5, 1, 2, 1, {1, 3}, {0}},
                                         NearestCase{"Identity3x2", 3, 2, 3, 2, {0, 1, 2}, {0, 1}}),
                         [](const testing::TestParamInfo<NearestCase>& test) { return std::string(test.param.Name); });

// ---- linear ----

// Red rises along x, green along y; blue and alpha are constant.
TBitmap32 Gradient(const std::vector<uint8_t>& xs, const std::vector<uint8_t>& ys)
{
    // The width comes from xs and the height from ys.
    TBitmap32 bitmap(static_cast<int>(xs.size()), static_cast<int>(ys.size()));
    for (size_t y = 0; y < ys.size(); ++y)
        for (size_t x = 0; x < xs.size(); ++x)
            bitmap.SetPixel(static_cast<int>(x), static_cast<int>(y), Color32(xs[x], ys[y], 100, 255));
    return bitmap;
}

TEST(LinearStretch, InterpolatesBetweenPixelCentres)
{
    // 2 -> 4: the centres fall at -1/4 (clamped), 1/4, 3/4 and 5/4 (clamped) of the source.
    TBitmap32 up = Stretched(Gradient({0, 255}, {0, 255}), 4, 4, TStretchFilter::sfLinear);
    // 255 / 4 = 63.75 becomes 64 and 255 * 3/4 = 191.25 becomes 191, so the filter rounds to
    // nearest.
    const uint8_t expected[4] = {0, 64, 191, 255};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            TColor32 c = up.Pixel(x, y);
            EXPECT_EQ(RedComponent(c), expected[x]) << x << "," << y;
            EXPECT_EQ(GreenComponent(c), expected[y]) << x << "," << y;
            EXPECT_EQ(BlueComponent(c), 100);
            EXPECT_EQ(AlphaComponent(c), 255);
        }

    // 4 -> 2: each centre lies halfway between two source pixels.
    TBitmap32 down = Stretched(Gradient({0, 100, 200, 240}, {10, 20, 30, 41}), 2, 2, TStretchFilter::sfLinear);
    // The first destination centre sits between the source values 0 and 100, and the second
    // between 200 and 240.
    EXPECT_EQ(RedComponent(down.Pixel(0, 0)), 50);
    EXPECT_EQ(RedComponent(down.Pixel(1, 1)), 220);
    EXPECT_EQ(GreenComponent(down.Pixel(0, 0)), 15);
    EXPECT_EQ(GreenComponent(down.Pixel(1, 1)), 36); // 35.5 rounds up
}

TEST(LinearStretch, MixesAllFourNeighboursIncludingAlpha)
{
    // Each corner has all four channels equal, so every interpolated pixel repeats one byte four
    // times, alpha included.
    TBitmap32 source(2, 2);
    source.SetPixel(0, 0, 0x00000000);
    source.SetPixel(1, 0, 0xFFFFFFFF);
    source.SetPixel(0, 1, 0xFFFFFFFF);
    source.SetPixel(1, 1, 0x00000000);
    TBitmap32 up = Stretched(source, 4, 4, TStretchFilter::sfLinear);
    // At (1, 1) the weights are 9/16 for (0,0), 3/16 each for the two white
    // pixels and 1/16 for (1,1): 255 * 6/16 = 95.6; at (2, 1) the white
    // pixels weigh 9/16 and 1/16: 255 * 10/16 = 159.4.
    EXPECT_EQ(up.Pixel(1, 1), 0x60606060u);
    EXPECT_EQ(up.Pixel(2, 1), 0x9F9F9F9Fu);
}

TEST(LinearStretch, GradientStaysMonotonicAndKeepsItsEnds)
{
    // A four-row column becomes eleven rows. The ends must keep the source's first and last
    // greens, and the single source column keeps red at 7 everywhere.
    TBitmap32 column = Stretched(Gradient({7}, {0, 30, 90, 250}), 1, 11, TStretchFilter::sfLinear);
    EXPECT_EQ(GreenComponent(column.Pixel(0, 0)), 0);
    EXPECT_EQ(GreenComponent(column.Pixel(0, 10)), 250);
    for (int y = 1; y < 11; ++y)
        EXPECT_LE(GreenComponent(column.Pixel(0, y - 1)), GreenComponent(column.Pixel(0, y))) << y;
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(RedComponent(column.Pixel(0, y)), 7);
}

TEST(LinearStretch, ConstantImageStaysConstant)
{
    for (auto [w, h] : {std::pair{3, 5}, std::pair{7, 2}, std::pair{1, 1}, std::pair{13, 11}}) {
        TBitmap32 source(5, 4);
        // The alpha is 0x80, not opaque. Mixing equal values with any weights must give the same
        // value back, alpha included.
        source.Clear(0x80123456);
        TBitmap32 result = Stretched(source, w, h, TStretchFilter::sfLinear);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(result.Pixel(x, y), 0x80123456u) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(Stretch, EqualSizeIsACopyWithEitherFilter)
{
    TBitmap32 source = Tagged32(5, 3);
    for (TStretchFilter filter : {TStretchFilter::sfNearest, TStretchFilter::sfLinear}) {
        TBitmap32 result = Stretched(source, 5, 3, filter);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(result.Pixel(x, y), source.Pixel(x, y));
    }
}

TEST(Stretch, ClipsToTheDestinationAndLeavesTheRestAlone)
{
    for (TStretchFilter filter : {TStretchFilter::sfNearest, TStretchFilter::sfLinear}) {
        TBitmap32 source = Tagged32(2, 2);
        source.SetStretchFilter(filter);
        TBitmap32 dest(3, 3);
        dest.Clear(0x11111111);
        // A 4 x 4 span of which only its lower-right quarter is on the destination.
        source.StretchTo(dest, Rect(-2, -2, 2, 2));
        // Pixel (1, 1) is the span's last: the source's last pixel with either
        // filter; nearest also repeats it over the visible quarter, while
        // linear mixes the neighbours there.
        EXPECT_EQ(dest.Pixel(1, 1), Tag(1, 1));
        if (filter == TStretchFilter::sfNearest) {
            EXPECT_EQ(dest.Pixel(0, 0), Tag(1, 1));
            EXPECT_EQ(dest.Pixel(0, 1), Tag(1, 1));
        } else {
            EXPECT_NE(dest.Pixel(0, 1), Tag(1, 1));
        }
        // Column 2 and row 2 lie outside the span and must keep the clear value.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dest.Pixel(2, i), 0x11111111u);
            EXPECT_EQ(dest.Pixel(i, 2), 0x11111111u);
        }
        // Rectangles far outside or spanning the whole int range must neither crash nor overflow.
        source.StretchTo(dest, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
        // Only completion is checked for these calls: a span entirely off the destination, and an
        // inverted one whose right and bottom come before its left and top.
        source.StretchTo(dest, Rect(1000, 1000, 2000, 2000));
        source.StretchTo(dest, Rect(2, 2, 1, 1));
    }
}

TEST(Stretch, OntoItselfReadsTheOriginalPixels)
{
    TBitmap32 bitmap(4, 1);
    for (int x = 0; x < 4; ++x)
        bitmap.SetPixel(x, 0, Tag(x, 0));
    // The results match the nearest mapping for 4 to 2, reading source columns 1 and 3. Pixels 2
    // and 3 lie outside the target rectangle and keep their tags.
    bitmap.StretchTo(bitmap, Rect(0, 0, 2, 1));
    EXPECT_EQ(bitmap.Pixel(0, 0), Tag(1, 0));
    EXPECT_EQ(bitmap.Pixel(1, 0), Tag(3, 0));
    EXPECT_EQ(bitmap.Pixel(2, 0), Tag(2, 0));
    EXPECT_EQ(bitmap.Pixel(3, 0), Tag(3, 0));
}

// ---- flips ----

TEST(Flip, MirrorsAndTwiceRestores)
{
    TBitmap32 bitmap = Tagged32(3, 2);
    // A horizontal flip maps column x to 2 - x. A second flip restores the original, so the
    // vertical flip is then checked alone.
    bitmap.FlipHorz();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.Pixel(x, y), Tag(2 - x, y));
    bitmap.FlipHorz();
    bitmap.FlipVert();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.Pixel(x, y), Tag(x, 1 - y));

    // With an odd height the middle row stays in place. Flipping an empty bitmap only has to
    // complete.
    TBitmap32 odd = Tagged32(1, 3);
    odd.FlipVert();
    EXPECT_EQ(odd.Pixel(0, 1), Tag(0, 1));
    EXPECT_EQ(odd.Pixel(0, 0), Tag(0, 2));
    TBitmap32 empty;
    empty.FlipHorz();
    empty.FlipVert();
}

// ---- size, fill, copy ----

TEST(Bitmap32, SizeFillAndCopy)
{
    TBitmap32 bitmap(4, 3);
    // A new bitmap starts as all zero, transparent black.
    EXPECT_EQ(bitmap.Pixel(3, 2), 0u);
    bitmap.Clear(0xFF102030);
    // The rectangle is clipped to columns 0 and 1 and rows 1 and 2. Pixel (2, 1) staying unchanged
    // shows the right edge is exclusive.
    bitmap.FillRect(Rect(-5, 1, 2, 100), 0x80FFFFFF);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(bitmap.Pixel(1, 2), 0x80FFFFFFu);
    EXPECT_EQ(bitmap.Pixel(2, 1), 0xFF102030u);
    bitmap.FillRect(Rect(3, 3, 1, 1), 0); // empty
    // Only alpha is replaced: 0x80FFFFFF becomes 0x07FFFFFF, and the colour bits stay.
    bitmap.ResetAlpha(7);
    EXPECT_EQ(bitmap.Pixel(1, 2), 0x07FFFFFFu);
    EXPECT_EQ(bitmap.Pixel(3, 0), 0x07102030u);

    // The copy is deep: changing it leaves the original's pixel unchanged.
    TBitmap32 copy(bitmap);
    copy.SetPixel(0, 0, 1);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x07102030u);
    TBitmap32 assigned;
    assigned = copy;
    EXPECT_EQ(assigned.Width(), 4);
    EXPECT_EQ(assigned.Pixel(0, 0), 1u);

    TBitmap32 moved(std::move(assigned));
    // A moved-from bitmap reports Empty.
    EXPECT_TRUE(assigned.Empty());
    EXPECT_EQ(moved.Pixel(0, 0), 1u);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Pixel(1, 2), 0x07FFFFFFu);
    // After move-assignment, drawing through the canvas lands in the assigned bitmap's own pixels,
    // and clWhite arrives fully opaque.
    assigned.Canvas().SetPixel(0, 0, clWhite); // the canvas stays with its bitmap
    EXPECT_EQ(assigned.Pixel(0, 0), 0xFFFFFFFFu);

    // A zero dimension makes the bitmap empty, and Clear and ResetAlpha must still work on it. A
    // negative size and a 2^40-pixel size each throw their own exception type.
    bitmap.SetSize(0, 5);
    EXPECT_TRUE(bitmap.Empty());
    bitmap.Clear(0);
    bitmap.ResetAlpha();
    EXPECT_THROW(bitmap.SetSize(-1, 2), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.SetSize(1 << 20, 1 << 20), EInvalidGraphic);
}

// ---- assignment from graphics ----

TEST(Bitmap32Assign, FromBitmapKeepsAlphaOnlyFor32Bit)
{
    TBitmap indexed(2, 1, pf8bit);
    TPalette palette(256);
    // The palette entries carry alpha 0, yet the expected pixels are opaque. Only the pf32bit
    // source keeps its fourth byte.
    palette[5] = TPaletteEntry{10, 20, 30, 0};
    palette[9] = TPaletteEntry{200, 100, 50, 0};
    indexed.SetPalette(palette);
    indexed.ScanLine(0)[0] = 5;
    indexed.ScanLine(0)[1] = 9;

    TBitmap rgb(2, 1, pf24bit);
    // Scanline bytes are stored blue, green, red.
    const uint8_t bgr[6] = {30, 20, 10, 50, 100, 200};
    std::copy(bgr, bgr + 6, rgb.ScanLine(0));

    TBitmap rgba(2, 1, pf32bit);
    const uint8_t bgra[8] = {30, 20, 10, 0, 50, 100, 200, 0x40};
    std::copy(bgra, bgra + 8, rgba.ScanLine(0));

    struct Case {
        const TBitmap* Source;
        TColor32 First, Second;
    } cases[] = {
        {&indexed, Color32(10, 20, 30, 255), Color32(200, 100, 50, 255)},
        {&rgb, Color32(10, 20, 30, 255), Color32(200, 100, 50, 255)},
        {&rgba, Color32(10, 20, 30, 0), Color32(200, 100, 50, 0x40)},
    };
    for (const Case& c : cases) {
        // The 7 x 7 starting size must give way to the source's size.
        TBitmap32 bitmap(7, 7);
        bitmap.Assign(*c.Source);
        ASSERT_EQ(bitmap.Width(), 2);
        ASSERT_EQ(bitmap.Height(), 1);
        EXPECT_EQ(bitmap.Pixel(0, 0), c.First) << c.Source->PixelFormat();
        EXPECT_EQ(bitmap.Pixel(1, 0), c.Second) << c.Source->PixelFormat();
    }
}

// A graphic that is not a bitmap: it paints a 3 x 2 pattern through the
// canvas it is given, leaves one pixel undrawn and one pixel transparent.
class TPatternGraphic : public TGraphic {
public:
    int Width() const override { return 3; }
    int Height() const override { return 2; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    // Fills (0, 0) and (1, 0) red and sets (0, 1) blue. When the canvas is backed by a 32-bit
    // bitmap, it writes a zero-alpha pixel at (1, 1), and (2, 0) is left undrawn. The rectangle is
    // recorded for the test.
    void Draw(TCanvas& canvas, const TRect& rect) const override
    {
        LastRect = rect;
        canvas.Brush().Color = clRed;
        canvas.FillRect(Rect(rect.Left, rect.Top, rect.Left + 2, rect.Top + 1));
        canvas.SetPixel(rect.Left, rect.Top + 1, clBlue);
        if (canvas.Target32())
            canvas.Target32()->SetPixel(rect.Left + 1, rect.Top + 1, 0x00010203);
    }
    // Mutable because Draw is const.
    mutable TRect LastRect;
};

TEST(Bitmap32Assign, FromOtherGraphicDrawsItOpaque)
{
    TPatternGraphic graphic;
    TBitmap32 bitmap(9, 9);
    // The size comes from the graphic's Width and Height. It is drawn over a white page and the
    // result is made opaque.
    bitmap.Assign(graphic);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(graphic.LastRect, Rect(0, 0, 3, 2));
    EXPECT_EQ(bitmap.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(bitmap.Pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(bitmap.Pixel(2, 0), 0xFFFFFFFFu); // undrawn: the white page
    EXPECT_EQ(bitmap.Pixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(bitmap.Pixel(1, 1), 0xFF010203u); // drawn transparent, made opaque
}

TEST(Bitmap32Assign, ToBitmapGives32BitWithAlpha)
{
    TBitmap32 source(2, 2);
    source.SetPixel(0, 0, 0x40102030);
    source.SetPixel(1, 1, 0xFFA0B0C0);
    TBitmap dest(5, 5, pf8bit);
    // The pf8bit destination becomes a pf32bit 2 x 2 bitmap with BGRA bytes, and the 0x40 alpha
    // kept.
    source.AssignTo(dest);
    ASSERT_EQ(dest.PixelFormat(), pf32bit);
    ASSERT_EQ(dest.Width(), 2);
    ASSERT_EQ(dest.Height(), 2);
    const uint8_t* row0 = dest.ScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(row0, row0 + 4), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
    const uint8_t* row1 = dest.ScanLine(1);
    EXPECT_EQ(std::vector<uint8_t>(row1 + 4, row1 + 8), (std::vector<uint8_t>{0xC0, 0xB0, 0xA0, 0xFF}));

    TBitmap32 back;
    // Assigning back gives the original pixel, alpha included.
    back.Assign(dest);
    EXPECT_EQ(back.Pixel(0, 0), 0x40102030u);

    TBitmap32 empty;
    // An empty source empties the destination.
    empty.AssignTo(dest);
    EXPECT_TRUE(dest.Empty());
}

TEST(Bitmap32, DrawToBlendsOntoACanvas)
{
    TBitmap32 dest(2, 1);
    dest.Clear(0xFF000000);
    TBitmap32 source(1, 1);
    source.SetPixel(0, 0, 0x80FF0000);
    // 0x80FF0000 over opaque black: red 255 * 128 / 255 = 128, which is 0x80, and the result is
    // opaque. Pixel (0, 0) lies outside the drawn pixel and is untouched.
    source.DrawTo(dest.Canvas(), 1, 0);
    EXPECT_EQ(dest.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(dest.Pixel(1, 0), 0xFF800000u);
}

} // namespace
