// The engine's TIF target: deflate or JPEG at the run's quality, 8-bit RGB in
// a file named .tif, decoded by ImageMagick and GraphicsMagick.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Prerequisites.h"
#include "TestPictures.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// The red-channel lambda stays gentle: over 64 x 45, (x - y) / 2 runs from -22 to 31, so values
// stay between 106 and 159. The other channel is a constant 255.
void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    FillGradient(bitmap, width, height, [](int x, int y) { return 128 + (x - y) / 2; }, [](int, int) { return 255; });
}

// Returns the largest absolute difference in red, green or blue over all pixels; alpha is not
// compared. A size mismatch records failures and returns 256, which is above any byte difference,
// so every tolerance then fails.
int MaxDifference(const RasterImage& decoded, const TBitmap32& bitmap)
{
    EXPECT_EQ(decoded.Width, bitmap.Width());
    EXPECT_EQ(decoded.Height, bitmap.Height());
    if (decoded.Width != bitmap.Width() || decoded.Height != bitmap.Height())
        return 256;
    int worst = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor32 c = bitmap.Pixel(x, y);
            worst = std::max({worst, std::abs(decoded.At(x, y, 0) - RedComponent(c)),
                              std::abs(decoded.At(x, y, 1) - GreenComponent(c)),
                              std::abs(decoded.At(x, y, 2) - BlueComponent(c))});
        }
    return worst;
}

} // namespace

TEST(TiffTarget, WritesDeflateOrJpegAtTheRunsQuality)
{
    if (!HaveTool(ImageMagick()) || !HaveTool("gm"))
        RASTIVA_SKIP_MISSING() << "ImageMagick or GraphicsMagick is not installed";
    TempDir dir;
    struct Case {
        uint8_t Compression, Quality;
        uint16_t Tag;
        uint32_t RowsPerStrip;
        int Tolerance;
    };
    // Compression 5 is deflate, which is lossless, so its tolerance is 0. Both JPEG cases write 8
    // rows per strip and differ only in quality. The coarse quality-10 case is allowed 60 levels
    // of error.
    const Case cases[] = {{5, 70, COMPRESSION_DEFLATE, 2147483647u, 0},
                          {6, 95, COMPRESSION_JPEG, 8, 6},
                          {6, 10, COMPRESSION_JPEG, 8, 60}};
    std::vector<uintmax_t> jpegSizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Compression) << " at " << int(c.Quality));
        TConvertEngine engine;
        FillPhotoLike(engine.Image(), 64, 45);
        engine.Options().TifOptions.Compression = c.Compression;
        engine.Options().TifOptions.CompressionQuality = c.Quality;
        // The output directory is given with a trailing separator. The saved name must still equal
        // dir.File("photo.tif") below, so no doubled separator may appear.
        engine.SetOutputDir(dir.Path().string() + "/");
        std::string name = "/elsewhere/photo.png";
        ASSERT_TRUE(engine.SaveAs(name, ttTIFF));
        EXPECT_EQ(name, dir.File("photo.tif"));

        // The file's tags are read straight through libtiff rather than through a decoder. The
        // fields start at 0, so a missing tag fails its expectation instead of passing by chance.
        TIFF* tif = TIFFOpen(name.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint16_t compression = 0, bits = 0, samples = 0, photometric = 0;
        uint32_t rowsPerStrip = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFClose(tif);
        EXPECT_EQ(compression, c.Tag);
        EXPECT_EQ(rowsPerStrip, c.RowsPerStrip);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(photometric, PHOTOMETRIC_RGB);

        const int im = MaxDifference(DecodeWithImageMagick(name), engine.Image());
        EXPECT_LE(im, c.Tolerance);
        int status = -1;
        // GraphicsMagick writes a PPM to standard output, and its exit status is captured
        // alongside so that a failed decode is reported.
        const RasterImage gm = ParsePnm([&] {
            const std::string out = RunOutput("gm convert " + Quote(name) + " ppm:- 2>/dev/null", &status);
            return std::vector<uint8_t>(out.begin(), out.end());
        }());
        EXPECT_EQ(status, 0);
        EXPECT_LE(MaxDifference(gm, engine.Image()), c.Tolerance);
        if (c.Compression == 6)
            jpegSizes.push_back(fs::file_size(name));
    }
    // The quality reaches the JPEG coder.
    ASSERT_EQ(jpegSizes.size(), 2u);
    // jpegSizes[0] comes from quality 95 and jpegSizes[1] from quality 10, in case order. The
    // higher quality must give a file more than one and a half times the size.
    EXPECT_GT(jpegSizes[0], jpegSizes[1] * 3 / 2);
}
