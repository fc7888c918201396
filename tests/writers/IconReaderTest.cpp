// The icon reader: every depth and the PNG coding as icotool and ImageMagick
// write them, the choice of image, and files it must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Exceptions.h"
#include "IconReader.h"
#include "IconTestSupport.h"
#include "Prerequisites.h"
#include "Stream.h"

using namespace icontest;
using namespace testsupport;

namespace {

// Wraps built-in-memory icon bytes in a memory stream so a test can read them without a file;
// anything ReadFromStream throws reaches the caller's EXPECT_THROW unchanged.
void ReadBytesInto(TInternalIcon& icon, const Bytes& file)
{
    TMemoryStream stream(file);
    icon.ReadFromStream(stream);
}

// Our image against an independent decoder's RGBA: the same transparency
// (alpha below 128 is transparent) and, where opaque, the same colour.
// With exactAlpha the alpha values must match as well.
void ExpectSamePixels(const TBitmap& ours, const RasterImage& theirs, bool exactAlpha)
{
    // These are ASSERTs in a void helper, so a size mismatch returns from this helper alone and no
    // pixels are compared.
    ASSERT_EQ(ours.Width(), theirs.Width);
    ASSERT_EQ(ours.Height(), theirs.Height);
    // One row buffer, sized to the width, is reused for every row ReadRow32 fills.
    std::vector<TColor32> row(static_cast<size_t>(ours.Width()));
    int mismatches = 0;
    for (int y = 0; y < ours.Height(); ++y) {
        ours.ReadRow32(y, row.data());
        for (int x = 0; x < ours.Width(); ++x) {
            const TColor32 c = row[static_cast<size_t>(x)];
            const int alpha = theirs.At(x, y, 3);
            // Transparency is compared by the 128 threshold on both sides, so ours 200 against
            // theirs 255 passes without exactAlpha, while ours 127 against theirs 128 fails.
            bool same = (AlphaComponent(c) >= 128) == (alpha >= 128);
            if (exactAlpha)
                same = same && AlphaComponent(c) == alpha;
            // Colour is compared only where both alphas are above zero, so a pixel that either
            // side leaves fully transparent may differ in red, green and blue.
            if (alpha > 0 && AlphaComponent(c) > 0)
                same = same && RedComponent(c) == theirs.At(x, y, 0) && GreenComponent(c) == theirs.At(x, y, 1) &&
                       BlueComponent(c) == theirs.At(x, y, 2);
            // Only the first three mismatches are printed; every one is still counted for the
            // final check.
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): ours " << std::hex << c << ", theirs "
                              << int(theirs.At(x, y, 0)) << " " << int(theirs.At(x, y, 1)) << " "
                              << int(theirs.At(x, y, 2)) << " " << std::dec << alpha;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A picture of `colors` distinct colours (a grey ramp for two, so that a
// 1-bit icon holds black and white) with a transparent diagonal band and,
// when partial, a column of half-transparent pixels.
Bytes TestPicture(int width, int height, int colors, bool partial)
{
    // Samples go row by row, top row first, four bytes per pixel, the order
    // WritePngWithImageMagick expects.
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // k cycles through `colors` values along the rows; for instance x = 2, y = 1 with 15
            // colours gives (14 + 3) % 15 = 2.
            const int k = (x * 7 + y * 3) % colors;
            // With two colours the level is 0 or 255; otherwise k = 2 gives (2 * 37) % 256 = 74.
            const auto level = static_cast<uint8_t>(colors == 2 ? k * 255 : (k * 37) % 256);
            // Every pixel with x + y a multiple of 5 is transparent, starting with (0, 0).
            uint8_t alpha = (x + y) % 5 == 0 ? 0 : 255;
            // Column 1 overrides the band: alpha 40 at y = 0 rises by 10 a row and first reaches
            // 128 or more at y = 9 (130); on taller pictures the cast wraps, so y = 22 gives 260,
            // stored as 4.
            if (partial && x == 1)
                alpha = static_cast<uint8_t>(40 + y * 10);
            // All three channels depend on k alone, so the picture holds at most `colors` distinct
            // colours; with two they are pure black and pure white.
            rgba.insert(rgba.end(), {level, static_cast<uint8_t>(colors == 2 ? level : 255 - level),
                                     static_cast<uint8_t>(colors == 2 ? level : (k * 11) % 256), alpha});
        }
    return rgba;
}

} // namespace

TEST(IconReader, ReadsEveryDepthIcotoolWrites)
{
    if (!HaveIconTools())
        RASTIVA_SKIP_MISSING() << "icotool or ImageMagick missing";
    TempDir dir;
    struct Case {
        int Bits;
        int Colors;
        int ColorCount;
    };
    // Each case gives the depth passed to icotool, the colours TestPicture draws (15 and 200 fit
    // the 16- and 256-entry palettes) and the ColorCount the reader should report, 0 at 24 and 32
    // bits.
    for (const Case c : {Case{1, 2, 2}, Case{4, 15, 16}, Case{8, 200, 256}, Case{24, 300, 0}, Case{32, 300, 0}}) {
        SCOPED_TRACE(c.Bits);
        // 19 x 13: rows padded in every depth, and an odd height.
        const bool partial = c.Bits == 32;
        const std::string png = dir.File("p" + std::to_string(c.Bits) + ".png");
        const std::string ico = dir.File("p" + std::to_string(c.Bits) + ".ico");
        ASSERT_TRUE(WritePngWithImageMagick(png, 19, 13, TestPicture(19, 13, c.Colors, partial)));
        // icotool builds the icon from the PNG at the given depth; a non-zero exit stops this
        // case.
        ASSERT_EQ(testsupport::Run("icotool -c -b " + std::to_string(c.Bits) + " -o " + Quote(ico) + " " + Quote(png)), 0);

        TInternalIcon icon;
        icon.ReadFromFile(ico);
        ASSERT_EQ(icon.ImageCount(), 1);
        const TIconImageRef image = icon.ImageAt(0);
        ASSERT_NE(image.Bitmap, nullptr);
        EXPECT_EQ(image.ColorCount, c.ColorCount);
        EXPECT_EQ(image.HasAlpha, partial);
        // The reference is ImageMagick's decoding of the icon itself, not of the source PNG.
        ExpectSamePixels(*image.Bitmap, DecodeIconImage(ico), partial);
        // An index past the last image yields a null Bitmap rather than an exception.
        EXPECT_EQ(icon.ImageAt(1).Bitmap, nullptr);
    }
}

TEST(IconReader, ReadsPngCodedImagesOfSize256)
{
    if (!HaveIconTools())
        RASTIVA_SKIP_MISSING() << "icotool or ImageMagick missing";
    TempDir dir;
    const std::string small = dir.File("small.png"), large = dir.File("large.png"), ico = dir.File("two.ico");
    ASSERT_TRUE(WritePngWithImageMagick(small, 16, 16, TestPicture(16, 16, 15, false)));
    ASSERT_TRUE(WritePngWithImageMagick(large, 256, 256, TestPicture(256, 256, 300, true)));
    // -b 4 applies to the small PNG; -r stores the 256 x 256 one as raw PNG data, so the second
    // entry is PNG coded.
    ASSERT_EQ(testsupport::Run("icotool -c -o " + Quote(ico) + " -b 4 " + Quote(small) + " -r " + Quote(large)), 0);

    TInternalIcon icon;
    icon.ReadFromFile(ico);
    ASSERT_EQ(icon.ImageCount(), 2);
    EXPECT_EQ(icon.Entries()[1].Width, 0); // stands for 256
    // The 256-wide true-colour image is chosen over the 16-wide 4-bit one.
    EXPECT_EQ(icon.BestIndex(), 1);
    const TIconImageRef image = icon.ImageAt(1);
    ASSERT_NE(image.Bitmap, nullptr);
    EXPECT_TRUE(image.HasAlpha);
    EXPECT_EQ(image.ColorCount, 0);
    // Compared with exact alpha against the source PNG, so the PNG-coded entry must keep the
    // half-transparent column's values.
    ExpectSamePixels(*image.Bitmap, DecodeWithImageMagick(large), true);
}

TEST(IconReader, ChoosesTheWidestImageByTheColourRule)
{
    // Builds an entry whose directory width and height bytes equal the side; the cast to uint8_t
    // would turn 256 into 0.
    auto dib = [](int side, int bits) { return EntryPlan{MakeDib({side, side, bits}), static_cast<uint8_t>(side),
                                                          static_cast<uint8_t>(side)}; };
    struct Case {
        const char* Name;
        std::vector<EntryPlan> Entries;
        int Best;
    };
    // The expected picks show that the choice is not simply the widest: in the fifth case 32 wide
    // wins over the 48 wide before it at the same depth, and in the third a wider 4-bit entry
    // loses to an 8-bit one.
    const std::vector<Case> cases = {
        {"16 at 4 bits, 32 at 8 bits", {dib(16, 4), dib(32, 8)}, 1},
        {"32 at 8 bits, 16 at 4 bits", {dib(32, 8), dib(16, 4)}, 0},
        {"fewer colours than the entry before", {dib(16, 8), dib(32, 4)}, 0},
        {"true colour", {dib(16, 8), dib(32, 24)}, 1},
        {"the last that qualifies", {dib(16, 4), dib(48, 32), dib(32, 32)}, 2},
        {"a width byte of 0 is 256", {dib(48, 32), EntryPlan{MakeDib({4, 4, 32}), 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TInternalIcon icon;
        ReadBytesInto(icon, MakeIcon(c.Entries));
        EXPECT_EQ(icon.ImageCount(), static_cast<int>(c.Entries.size()));
        EXPECT_EQ(icon.BestIndex(), c.Best);
    }
}

TEST(IconReader, DecodesSixteenBitImagesAndMissingMasksAsOpaque)
{
    // 2 x 1 at 16 bits (5-5-5): pure red and a mid blue; no mask stored.
    Bytes dib = MakeDib({2, 1, 16, 40, 0, false});
    // Little-endian 0x7C00 sets bits 10 to 14, the red field of 5-5-5.
    dib[40] = 0x00, dib[41] = 0x7C; // red 31
    // 0x0010 sets only the low five bits, the blue field.
    dib[42] = 0x10, dib[43] = 0x00; // blue 16
    TInternalIcon icon;
    ReadBytesInto(icon, MakeIcon({{dib, 2, 1}}));
    const TBitmap& image = *icon.ImageAt(0).Bitmap;
    std::vector<TColor32> row(2);
    image.ReadRow32(0, row.data());
    // With no mask stored, both pixels come back with alpha 255; red 31 expands to 255.
    EXPECT_EQ(row[0], Color32(255, 0, 0, 255));
    EXPECT_EQ(row[1], Color32(0, 0, Expand5(16), 255));
}

TEST(IconReader, RefusesDamagedFiles)
{
    const Bytes good = MakeDib({4, 4, 8});
    struct Case {
        const char* Name;
        Bytes File;
        bool ReadError; // EReadError rather than EInvalidGraphic
    };
    Bytes truncatedDirectory = MakeIcon({{good, 4, 4}});
    // A directory of three entries needs 6 + 48 bytes, but only 42 remain, so reading the
    // directory runs out of data.
    truncatedDirectory[4] = 3; // three entries, room for one and a bit
    truncatedDirectory.resize(6 + 16 + 20);
    Bytes notAnIcon = MakeIcon({{good, 4, 4}});
    // Bytes 2 and 3 hold the type field, which MakeIcon writes as 1.
    notAnIcon[2] = 7;
    Bytes huge = MakeDib({2, 2, 1});
    // These writes set high bytes of the header's width and height fields and keep the low bytes,
    // so the declared pixel area far exceeds what is stored.
    huge[6] = 0x10;  // width 1 << 20
    huge[9] = 0x20;  // stored height 1 << 13
    Bytes shortPixels = MakeDib({4, 4, 24, 40, 0, false});
    // The 4 x 4 24-bit image has 48 pixel bytes and no mask; cutting one leaves the last row
    // short.
    shortPixels.resize(shortPixels.size() - 1);
    // Running out of bytes while reading the directory gives EReadError; each other fault is
    // expected as EInvalidGraphic. An offset shift of -20 lands inside the 22-byte directory, and
    // a size shift of 1 claims one byte more than the file holds.
    const std::vector<Case> cases = {
        {"shorter than the directory header", {0, 0, 1, 0}, true},
        {"a directory past the end", truncatedDirectory, true},
        {"no icon type", notAnIcon, false},
        {"an offset past the end", MakeIcon({{good, 4, 4, 1 << 20, 0}}), false},
        {"an offset inside the directory", MakeIcon({{good, 4, 4, -20, 0}}), false},
        {"a size past the end", MakeIcon({{good, 4, 4, 0, 1}}), false},
        {"a 12-byte header", MakeIcon({{MakeDib({4, 4, 8, 12}), 4, 4}}), false},
        {"2 bits per pixel", MakeIcon({{MakeDib({4, 4, 2}), 4, 4}}), false},
        {"run-length coded", MakeIcon({{MakeDib({4, 4, 8, 40, 1}), 4, 4}}), false},
        {"a huge declared size", MakeIcon({{huge, 0, 0}}), false},
        {"colour pixels cut short", MakeIcon({{shortPixels, 4, 4}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TInternalIcon icon;
        if (c.ReadError)
            EXPECT_THROW(ReadBytesInto(icon, c.File), EReadError);
        else
            EXPECT_THROW(ReadBytesInto(icon, c.File), EInvalidGraphic);
    }
}

TEST(IconReader, DecodesAtMost101Images)
{
    std::vector<EntryPlan> entries(103, EntryPlan{MakeDib({2, 2, 1}), 2, 2});
    entries.back().OffsetShift = 1 << 24; // beyond the images read, so never looked at
    TInternalIcon icon;
    ReadBytesInto(icon, MakeIcon(entries));
    // The header keeps the directory's own count even though fewer images are decoded.
    EXPECT_EQ(icon.Header().Count, 103);
    // Index 100 loaded and 101 empty show kMaxImages is 101; the 103rd entry's bad offset is never
    // reached, so no exception is thrown.
    EXPECT_EQ(icon.ImageCount(), TInternalIcon::kMaxImages);
    EXPECT_NE(icon.ImageAt(100).Bitmap, nullptr);
    EXPECT_EQ(icon.ImageAt(101).Bitmap, nullptr);
    // A new read drops the images of the last.
    ReadBytesInto(icon, MakeIcon({{MakeDib({3, 3, 8}), 3, 3}}));
    EXPECT_EQ(icon.ImageCount(), 1);
}

TEST(IconReader, ReadsTheReferenceIconsLikeImageMagick)
{
    const std::string root = TestDataDir();
    // Skipped when there is no test-data directory or it lacks an ico folder.
    if (root.empty() || !std::filesystem::is_directory(root + "/ico"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    int compared = 0;
    for (const char* folder : {"/ico/generated", "/ico/pillow", "/ico/image-rs/images/images"}) {
        for (const auto& file : std::filesystem::directory_iterator(root + folder)) {
            // A 124-byte header with an embedded colour profile: ImageMagick
            // shows other colours than the stored ones, and icotool refuses it.
            if (file.path().extension() != ".ico" || file.path().filename() == "bmp_v5_with_icc.ico")
                continue;
            SCOPED_TRACE(file.path().string());
            TInternalIcon icon;
            icon.ReadFromFile(file.path().string());
            for (int i = 0; i < icon.ImageCount(); ++i) {
                // DecodeIconImage returns empty samples when ImageMagick fails or returns a size
                // other than width x height x 4.
                const RasterImage theirs = DecodeIconImage(file.path().string(), i);
                if (theirs.Samples.empty())
                    continue; // ImageMagick cannot read this one
                // Our HasAlpha picks the comparison: images with alpha must match ImageMagick's
                // alpha exactly, the rest only on the 128 threshold.
                ExpectSamePixels(*icon.ImageAt(i).Bitmap, theirs, icon.ImageAt(i).HasAlpha);
                ++compared;
            }
        }
    }
    // Guards against a corpus where nearly every image was skipped: more than ten comparisons must
    // have run.
    EXPECT_GT(compared, 10);
}
