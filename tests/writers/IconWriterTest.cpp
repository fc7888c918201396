// The icon writer: the file's layout, and the mask and colours icotool reads
// back for each kind of transparent colour.

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Exceptions.h"
#include "IconTestSupport.h"
#include "IconWriter.h"
#include "Prerequisites.h"

using namespace icontest;
using namespace testsupport;

namespace {

constexpr TColor32 kBlack = Color32(0, 0, 0);
constexpr TColor32 kWhite = Color32(255, 255, 255);
constexpr TColor32 kStandIn = Color32(250, 249, 248);
constexpr TColor32 kRed = Color32(255, 0, 0);
constexpr TColor32 kTeal = Color32(0, 102, 204); // on the colour cube, so mapped exactly

// A picture filled with key (so the bottom-left pixel is key) holding, on
// row 5, black, the stand-in colour, teal, white and red.
TBitmap Picture(TColor32 key)
{
    TBitmap picture(kIconWidth, kIconHeight, pf24bit);
    std::vector<TColor32> row(kIconWidth);
    for (int y = 0; y < kIconHeight; ++y) {
        std::fill(row.begin(), row.end(), key);
        if (y == 5) {
            const TColor32 cells[] = {kBlack, kStandIn, kTeal, kWhite, kRed};
            for (int i = 0; i < 5; ++i)
                row[static_cast<size_t>(10 + i)] = cells[i];
        }
        picture.WriteRow32(y, row.data());
    }
    return picture;
}

uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

} // namespace

TEST(IconWriter, LaysTheFileOut)
{
    TempDir dir;
    const std::string path = dir.File("a.ico");
    TIconWriter().SaveBitmapAsIcon(Picture(kWhite), path);
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 2238u);
    const Bytes directory(file.begin(), file.begin() + 22);
    EXPECT_EQ(directory, (Bytes{0, 0, 1, 0, 1, 0, 32, 32, 8, 0, 0, 0, 0, 0, 0xA8, 0x08, 0, 0, 22, 0, 0, 0}));
    EXPECT_EQ(U32(file, 22), 40u);
    EXPECT_EQ(U32(file, 26), 32u);
    EXPECT_EQ(U32(file, 30), 64u); // colour image and mask
    EXPECT_EQ(file[36], 8);
    EXPECT_EQ(U32(file, 38), 0u);    // uncompressed
    EXPECT_EQ(U32(file, 42), 1024u); // colour pixels
    // Transparent pixels are black in the colour image: the bottom-left one
    // is the first pixel stored.
    const uint8_t* entry = &file[62 + 4 * file[1086]];
    EXPECT_EQ(entry[0] | entry[1] | entry[2], 0);
    // The mask: 1 everywhere but on row 5's cells other than white (stored
    // row 26, columns 10, 11, 12 and 14).
    for (int storedRow = 0; storedRow < 32; ++storedRow) {
        const uint32_t bits = U32(file, 2110 + 4 * static_cast<size_t>(storedRow));
        EXPECT_EQ(bits, storedRow == 26 ? 0xFFFFC5FFu : 0xFFFFFFFFu) << storedRow; // bytes FF C5 FF FF
    }
}

TEST(IconWriter, IcotoolReadsTheMaskAndColoursOfEachTransparentColour)
{
    if (!HaveIconTools())
        RASTIVA_SKIP_MISSING() << "icotool or ImageMagick missing";
    TempDir dir;
    struct Case {
        const char* Name;
        TColor32 Key;
    };
    for (const Case c : {Case{"white", kWhite}, Case{"black", kBlack}, Case{"the stand-in", kStandIn},
                         Case{"red", kRed}}) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("k.ico");
        const TBitmap picture = Picture(c.Key);
        TIconWriter().SaveBitmapAsIcon(picture, path);
        ASSERT_EQ(RunOutput("icotool -l " + Quote(path)),
                  "--icon --index=1 --width=32 --height=32 --bit-depth=8 --palette-size=256\n");
        const RasterImage back = ExtractWithIcotool(path);
        ASSERT_EQ(back.Width, 32);
        ASSERT_EQ(back.Height, 32);
        // Black joins the transparent colour when the key is black or the
        // stand-in; the stand-in colour itself comes out black.
        const bool blackIsKey = c.Key == kBlack || c.Key == kStandIn;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const TColor32 p = Color32FromColor(picture.GetPixel(x, y));
                const bool transparent = p == c.Key || (blackIsKey && p == kBlack);
                ASSERT_EQ(back.At(x, y, 3), transparent ? 0 : 255) << x << ", " << y;
                if (!transparent) {
                    const TColor32 want = p == kStandIn ? kBlack : p;
                    ASSERT_EQ(back.At(x, y, 0), RedComponent(want)) << x << ", " << y;
                    ASSERT_EQ(back.At(x, y, 1), GreenComponent(want));
                    ASSERT_EQ(back.At(x, y, 2), BlueComponent(want));
                }
            }
    }
}

TEST(IconWriter, AFailedWriteLeavesNoFile)
{
    TempDir dir;
    const std::string path = dir.File("missing/a.ico");
    EXPECT_THROW(TIconWriter().SaveBitmapAsIcon(Picture(kWhite), path), Exception);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}
