// The engine's metafile sources: dispatch to the metafile loader, the run's
// background under what the drawing leaves unpainted, opaque results, and
// our own metafiles read back exactly.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatTable.h"
#include "MetafileBuilder.h"
#include "MetafileLoader.h"
#include "Prerequisites.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A Windows COLORREF holds red in its low byte, so this value is pure red, checked as Color32(255,
// 0, 0) at (50, 50).
constexpr uint32_t kRedColorRef = 0x000000FF;

// Returns false at the first pixel whose alpha is not 255; an empty bitmap counts as opaque.
bool AllOpaque(const TBitmap32& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (AlphaComponent(bitmap.Pixel(x, y)) != 255)
                return false;
    return true;
}

} // namespace

// The rectangle covers 20..80 in a 200 x 100 canvas. So (50, 50) lies on the red fill, and (150,
// 50) is left to the background, which must fill every unpainted pixel opaquely.
TEST(MetafileLoader, WmfAndEmfSourcesArePlayedOverTheMetafileBackground)
{
    EXPECT_EQ(SourceLoaderFor(".wmf"), &LoadMetafileSource);
    EXPECT_EQ(SourceLoaderFor(".emf"), &LoadMetafileSource);
    TempDir dir;
    TWmfBuilder wmf;
    WriteBytes(dir.File("square.wmf"),
               wmf.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80).Placeable(0, 0, 200, 100, 96));
    TEmfBuilder emf(200, 100);
    WriteBytes(dir.File("square.emf"), emf.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80).Bytes());
    for (const char* name : {"square.wmf", "square.emf"}) {
        SCOPED_TRACE(name);
        TConvertEngine engine;
        engine.Options().MetaBackColor = 0x00FF8040; // $00BBGGRR
        engine.LoadImage(dir.File(name));
        ASSERT_EQ(engine.Image().Width(), 200);
        ASSERT_EQ(engine.Image().Height(), 100);
        EXPECT_EQ(engine.Image().Pixel(50, 50), Color32(255, 0, 0));
        // 0x00FF8040 read as BBGGRR gives red 0x40, green 0x80 and blue 0xFF.
        EXPECT_EQ(engine.Image().Pixel(150, 50), Color32(0x40, 0x80, 0xFF));
        EXPECT_TRUE(AllOpaque(engine.Image()));
        EXPECT_FALSE(engine.File().SourceHasAlpha);
    }
}

// A bitmap saved as our WMF or EMF, loaded again and saved as PNG must decode to exactly the
// original samples. SaveAs rewrites the name in place, so each step picks up the previous output.
TEST(MetafileLoader, ABitmapThroughOurWmfAndEmfComesBackExactly)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "ImageMagick is not installed";
    TempDir dir;
    const std::string bmp = dir.File("rose.bmp");
    ASSERT_EQ(RunCommand(ImageMagick() + " rose: -crop 61x37+3+2 +repage " + Quote("BMP3:" + bmp)), 0);
    const RasterImage original = DecodeWithImageMagick(bmp);
    for (const uint8_t target : {ttWMF, ttEMF}) {
        SCOPED_TRACE(target == ttWMF ? "WMF" : "EMF");
        TConvertEngine engine;
        engine.SetOutputDir(dir.Path().string());
        engine.LoadImage(bmp);
        std::string metafile = bmp;
        ASSERT_TRUE(engine.SaveAs(metafile, target));
        engine.LoadImage(metafile);
        std::string png = metafile;
        ASSERT_TRUE(engine.SaveAs(png, ttPNG));
        const RasterImage back = DecodeWithImageMagick(png);
        ASSERT_EQ(back.Width, original.Width);
        ASSERT_EQ(back.Height, original.Height);
        EXPECT_EQ(back.Samples, original.Samples);
    }
}

// A file counts as damaged only when its path contains "corrupted". A damaged file may still load,
// but any file that throws EInvalidGraphic must be damaged and must carry a message.
TEST(MetafileLoader, TheCorpusLoadsAndItsDamagedFilesFailCleanly)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty())
        RASTIVA_SKIP_MISSING() << "the reference corpus is not there";
    int loaded = 0, refused = 0;
    // Missing corpus folders are skipped, but the final counts require at least one loaded and one
    // refused file across the folders that exist.
    for (const char* folder : {"wmf", "emf/pillow", "emf/libemf2svg-corrupted"}) {
        if (!fs::is_directory(fs::path(corpus) / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(corpus) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".wmf" && extension != ".emf")
                continue;
            SCOPED_TRACE(entry.path().string());
            const bool damaged = entry.path().string().find("corrupted") != std::string::npos;
            TBitmap32 target;
            const auto start = std::chrono::steady_clock::now();
            try {
                // Loads with a white background and the default pixel limit; each file must
                // finish, loaded or refused, within ten seconds.
                LoadMetafileToBitmap32(entry.path().string(), target, clWhite, kDefaultMaxImagePixels);
                EXPECT_FALSE(target.Empty());
                EXPECT_TRUE(AllOpaque(target));
                ++loaded;
            } catch (const EInvalidGraphic& e) {
                EXPECT_TRUE(damaged) << e.Message();
                EXPECT_FALSE(e.Message().empty());
                ++refused;
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
