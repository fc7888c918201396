// TWBMPImage: the header integers, files that netpbm and ImageMagick decode
// to the black-and-white threshold of the picture, files they wrote read
// back bit for bit, and damaged files turned away with clear errors.

#include <gtest/gtest.h>

#include <climits>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "WbmpCodec.h"
#include "WbmpTestSupport.h"

using namespace testsupport;
using namespace wbmptest;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes the image into a memory stream and returns the whole file, so tests can compare it byte
// for byte; an image with nothing assigned yields no bytes.
Bytes Save(TWBMPImage& image)
{
    TMemoryStream out;
    image.SaveToStream(out);
    return out.TakeBytes();
}

// Decodes a copy of the bytes into the image. Any exception from the decoder reaches the caller,
// which DamagedFilesFailClearly relies on.
void Load(TWBMPImage& image, const Bytes& file)
{
    TMemoryStream in(file);
    image.LoadFromStream(in);
}

// Masks off the top byte so only red, green and blue count; a pixel is white only when all three
// are 255.
bool PictureWhiteAt(const TWBMPImage& image, int x, int y)
{
    return (image.Picture().GetPixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
}

} // namespace

// Each byte carries seven bits, most significant group first, with 0x80 set on every byte but the
// last. For example, 200 = 1 * 128 + 72 gives 0x81 then 0x48, and INT_MAX needs five groups: 3
// bits (0x87), then three full groups (0xFF), then 0x7F.
TEST(WbmpCodec, HeaderIntegersUseSevenBitGroups)
{
    struct Case {
        uint32_t Value;
        Bytes Encoded;
    };
    const Case cases[] = {
        {0, {0x00}},          {1, {0x01}},
        {127, {0x7F}},        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},  {16384, {0x81, 0x80, 0x00}},
        {INT_MAX, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        Bytes out;
        AppendWbmpInteger(out, c.Value);
        EXPECT_EQ(out, c.Encoded);
        TBinaryCursor cursor(c.Encoded);
        EXPECT_EQ(ReadWbmpInteger(cursor), c.Value);
        // Checks that the reader stops exactly after the last group and does not consume any
        // further bytes.
        EXPECT_TRUE(cursor.AtEnd());
    }
    // Redundant leading groups are still the same number.
    const Bytes padded = {0x80, 0x80, 0x81, 0x48};
    // Two leading 0x80 groups add zero bits, so the value is still 1 * 128 + 0x48 = 200.
    TBinaryCursor cursor(padded);
    EXPECT_EQ(ReadWbmpInteger(cursor), 200u);
}

TEST(WbmpCodec, WritesTheHeaderAndWholeByteRows)
{
    TWBMPImage one;
    one.Assign(ThresholdPicture(1, 1)); // grey 124: black
    // The file is two zero bytes, width and height as header integers, then the pixel in the top
    // bit of one row byte. Black is 0x00 and white is 0x80.
    EXPECT_EQ(Save(one), (Bytes{0, 0, 1, 1, 0x00}));
    TBitmap32 white(1, 1);
    white.Clear(Color32(255, 255, 255));
    one.Assign(white);
    EXPECT_EQ(Save(one), (Bytes{0, 0, 1, 1, 0x80}));

    struct Case {
        int Width;
        size_t HeaderBytes;
        size_t RowBytes;
    };
    // Rows are padded to whole bytes. Width 9 needs 2 bytes per row; width 200 needs (200 + 7) / 8
    // = 25 bytes and a two-byte width (0x81 0x48), so the header is 5 bytes.
    for (const Case c : {Case{8, 4, 1}, Case{9, 4, 2}, Case{200, 5, 25}}) {
        SCOPED_TRACE(c.Width);
        TWBMPImage image;
        image.Assign(ThresholdPicture(c.Width, 3));
        const Bytes file = Save(image);
        EXPECT_EQ(file.size(), c.HeaderBytes + 3 * c.RowBytes);
    }

    // Nothing assigned: nothing written.
    TWBMPImage never;
    EXPECT_TRUE(never.Empty());
    EXPECT_TRUE(Save(never).empty());
}

TEST(WbmpCodec, IndependentDecodersSeeTheThreshold)
{
    if (!HaveNetpbm())
        RASTIVA_SKIP_MISSING() << "netpbm's wbmptopbm and pamdepth are not installed";
    TempDir dir;
    // The widths cover one pixel, a short last byte, an exact byte, one bit past a byte and
    // several bytes with a partial tail.
    for (const int width : {1, 7, 8, 9, 61}) {
        SCOPED_TRACE(width);
        const TBitmap32 picture = ThresholdPicture(width, 5);
        TWBMPImage image;
        image.Assign(picture);
        const std::string path = dir.File(std::to_string(width) + "-wide.wbmp");
        image.SaveToFile(path);
        // netpbm is required for this test, while ImageMagick is checked only when it is
        // installed.
        ExpectThresholdOf(picture, DecodeWithNetpbm(path));
        if (HaveTool(ImageMagick()))
            ExpectThresholdOf(picture, DecodeWithImageMagick(path));
    }
}

