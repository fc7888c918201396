// The engine's any-map targets: a pixel map, a grey map and a bitmap of the
// working bitmap, ASCII or binary by the run's mode, named by the target's
// extension and read back by ImageMagick and netpbm.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Colors.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Prerequisites.h"
#include "TestPictures.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Gradients, with the extremes and pixels either side of mid-grey.
void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    // The first function's values run from 120 to 135 as x + y steps, either side of 128, so the
    // bitmap target's cut is exercised; the second function is 0 everywhere.
    FillGradient(bitmap, width, height, [](int x, int y) { return 120 + (x + y) % 16; }, [](int, int) { return 0; });
}

// The brightness the grey map and bitmap targets are expected to show.
int Brightness(TColor32 c)
{
    // Weights 0.299, 0.587 and 0.114 scaled by 1000, with 500 added to round to the nearest: pure
    // red (255, 0, 0) gives (76245 + 500) / 1000 = 76.
    return (299 * RedComponent(c) + 587 * GreenComponent(c) + 114 * BlueComponent(c) + 500) / 1000;
}

} // namespace

TEST(PnmTarget, WritesPixelGreyAndBitMapsInBothModes)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "ImageMagick is not installed";
    TempDir dir;
    struct Case {
        uint8_t Target;
        const char* Ext;
        char AsciiMagic;
    };
    // AsciiMagic is the character after P in the ASCII form; the binary forms add 3, so P1, P2 and
    // P3 become P4, P5 and P6.
    for (const Case c : {Case{ttPPM, "ppm", '3'}, Case{ttPGM, "pgm", '2'}, Case{ttPBM, "pbm", '1'}})
        for (uint8_t mode : {0, 1}) {
            SCOPED_TRACE(std::string(c.Ext) + (mode ? " binary" : " ascii"));
            TConvertEngine engine;
            FillPhotoLike(engine.Image(), 31, 17);
            engine.Options().PpmMode = mode;
            engine.SetOutputDir(dir.Path().string());
            std::string name = "/elsewhere/photo.v2.png";
            ASSERT_TRUE(engine.SaveAs(name, c.Target));
            // Folder and last extension are replaced: photo.v2.png becomes photo.v2.ppm, .pgm or
            // .pbm.
            EXPECT_EQ(name, dir.File(std::string("photo.v2.") + c.Ext));
            const std::vector<uint8_t> file = ReadBytes(name);
            ASSERT_GT(file.size(), 2u);
            EXPECT_EQ(file[1], c.AsciiMagic + (mode ? 3 : 0));
            const RasterImage image = DecodeWithImageMagick(name);
            ASSERT_EQ(image.Width, 31);
            ASSERT_EQ(image.Height, 17);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 31; ++x) {
                    const TColor32 want = engine.Image().Pixel(x, y);
                    // A grey map shows the brightness; a bitmap is that brightness cut at 128 into
                    // white or black, which the decoder gives as 255 or 0.
                    const int grey = c.Target == ttPGM ? Brightness(want) : Brightness(want) >= 128 ? 255 : 0;
                    ASSERT_EQ(image.At(x, y, 0), c.Target == ttPPM ? RedComponent(want) : grey) << x << "," << y;
                    ASSERT_EQ(image.At(x, y, 1), c.Target == ttPPM ? GreenComponent(want) : grey) << x << "," << y;
                    ASSERT_EQ(image.At(x, y, 2), c.Target == ttPPM ? BlueComponent(want) : grey) << x << "," << y;
                }
        }
}

TEST(PnmTarget, GreyMapAgreesWithNetpbmsOwnReduction)
{
    if (!HaveTool("ppmtopgm"))
        RASTIVA_SKIP_MISSING() << "netpbm is not installed";
    TempDir dir;
    TConvertEngine engine;
    FillPhotoLike(engine.Image(), 40, 25);
    engine.SetOutputDir(dir.Path().string());
    // Both start as a.png; each SaveAs rewrites its own string, to a.ppm and a.pgm.
    std::string ppm = "a.png", pgm = "a.png";
    ASSERT_TRUE(engine.SaveAs(ppm, ttPPM));
    ASSERT_TRUE(engine.SaveAs(pgm, ttPGM));
    const std::string reduced = dir.File("netpbm.pgm");
    // ppmtopgm reduces our pixel map with its error output dropped; Run returns the command's exit
    // status.
    ASSERT_EQ(testsupport::Run("ppmtopgm < " + Quote(ppm) + " > " + Quote(reduced) + " 2>/dev/null"), 0);
    const RasterImage theirs = ReadPnmFile(reduced), ours = ReadPnmFile(pgm);
    ASSERT_EQ(ours.Channels, 1);
    ASSERT_EQ(theirs.Samples.size(), ours.Samples.size());
    // A difference of one per sample is allowed for rounding between the two reductions.
    for (size_t i = 0; i < ours.Samples.size(); ++i)
        ASSERT_LE(std::abs(ours.Samples[i] - theirs.Samples[i]), 1) << i;
}
