// Sources with a camera orientation tag are turned upright on load: the
// eight codes on JPEG and TIFF files with four coloured quarters, tagged by
// exiftool and libtiff's tiffset, then read by the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Prerequisites.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr TColor32 Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Yellow = 0xFFFFFF00;

// The stored picture: 32 x 16, red top left, green top right, blue bottom
// left, yellow bottom right, in 16 x 8 blocks that JPEG keeps clean.
const char* const kQuarters = "-size 32x16 xc:black -fill red -draw 'rectangle 0,0 15,7' -fill lime -draw "
                              "'rectangle 16,0 31,7' -fill blue -draw 'rectangle 0,8 15,15' -fill yellow -draw "
                              "'rectangle 16,8 31,15'";

// What a viewer shows for each code: size and the colours of its quarters
// (top left, top right, bottom left, bottom right).
struct Upright {
    int Orientation;
    int Width, Height;
    std::array<TColor32, 4> Quarters;
};
const Upright kUpright[] = {
    {1, 32, 16, {Red, Green, Blue, Yellow}},  {2, 32, 16, {Green, Red, Yellow, Blue}},
    {3, 32, 16, {Yellow, Blue, Green, Red}},  {4, 32, 16, {Blue, Yellow, Red, Green}},
    {5, 16, 32, {Red, Blue, Green, Yellow}},  {6, 16, 32, {Blue, Red, Yellow, Green}},
    {7, 16, 32, {Yellow, Green, Blue, Red}},  {8, 16, 32, {Green, Yellow, Red, Blue}},
};

int Distance(TColor32 a, TColor32 b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Checks size and the centre of each quarter.
void ExpectPicture(const TBitmap32& bitmap, int width, int height, const std::array<TColor32, 4>& quarters,
                   int tolerance)
{
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    const int xs[] = {width / 4, width * 3 / 4};
    const int ys[] = {height / 4, height * 3 / 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(Distance(bitmap.Pixel(xs[i % 2], ys[i / 2]), quarters[static_cast<size_t>(i)]), tolerance)
            << "quarter " << i << " is " << std::hex << bitmap.Pixel(xs[i % 2], ys[i / 2]);
}

bool HaveTools()
{
    return HaveTool("convert-im6.q16") && HaveTool("exiftool") && HaveTool("tiffset");
}

class Orientation : public testing::Test {
protected:
    void SetUp() override { RegisterImageFormats(); }
};

} // namespace

TEST_F(Orientation, JpegAndTiffSourcesAreTurnedUprightForAllEightCodes)
{
    if (!HaveTools())
        RASTIVA_SKIP_MISSING() << "ImageMagick, exiftool or tiffset is not installed";
    TempDir dir;
    const std::string jpeg = dir.File("stored.jpg"), tiff = dir.File("stored.tif");
    ASSERT_EQ(RunCommand(ImageMagick() + " " + kQuarters + " -quality 100 -sampling-factor 1x1 " + Quote(jpeg)), 0);
    ASSERT_EQ(RunCommand(ImageMagick() + " " + kQuarters + " -compress none " + Quote(tiff)), 0);
    // One engine for every file, as in a batch: what one turn leaves behind
    // must not show in the next.
    TConvertEngine engine;
    for (const Upright& u : kUpright) {
        SCOPED_TRACE(testing::Message() << "orientation " << u.Orientation);
        const std::string code = std::to_string(u.Orientation);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=" + code + " " + Quote(jpeg)), 0);
        ASSERT_EQ(RunCommand("tiffset -s 274 " + code + " " + Quote(tiff)), 0);
        engine.LoadImage(jpeg);
        ExpectPicture(engine.Image(), u.Width, u.Height, u.Quarters, 24);
        engine.LoadImage(tiff);
        ExpectPicture(engine.Image(), u.Width, u.Height, u.Quarters, 0);
    }
}

TEST_F(Orientation, TurnedOffTheStoredPixelsAreKept)
{
    if (!HaveTools())
        RASTIVA_SKIP_MISSING() << "ImageMagick, exiftool or tiffset is not installed";
    TempDir dir;
    const std::string jpeg = dir.File("stored.jpg");
    ASSERT_EQ(RunCommand(ImageMagick() + " " + kQuarters + " -quality 100 -sampling-factor 1x1 " + Quote(jpeg)), 0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 " + Quote(jpeg)), 0);
    TConvertEngine engine;
    engine.Options().AutoOrient = false;
    engine.LoadImage(jpeg);
    ExpectPicture(engine.Image(), 32, 16, kUpright[0].Quarters, 24);
}

TEST_F(Orientation, TagsExiv2CannotParseLeaveThePixelsAsTheyAre)
{
    if (!HaveTool("convert-im6.q16"))
        RASTIVA_SKIP_MISSING() << "ImageMagick is not installed";
    TempDir dir;
    const std::string jpeg = dir.File("torn.jpg");
    ASSERT_EQ(RunCommand(ImageMagick() + " " + kQuarters + " -quality 100 -sampling-factor 1x1 " + Quote(jpeg)), 0);
    // An APP1 segment that claims to be EXIF and holds a broken TIFF header
    // with an orientation-like pattern, placed right after SOI.
    std::vector<uint8_t> bytes = ReadBytes(jpeg);
    const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42,
                                       0xFF, 0xFF, 0xFF, 0xF0, 0x01, 0x12, 0, 3, 0, 0};
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    WriteBytes(jpeg, bytes);
    TConvertEngine engine;
    engine.LoadImage(jpeg);
    ExpectPicture(engine.Image(), 32, 16, kUpright[0].Quarters, 24);
}
