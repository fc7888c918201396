// The engine's PCX target: 24-bit files at the screen's resolution under the
// naming rule, decoded by independent readers to the working bitmap's pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Prerequisites.h"
#include "TestPictures.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    // Passes FillGradient two lambdas. The first gives (x*y)%256 with its top two bits forced on,
    // so values from 192 to 255; the second gives x*9.
    FillGradient(bitmap, width, height, [](int x, int y) { return (x * y) % 256 | 0xC0; }, [](int x, int) { return x * 9; });
}

// Compares a decoded image with the engine's working bitmap pixel by pixel. Components 0, 1 and 2
// are red, green and blue, and the ASSERTs stop at the first mismatch.
void ExpectEnginePixels(const RasterImage& image, const TConvertEngine& engine, const char* decoder)
{
    SCOPED_TRACE(decoder);
    ASSERT_EQ(image.Width, engine.Image().Width());
    ASSERT_EQ(image.Height, engine.Image().Height());
    for (int y = 0; y < engine.Image().Height(); ++y)
        for (int x = 0; x < engine.Image().Width(); ++x) {
            const TColor32 want = engine.Image().Pixel(x, y);
            ASSERT_EQ(image.At(x, y, 0), RedComponent(want)) << x << "," << y;
            ASSERT_EQ(image.At(x, y, 1), GreenComponent(want)) << x << "," << y;
            ASSERT_EQ(image.At(x, y, 2), BlueComponent(want)) << x << "," << y;
        }
}

} // namespace

TEST(PcxTarget, WritesTrueColourFilesUnderTheNamingRule)
{
    TempDir dir;
    TConvertEngine engine;
    // A width of 37 gives 37 bytes per plane line; PCX rows use an even byte count, so each line
    // is padded to 38, as checked at offset 66.
    FillPhotoLike(engine.Image(), 37, 11); // odd width: plane lines are padded
    engine.SetOutputDir(dir.Path().string());
    // The folder and extension of the name are ignored: SaveAs rewrites the name in place to the
    // output folder with a .pcx extension.
    std::string name = "/elsewhere/photo.jpeg";
    ASSERT_TRUE(engine.SaveAs(name, ttPCX));
    EXPECT_EQ(name, dir.File("photo.pcx"));
    const std::vector<uint8_t> file = ReadBytes(name);
    ASSERT_GT(file.size(), 128u);
    // PCX header: byte 3 is bits per pixel per plane (8), byte 65 is the plane count (3), bytes
    // 66-67 are bytes per line in little-endian order, and bytes 12-15 are the horizontal and
    // vertical resolution (96 each).
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[65], 3);
    EXPECT_EQ(file[66] | (file[67] << 8), 38);
    EXPECT_EQ(file[12] | (file[13] << 8), 96);
    EXPECT_EQ(file[14] | (file[15] << 8), 96);

    // The test is skipped only if neither pcxtoppm nor ImageMagick is available to decode the
    // file.
    bool checked = false;
    if (HaveTool("pcxtoppm")) {
        ASSERT_EQ(testsupport::Run("pcxtoppm " + Quote(name) + " > " + Quote(dir.File("n.ppm")) + " 2>/dev/null"), 0);
        ExpectEnginePixels(ReadPnmFile(dir.File("n.ppm")), engine, "pcxtoppm");
        checked = true;
    }
    if (HaveTool(ImageMagick())) {
        ExpectEnginePixels(DecodeWithImageMagick(name), engine, "ImageMagick");
        checked = true;
    }
    if (!checked)
        RASTIVA_SKIP_MISSING() << "needs pcxtoppm or ImageMagick to check the pixels";
}

TEST(PcxTarget, ConvertsTheReferencePhotos)
{
    const std::string data = TestDataDir();
    if (data.empty())
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    if (!HaveTool("pcxtoppm"))
        RASTIVA_SKIP_MISSING() << "needs pcxtoppm";
    std::vector<std::filesystem::path> photos;
    for (const char* folder : {"png/pillow", "jpeg/pillow"}) {
        const std::filesystem::path root = std::filesystem::path(data) / folder;
        if (!std::filesystem::is_directory(root))
            continue;
        // Only regular files under 1 MiB are used, to keep the run short.
        for (const auto& entry : std::filesystem::directory_iterator(root))
            if (entry.is_regular_file() && entry.file_size() < (1u << 20))
                photos.push_back(entry.path());
    }
    // Sorted so that the same files, and so the same first 12, are converted on every run.
    std::sort(photos.begin(), photos.end());
    RegisterImageFormats();
    TempDir dir;
    int converted = 0;
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.string());
        // A fresh engine for each photo, so nothing from one conversion carries over to the next.
        TConvertEngine engine;
        engine.SetOutputDir(dir.Path().string());
        try {
            engine.LoadImage(photo.string());
        } catch (const std::exception&) {
            continue; // damaged or unsupported sources are the readers' business
        }
        std::string name = photo.string();
        // The name is rewritten into the output folder, so every photo writes to the same
        // temporary place.
        ASSERT_TRUE(engine.SaveAs(name, ttPCX));
        ASSERT_EQ(testsupport::Run("pcxtoppm " + Quote(name) + " > " + Quote(dir.File("n.ppm")) + " 2>/dev/null"), 0);
        ExpectEnginePixels(ReadPnmFile(dir.File("n.ppm")), engine, "pcxtoppm");
        // Stops after 12 successful conversions; photos that failed to load do not count.
        if (++converted == 12)
            break;
    }
    if (converted == 0)
        RASTIVA_SKIP_MISSING() << "no PNG or JPEG file in the corpus";
}
