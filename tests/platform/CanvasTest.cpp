/*
 * Checks that TCanvas draws the same pixels on several kinds of target: TBitmap32, pf24bit and
 * pf32bit TBitmap, and indexed and 16-bit bitmaps. Source bitmaps are filled with Tag(x, y), so
 * each target pixel shows which source pixel reached it. Target hides which storage a canvas sits
 * on, and masks alpha away on targets that cannot hold it. Expected results come from small
 * models, some computed in int64 so extreme coordinates cannot overflow. The tests cover raster
 * ops, clipping, stretching, masks, brush copy, alpha blending, per-format packing and graphic
 * drawing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Canvas.h"
#include "Graphic.h"
#include "TaggedPixels.h"

namespace {

// Writes Tag(x, y) into every pixel one row at a time through WriteRow32, so each pixel records
// its own coordinates whatever the storage format.
TBitmap Tagged(int width, int height, TPixelFormat format)
{
    TBitmap bitmap(width, height, format);
    std::vector<TColor32> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = Tag(x, y);
        bitmap.WriteRow32(y, row.data());
    }
    return bitmap;
}

// Reads the whole row y into a buffer of Width entries and returns entry x; x must lie in [0,
// Width) because the vector index is not checked.
TColor32 PixelOf(const TBitmap& bitmap, int x, int y)
{
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    bitmap.ReadRow32(y, row.data());
    return row[static_cast<size_t>(x)];
}

// A canvas target of one of the kinds the canvas serves; pixels compare in
// full where the target stores alpha, by RGB otherwise.
enum class Kind { Bitmap32, Bitmap24, Bitmap32Bit };

std::string KindName(Kind kind)
{
    switch (kind) {
    case Kind::Bitmap32:
        return "TBitmap32";
    case Kind::Bitmap24:
        return "pf24bit";
    case Kind::Bitmap32Bit:
        return "pf32bit";
    }
    return "";
}

// Only one of F32 and FBitmap holds pixels, chosen by the kind; the canvas is built over that one
// after it has been sized and filled.
class Target {
public:
    Target(Kind kind, int width, int height, TColor32 fill) : FKind(kind)
    {
        if (kind == Kind::Bitmap32) {
            F32.SetSize(width, height);
            F32.Clear(fill);
            FCanvas = std::make_unique<TCanvas>(F32);
            return;
        }
        // The fill goes through WriteRow32, so pf24bit and pf32bit targets start from the same
        // 32-bit colour as a TBitmap32 target does.
        FBitmap = TBitmap(width, height, kind == Kind::Bitmap24 ? pf24bit : pf32bit);
        std::vector<TColor32> row(static_cast<size_t>(width), fill);
        for (int y = 0; y < height; ++y)
            FBitmap.WriteRow32(y, row.data());
        FCanvas = std::make_unique<TCanvas>(FBitmap);
    }
    TCanvas& Canvas() { return *FCanvas; }
    bool KeepsAlpha() const { return FKind != Kind::Bitmap24; }
    TColor32 Get(int x, int y) const
    {
        TColor32 c = FKind == Kind::Bitmap32 ? F32.Pixel(x, y) : PixelOf(FBitmap, x, y);
        // A pf24bit target keeps no alpha, so only the low 24 bits are compared; Comparable
        // applies the same mask to expected values.
        return KeepsAlpha() ? c : (c & 0xFFFFFF);
    }
    TColor32 Comparable(TColor32 c) const { return KeepsAlpha() ? c : (c & 0xFFFFFF); }
    int Width() const { return FCanvas->Width(); }
    int Height() const { return FCanvas->Height(); }

private:
    Kind FKind;
    TBitmap32 F32;
    TBitmap FBitmap;
    // Declared after F32 and FBitmap, so it is destroyed before the bitmap it draws on.
    std::unique_ptr<TCanvas> FCanvas;
};

const Kind kAllKinds[] = {Kind::Bitmap32, Kind::Bitmap24, Kind::Bitmap32Bit};

// ---- raster operations ----

struct RopCase {
    TRasterOp Op;
    const char* Name;
    TColor32 Expected; // for dest $80F00FAA and source $403CFF55
};

void PrintTo(const RopCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Parameters are the raster op, the target kind and whether the source is a pf24bit TBitmap (true)
// or a TBitmap32 (false).
class RasterOps : public testing::TestWithParam<std::tuple<RopCase, Kind, bool>> {};

TEST_P(RasterOps, CombineKnownPixelsInsideTheBlitOnly)
{
    const auto& [rop, kind, bitmapSource] = GetParam();
    // The combining ops keep the destination alpha 0x80 and combine RGB: And gives F0&3C=30,
    // 0F&FF=0F, AA&55=00, so 0x80300F00. Copy takes the whole source, alpha included.
    const TColor32 dst = 0x80F00FAA, src = 0x403CFF55, outside = 0xFF010203;
    Target target(kind, 4, 4, outside);
    // Each cell is seeded with a 1x1 SRCCOPY blit, so dst, alpha included, reaches every target
    // kind the same way.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) {
            // The blit region starts as dst; written through the 32-bit rows.
            TBitmap32 one(1, 1);
            one.SetPixel(0, 0, dst);
            target.Canvas().BitBlt(x, y, 1, 1, one, 0, 0, SRCCOPY);
        }
    TBitmap32 source32(2, 2);
    source32.Clear(src);
    TBitmap source24(2, 2, pf24bit);
    // The 24-bit source gets src through a brush colour, so only its RGB survives.
    source24.Canvas().Brush().Color = ColorFromColor32(src);
    source24.Canvas().FillRect(Rect(0, 0, 2, 2));
    if (bitmapSource)
        target.Canvas().BitBlt(1, 1, 2, 2, source24, 0, 0, rop.Op);
    else
        target.Canvas().BitBlt(1, 1, 2, 2, source32, 0, 0, rop.Op);

    TColor32 expected = rop.Expected;
    // Copying a 24-bit source yields alpha 0xFF, so Copy expects 0xFF3CFF55 instead of 0x403CFF55.
    if (bitmapSource && rop.Op == SRCCOPY)
        expected |= 0xFF000000; // a 24-bit source is opaque
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(target.Get(x, y), target.Comparable(inside ? expected : outside)) << x << "," << y;
        }
}

const RopCase kRops[] = {
    {SRCCOPY, "Copy", 0x403CFF55},
    {SRCAND, "And", 0x80300F00},
    {SRCINVERT, "Xor", 0x80CCF0FF},
    {SRCPAINT, "Or", 0x80FCFFFF},
};

// Test names join the op, the target kind and the source type, for example Xor_pf24bit_FromBitmap.
INSTANTIATE_TEST_SUITE_P(Cases, RasterOps,
                         testing::Combine(testing::ValuesIn(kRops), testing::ValuesIn(kAllKinds), testing::Bool()),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).Name) + "_" +
                                    KindName(std::get<1>(test.param)) +
                                    (std::get<2>(test.param) ? "_FromBitmap" : "_FromBitmap32");
                         });

// ---- clipping against a straightforward model ----

struct ClipCase {
    // X, Y, W and H give the destination rectangle and SX, SY the source origin; the source is 3x3
    // and the target 5x4.
    int X, Y, W, H, SX, SY;
};

TEST(CanvasClipping, BitBltTouchesExactlyTheOverlap)
{
    // Cases include zero and negative widths, rectangles off the target and sums that overflow
    // int. In {-2, 0, INT_MAX, 2, 0, 0}, x=0 gives dx=2 and sx=2, so column 0 receives Tag(2, y),
    // while x=1 gives sx=3, which lies outside the source.
    const ClipCase cases[] = {
        {0, 0, 3, 3, 0, 0},
        {-1, -1, 3, 3, 0, 0},
        {3, 2, 3, 3, 0, 0},
        {1, 1, 3, 3, -1, -2},
        {0, 0, 5, 4, 1, 1},
        {0, 0, 0, 3, 0, 0},
        {0, 0, -2, 3, 0, 0},
        {100, 100, 3, 3, 0, 0},
        {INT_MAX - 1, 0, 3, 3, 0, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {-2, 0, INT_MAX, 2, INT_MIN + 5, 0},
        {-2, 0, INT_MAX, 2, 0, 0},
    };
    const TColor32 background = 0xFF777777;
    const TBitmap32 source32 = Tagged32(3, 3);
    const TBitmap source24 = Tagged(3, 3, pf24bit);
    for (Kind kind : {Kind::Bitmap32, Kind::Bitmap24})
        for (bool bitmapSource : {false, true})
            for (const ClipCase& c : cases) {
                Target target(kind, 5, 4, background);
                if (bitmapSource)
                    target.Canvas().BitBlt(c.X, c.Y, c.W, c.H, source24, c.SX, c.SY, SRCCOPY);
                else
                    target.Canvas().BitBlt(c.X, c.Y, c.W, c.H, source32, c.SX, c.SY, SRCCOPY);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 5; ++x) {
                        // int64 keeps the model exact where x - X or SX + dx would overflow int,
                        // as with X = INT_MIN.
                        int64_t dx = int64_t{x} - c.X, dy = int64_t{y} - c.Y;
                        int64_t sx = c.SX + dx, sy = c.SY + dy;
                        bool covered =
                            dx >= 0 && dx < c.W && dy >= 0 && dy < c.H && sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
                        TColor32 expected = background;
                        if (covered) {
                            expected = Tag(static_cast<int>(sx), static_cast<int>(sy));
                            if (bitmapSource)
                                expected |= 0xFF000000;
                        }
                        ASSERT_EQ(target.Get(x, y), target.Comparable(expected))
                            << KindName(kind) << " blit " << c.X << "," << c.Y << " " << c.W << "x" << c.H << " from "
                            << c.SX << "," << c.SY << " at " << x << "," << y;
                    }
            }
}

// The source overlaps the target one pixel to the left. Reading the original pixels gives T0, T0,
// T1, T2; a copy that read pixels already overwritten would repeat T0 across the row.
TEST(CanvasClipping, BlitOntoItselfReadsTheOriginalPixels)
{
    TBitmap32 bitmap32 = Tagged32(4, 1);
    bitmap32.Canvas().BitBlt(1, 0, 3, 1, bitmap32, 0, 0, SRCCOPY);
    TBitmap bitmap = Tagged(4, 1, pf32bit);
    bitmap.Canvas().BitBlt(1, 0, 3, 1, bitmap, 0, 0, SRCCOPY);
    const TColor32 expected[4] = {Tag(0, 0), Tag(0, 0), Tag(1, 0), Tag(2, 0)};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(bitmap32.Pixel(x, 0), expected[x]) << x;
        EXPECT_EQ(PixelOf(bitmap, x, 0), expected[x]) << x;
    }
}

// ---- stretching ----

TEST(CanvasStretch, NearestNeighbourAtPixelCentres)
{
    for (Kind kind : kAllKinds) {
        Target up(kind, 5, 5, 0xFF000000);
        // A 2x2 source stretched over the 4x4 area at (1, 1) covers 2x2 pixels per source pixel,
        // so target x maps to source (x - 1) / 2; column 0 lies outside and keeps the fill.
        up.Canvas().StretchBlt(Rect(1, 1, 5, 5), Tagged32(2, 2), Rect(0, 0, 2, 2), SRCCOPY);
        for (int y = 1; y < 5; ++y)
            for (int x = 1; x < 5; ++x)
                EXPECT_EQ(up.Get(x, y), up.Comparable(Tag((x - 1) / 2, (y - 1) / 2))) << KindName(kind);
        EXPECT_EQ(up.Get(0, 3), up.Comparable(0xFF000000));

        Target down(kind, 2, 2, 0);
        // Sampling at pixel centres halves the image onto the odd source pixels: target centre 0.5
        // maps to source 1.0 and centre 1.5 to 3.0, hence Tag(1, 1) and Tag(3, 1).
        down.Canvas().StretchBlt(Rect(0, 0, 2, 2), Tagged(4, 4, pf32bit), Rect(0, 0, 4, 4), SRCCOPY);
        EXPECT_EQ(down.Get(0, 0), down.Comparable(Tag(1, 1)));
        EXPECT_EQ(down.Get(1, 0), down.Comparable(Tag(3, 1)));
        EXPECT_EQ(down.Get(0, 1), down.Comparable(Tag(1, 3)));
        EXPECT_EQ(down.Get(1, 1), down.Comparable(Tag(3, 3)));
    }
}

TEST(CanvasStretch, SourceRectBeyondTheSourceLeavesThoseTargetPixels)
{
    // Source columns -1, 0, 1 stretched over six pixels: -1, -1, 0, 0, 1, 1.
    TBitmap32 target(6, 1);
    target.Clear(0xFF777777);
    // Three source columns starting at -1 over six pixels give two pixels each; column -1 lies
    // outside the source, so pixels 0 and 1 keep the background.
    target.Canvas().StretchBlt(Rect(0, 0, 6, 1), Tagged32(2, 1), Rect(-1, 0, 2, 1), SRCCOPY);
    const TColor32 expected[6] = {0xFF777777, 0xFF777777, Tag(0, 0), Tag(0, 0), Tag(1, 0), Tag(1, 0)};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(target.Pixel(x, 0), expected[x]) << x;
    // Empty rectangles draw nothing.
    target.Canvas().StretchBlt(Rect(6, 0, 0, 1), Tagged32(2, 1), Rect(0, 0, 2, 1), SRCCOPY);
    target.Canvas().StretchBlt(Rect(0, 0, 6, 1), Tagged32(2, 1), Rect(0, 0, 0, 1), SRCCOPY);
    EXPECT_EQ(target.Pixel(0, 0), 0xFF777777u);
}

TEST(CanvasStretch, CopyRectUsesTheCopyMode)
{
    TBitmap32 target = Tagged32(3, 2);
    TBitmap pattern = Tagged(1, 1, pf24bit);
    // CopyRect stretches the 1x1 pattern over the whole target using SRCINVERT, which XORs only
    // RGB and keeps the target alpha. The second call XORs the same colour again and restores
    // every Tag.
    target.Canvas().SetCopyMode(SRCINVERT);
    target.Canvas().CopyRect(Rect(0, 0, 3, 2), pattern, Rect(0, 0, 1, 1));
    EXPECT_EQ(target.Pixel(2, 1), Tag(2, 1) ^ (Tag(0, 0) & 0xFFFFFF));
    target.Canvas().CopyRect(Rect(0, 0, 3, 2), pattern, Rect(0, 0, 1, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(target.Pixel(x, y), Tag(x, y));
}

// ---- masks, brush copy, alpha ----

TEST(CanvasMasked, BlackMaskPixelsDrawTheSource)
{
    TBitmap source = Tagged(2, 2, pf24bit);
    // 0x40 sets bit 6 only: pixel 0 reads 0 (black) and pixel 1 reads 1 (white). So only the
    // diagonal (0, 0) and (1, 1) draws.
    TBitmap mask(2, 2, pf1bit); // black-and-white palette: index 0 black, 1 white
    mask.ScanLine(0)[0] = 0x40; // black, white
    mask.ScanLine(1)[0] = 0x80; // white, black
    for (Kind kind : kAllKinds) {
        Target target(kind, 5, 4, 0xFF808080);
        // The rectangle runs from -1 to 3, four pixels wide, so the 2x2 source doubles and target
        // x maps to source (x + 1) / 2. For example x=0, y=0 gives sx=sy=0 and draws, while x=1,
        // y=0 gives sx=1 on a white mask pixel and keeps grey.
        target.Canvas().DrawMasked(Rect(-1, 0, 3, 4), source, mask);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                int sx = (x + 1) / 2, sy = y / 2;
                bool drawn = x < 3 && sx == sy;
                TColor32 expected = drawn ? (Tag(sx, sy) | 0xFF000000) : 0xFF808080;
                EXPECT_EQ(target.Get(x, y), target.Comparable(expected)) << KindName(kind) << " " << x << "," << y;
            }
    }
    // Where a smaller mask has no pixel the target is kept.
    TBitmap small(1, 1, pf1bit);
    TBitmap32 target(2, 2);
    target.Clear(0xFF808080);
    // The test expects the 1x1 mask pixel to draw at (0, 0), and the three pixels beyond the mask
    // to keep grey.
    target.Canvas().DrawMasked(Rect(0, 0, 2, 2), source, small);
    EXPECT_EQ(target.Pixel(0, 0), Tag(0, 0) | 0xFF000000);
    EXPECT_EQ(target.Pixel(1, 0), 0xFF808080u);
    EXPECT_EQ(target.Pixel(1, 1), 0xFF808080u);
}

TEST(CanvasBrushCopy, ReplacesOneExactColourByTheBrush)
{
    TBitmap source(4, 1, pf24bit);
    // The two 0xFF00FF00 entries equal clLime and take the brush colour; 0xFF00FE00 is one step
    // off in green and stays.
    const TColor32 row[4] = {0xFF0000FF, 0xFF00FF00, 0xFF00FE00, 0xFF00FF00};
    source.WriteRow32(0, row);
    for (Kind kind : kAllKinds) {
        Target target(kind, 4, 1, 0);
        target.Canvas().Brush().Color = SystemColor(COLOR_BTNFACE);
        target.Canvas().BrushCopy(Rect(0, 0, 4, 1), source, Rect(0, 0, 4, 1), clLime);
        const TColor32 face = Color32FromColor(SystemColor(COLOR_BTNFACE));
        const TColor32 expected[4] = {0xFF0000FF, face, 0xFF00FE00, face};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.Get(x, 0), target.Comparable(expected[x])) << KindName(kind) << " " << x;
    }
}

TEST(CanvasAlphaBlend, StraightAlphaPerChannel)
{
    struct Case {
        TColor32 Src, Dst, Expected;
    } cases[] = {
        {0x80C80000, 0xFF640000, 0xFF960000}, // (200*128 + 100*127 + 127) / 255 = 150
        {0x80C80000, 0x00640000, 0x80960000}, // transparent target takes the source alpha
        {0x80C80000, 0x64640000, 0xB2960000}, // 128 + (100*127 + 127) / 255 = 178
        {0x40FF8000, 0xFF0000FF, 0xFF4020BF}, // every channel on its own
        {0x00FFFFFF, 0x12345678, 0x12345678}, // alpha 0 keeps the target
        {0xFFABCDEF, 0x12345678, 0xFFABCDEF}, // alpha 255 replaces it
    };
    // Worked example for 0x40FF8000 over 0xFF0000FF: red (255*64 + 127) / 255 = 64, green (128*64
    // + 127) / 255 = 32, blue (255*191 + 127) / 255 = 191, alpha 64 + 191 = 255.
    for (const Case& c : cases) {
        TBitmap32 source(1, 1);
        source.SetPixel(0, 0, c.Src);
        for (Kind kind : kAllKinds) {
            Target target(kind, 1, 1, c.Dst);
            target.Canvas().AlphaBlend(0, 0, source);
            if (kind == Kind::Bitmap24 && (c.Dst >> 24) != 255)
                continue; // the colour depends on an alpha this target cannot hold
            EXPECT_EQ(target.Get(0, 0), target.Comparable(c.Expected)) << KindName(kind) << std::hex << " " << c.Src;
        }
    }
}

TEST(CanvasAlphaBlend, ClipsAtEveryEdge)
{
    TBitmap32 source = Tagged32(3, 3);
    // With alpha 255 the blend is a plain copy, so covered pixels must equal the tag with its
    // alpha forced to 0xFF.
    source.ResetAlpha(255);
    // Offsets go past each edge, and INT_MAX, INT_MIN covers nothing; the int64 model below avoids
    // overflow in tx - x.
    for (auto [x, y] : {std::pair{-1, -2}, std::pair{2, 3}, std::pair{-3, 0}, std::pair{INT_MAX, INT_MIN}}) {
        TBitmap32 target(4, 4);
        target.Clear(0xFF000000);
        target.Canvas().AlphaBlend(x, y, source);
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx) {
                int64_t sx = int64_t{tx} - x, sy = int64_t{ty} - y;
                bool covered = sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
                EXPECT_EQ(target.Pixel(tx, ty),
                          covered ? (Tag(static_cast<int>(sx), static_cast<int>(sy)) | 0xFF000000) : 0xFF000000u);
            }
    }
}

// ---- fills and pixels on every format ----

TEST(CanvasPixels, PixelAndSetPixelResolveColoursAndIgnoreTheOutside)
{
    for (Kind kind : kAllKinds) {
        Target target(kind, 2, 2, 0xFF000000);
        TCanvas& canvas = target.Canvas();
        // On a 2x2 target, (-1, 0) and (0, 2) lie outside, so those writes must change nothing.
        // Reads outside return clNone, and Pixel returns the resolved RGB of a system colour.
        canvas.SetPixel(1, 0, SystemColor(COLOR_INFOBK));
        canvas.SetPixel(-1, 0, clWhite);
        canvas.SetPixel(0, 2, clWhite);
        EXPECT_EQ(canvas.Pixel(1, 0), ColorToRGB(SystemColor(COLOR_INFOBK)));
        EXPECT_EQ(target.Get(1, 0), target.Comparable(Color32FromColor(SystemColor(COLOR_INFOBK))));
        EXPECT_EQ(canvas.Pixel(0, 0), clBlack);
        EXPECT_EQ(canvas.Pixel(2, 0), clNone);
        EXPECT_EQ(canvas.Pixel(0, -1), clNone);
        canvas.Brush().Color = clNavy;
        // The fill is clipped to row 1, so row 0 keeps black.
        canvas.FillRect(Rect(-10, 1, 10, 10));
        EXPECT_EQ(canvas.Pixel(0, 1), clNavy);
        EXPECT_EQ(canvas.Pixel(1, 1), clNavy);
        EXPECT_EQ(canvas.Pixel(0, 0), clBlack);
    }
}

TEST(CanvasIndexedTargets, OnlyTouchedPixelsChangeTheirIndex)
{
    // Entries 0 and 2 are both black: an untouched pixel of index 2 must keep it.
    TBitmap bitmap(3, 1, pf8bit);
    TPalette palette(4);
    palette[1] = TPaletteEntry{255, 255, 255, 0};
    palette[3] = TPaletteEntry{255, 0, 0, 0};
    bitmap.SetPalette(palette);
    std::fill(bitmap.ScanLine(0), bitmap.ScanLine(0) + 3, 2);
    TCanvas canvas(bitmap);
    canvas.Brush().Color = clRed;
    // Red resolves to index 3. The outer pixels are not touched, so they keep index 2 although
    // index 0 is also black.
    canvas.FillRect(Rect(1, 0, 2, 1));
    const uint8_t* row = bitmap.ScanLine(0);
    EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{2, 3, 2}));
    // A blit of black over index 2 keeps it too, since the colour is unchanged.
    TBitmap32 black(3, 1);
    black.Clear(0xFF000000);
    canvas.BitBlt(0, 0, 3, 1, black, 0, 0, SRCCOPY);
    // Only the middle pixel changes colour, from red to black, and it resolves to index 0; the
    // outer pixels were already black and keep index 2.
    EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{2, 0, 2}));
}

TEST(CanvasIndexedTargets, SubBytePixelsArePackedMostSignificantFirst)
{
    TBitmap mono(10, 2, pf1bit);
    TCanvas monoCanvas(mono);
    monoCanvas.Brush().Color = clWhite;
    monoCanvas.FillRect(Rect(0, 0, 10, 2));
    monoCanvas.Brush().Color = clBlack;
    // The rectangle is clipped to rows 0 and 1. Row 1 turns black from x=1 to 8, leaving white
    // only at pixel 0 (bit 7 of byte 0, 0x80) and pixel 9 (bit 6 of byte 1, 0x40).
    monoCanvas.FillRect(Rect(1, 1, 9, 5));
    EXPECT_EQ(mono.ScanLine(0)[0], 0xFF);
    EXPECT_EQ(mono.ScanLine(0)[1], 0xC0);
    EXPECT_EQ(mono.ScanLine(1)[0], 0x80);
    EXPECT_EQ(mono.ScanLine(1)[1], 0x40);

    TBitmap vga(3, 1, pf4bit); // the 16 VGA colours, pure red at index 9
    TCanvas vgaCanvas(vga);
    vgaCanvas.SetPixel(1, 0, clRed);
    vgaCanvas.SetPixel(2, 0, clWhite);
    // Pixel 0 is in the high nibble and pixel 1 in the low one, so red at pixel 1 gives 0x09;
    // white at pixel 2 sets the high nibble of byte 1, giving 0xF0.
    EXPECT_EQ(vga.ScanLine(0)[0], 0x09);
    EXPECT_EQ(vga.ScanLine(0)[1], 0xF0);
    EXPECT_EQ(vgaCanvas.Pixel(1, 0), clRed);
}

TEST(CanvasDirectTargets, SixteenBitPixelsOutsideTheFillStayExact)
{
    TBitmap bitmap(3, 1, pf16bit);
    const uint8_t raw[6] = {0x21, 0x84, 0xFF, 0x7B, 0x5A, 0xA5};
    std::copy(raw, raw + 6, bitmap.ScanLine(0));
    TCanvas canvas(bitmap);
    canvas.Brush().Color = clWhite;
    canvas.FillRect(Rect(1, 0, 2, 1));
    const uint8_t* row = bitmap.ScanLine(0);
    // Two bytes per pixel: only bytes 2 and 3, the filled pixel, change, while the neighbouring
    // bytes are left as they were.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{0x21, 0x84, 0xFF, 0xFF, 0x5A, 0xA5}));
}

// ---- drawing graphics ----

class TRecordingGraphic : public TGraphic {
public:
    // Reports a 3x2 size and records the canvas and rectangle it is drawn with; these fields are
    // mutable because Draw is const.
    int Width() const override { return 3; }
    int Height() const override { return 2; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas& canvas, const TRect& rect) const override
    {
        Canvas = &canvas;
        LastRect = rect;
    }
    mutable TCanvas* Canvas = nullptr;
    mutable TRect LastRect;
};

TEST(CanvasDraw, GraphicsDrawThemselvesIntoTheRectangle)
{
    TBitmap32 target(4, 4);
    TRecordingGraphic graphic;
    target.Canvas().Draw(-1, 2, graphic);
    EXPECT_EQ(graphic.Canvas, &target.Canvas());
    // Draw at (-1, 2) passes the graphic's own 3x2 size unclipped, and StretchDraw passes its
    // rectangle as given, even past the target.
    EXPECT_EQ(graphic.LastRect, Rect(-1, 2, 2, 4));
    target.Canvas().StretchDraw(Rect(0, 0, 40, 1), graphic);
    EXPECT_EQ(graphic.LastRect, Rect(0, 0, 40, 1));

    TBitmap picture = Tagged(2, 1, pf24bit);
    target.Clear(0);
    // A 2x1 picture over four pixels doubles each column: pixel 1 shows source 0 and pixel 2 shows
    // source 1, while row 1 lies outside and stays 0.
    target.Canvas().StretchDraw(Rect(0, 0, 4, 1), picture);
    EXPECT_EQ(target.Pixel(1, 0), Tag(0, 0) | 0xFF000000);
    EXPECT_EQ(target.Pixel(2, 0), Tag(1, 0) | 0xFF000000);
    EXPECT_EQ(target.Pixel(0, 1), 0u);
}

} // namespace