TEST(WbmpCodec, AnyBitmapFormatGoesThroughTheSameThreshold)
{
    const TBitmap32 picture = ThresholdPicture(13, 4);
    TBitmap source;
    // Assigning an empty WBMP image must leave the bitmap empty rather than giving it a size.
    source.Assign(TWBMPImage()); // an empty picture makes an empty bitmap
    EXPECT_TRUE(source.Empty());
    // A 24-bit source goes through the row-colour path rather than a bit copy.
    source = TBitmap(13, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        source.WriteRow32(y, picture.ScanLine(y));
    // A 1-bit bitmap whose palette has white first: its bits are the
    // opposite of the file's.
    TBitmap inverted(13, 4, pf1bit);
    // Palette index 0 is white and index 1 is black, so bits are set for the black pixels. A
    // correct result proves the palette is used, not the raw bits.
    inverted.SetPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x)
            if (!ExpectWhite(picture.Pixel(x, y)))
                inverted.ScanLine(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));

    TWBMPImage fromBitmap;
    fromBitmap.Assign(source);
    TWBMPImage fromInverted;
    fromInverted.Assign(inverted);
    TWBMPImage copy;
    // Copying between two WBMP images must keep the same threshold result.
    copy.Assign(fromBitmap);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(PictureWhiteAt(fromBitmap, x, y), ExpectWhite(picture.Pixel(x, y)));
            ASSERT_EQ(PictureWhiteAt(copy, x, y), ExpectWhite(picture.Pixel(x, y)));
            ASSERT_EQ(PictureWhiteAt(fromInverted, x, y), ExpectWhite(picture.Pixel(x, y)));
        }
    TBitmap back;
    back.Assign(copy);
    // Converting back to a bitmap gives 1 bit per pixel. The picture's dimensions can only come
    // from assigned content, so setting them directly throws.
    EXPECT_EQ(back.PixelFormat(), pf1bit);
    EXPECT_EQ(back.Width(), 13);
    EXPECT_THROW(copy.SetWidth(3), EInvalidGraphicOperation);
    EXPECT_THROW(copy.SetHeight(3), EInvalidGraphicOperation);
}

TEST(WbmpCodec, ReadsWhatNetpbmAndImageMagickWrite)
{
    if (!HaveNetpbm() || !HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "netpbm or ImageMagick is not installed";
    TempDir dir;
    const std::string pbm = dir.File("source.pbm");
    // A fixed seed makes the plasma picture the same on every run, and the 50% threshold makes it
    // pure black and white.
    ASSERT_EQ(RunCommand(ImageMagick() + " -seed 5 -size 45x17 plasma:fractal -colorspace Gray -threshold 50% " +
                         Quote(pbm) + " 2>/dev/null"),
              0);
    // pamdepth widens the 1-bit PBM to 8-bit grey, so the reference reads as 0 or 255.
    ASSERT_EQ(RunCommand("pamdepth 255 " + Quote(pbm) + " >" + Quote(dir.File("source.pgm")) + " 2>/dev/null"), 0);
    const RasterImage want = ReadPnmFile(dir.File("source.pgm"));
    ASSERT_EQ(RunCommand("pbmtowbmp " + Quote(pbm) + " >" + Quote(dir.File("netpbm.wbmp")) + " 2>/dev/null"), 0);
    // The WBMP: prefix makes ImageMagick write that format whatever the file name says.
    ASSERT_EQ(RunCommand(ImageMagick() + " " + Quote(pbm) + " " + Quote("WBMP:" + dir.File("im.wbmp"))), 0);
    for (const char* name : {"netpbm.wbmp", "im.wbmp"}) {
        SCOPED_TRACE(name);
        TWBMPImage image;
        image.LoadFromFile(dir.File(name));
        ASSERT_EQ(image.Width(), 45);
        ASSERT_EQ(image.Height(), 17);
        int whites = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 45; ++x) {
                ASSERT_EQ(PictureWhiteAt(image, x, y), want.At(x, y, 0) == 255) << x << "," << y;
                whites += want.At(x, y, 0) == 255;
            }
        // Both colours must appear, or a decoder that outputs a single colour could pass.
        EXPECT_GT(whites, 0);
        EXPECT_LT(whites, 45 * 17);
        // And written again, byte for byte what the tool wrote.
        EXPECT_EQ(Save(image), ReadBytes(dir.File(name)));
    }
}

TEST(WbmpCodec, DamagedFilesFailClearly)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    // Truncated streams fail while reading. "a row short" has width 9 and height 2, which needs 4
    // row bytes but gets 3. 0x88 begins a value of 8 << 28 = 2^31, past 31 bits. 0x84 0x80 0x80
    // 0x00 is 4 << 21 = 8388608 on each side.
    const Case cases[] = {
        {"empty", {}, "Stream read error"},
        {"ends inside the width", {0, 0, 0x81}, "Stream read error"},
        {"no height", {0, 0, 8}, "Stream read error"},
        {"a row short", {0, 0, 9, 2, 0xFF, 0x80, 0xFF}, "Stream read error"},
        {"zero width", {0, 0, 0, 4}, "Invalid image size (0 x 4)"},
        {"zero height", {0, 0, 4, 0}, "Invalid image size (4 x 0)"},
        {"six-byte number", {0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1, 0}, "longer than 5 bytes"},
        {"beyond 31 bits", {0, 0, 0x88, 0x80, 0x80, 0x80, 0x00, 1, 0}, "too large"},
        {"beyond the pixel limit", {0, 0, 0x84, 0x80, 0x80, 0x00, 0x84, 0x80, 0x80, 0x00}, "Image too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWBMPImage image;
        // Every failure must surface as an Exception whose message contains the expected text;
        // loading without an error is itself a failure.
        try {
            Load(image, c.File);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
    }
    // Bytes after the last row are ignored.
    TWBMPImage image;
    // Width 3, height 1: 0xA0 is 1010 0000, so the pixels are white, black, white. The two extra
    // bytes after the row are never read.
    Load(image, {0, 0, 3, 1, 0xA0, 0x12, 0x34});
    EXPECT_TRUE(PictureWhiteAt(image, 0, 0));
    EXPECT_FALSE(PictureWhiteAt(image, 1, 0));
    EXPECT_TRUE(PictureWhiteAt(image, 2, 0));
}
