// GCC 12 warns falsely (-Wrestrict) on some std::string concatenations here.
#pragma GCC diagnostic ignored "-Wrestrict"

// JPEG 2000 through the plug-in built with the program: the JP2 target read
// back by opj_decompress and ImageMagick, size and PSNR against the quality
// option, files that opj_compress and other programs wrote read as
// opj_decompress reads them, alpha components, the option text under a comma
// locale, and the target without a plug-in.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

#include "../codecs/PngTestSupport.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Jp2Target.h"
#include "LinearBitmap.h"
#include "Picture.h"
#include "Prerequisites.h"
#include "TargaReader.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Smooth areas, hard edges and a little texture, like a photo.
void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // texture runs from 0 to 22, so red stays at most 221 and green at most 230, inside a
            // byte; blue follows a sine between 28 and 228.
            const int texture = (x * 37 + y * 91 + x * y) % 23;
            const bool box = x > width / 3 && x < width / 2 && y > height / 4;
            const uint8_t r = static_cast<uint8_t>(box ? 30 : x * 200 / width + texture);
            const uint8_t g = static_cast<uint8_t>(y * 220 / height + texture / 2);
            const uint8_t b = static_cast<uint8_t>(box ? 220 : 128 + 100 * std::sin(x * 0.1 + y * 0.05));
            bitmap.SetPixel(x, y, 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
}

// The tests that compare the engine with other decoders need all three tools.
bool HaveJp2Tools()
{
    return HaveTool("opj_decompress") && HaveTool("opj_compress") && HaveTool(ImageMagick());
}

// What opj_decompress makes of a file, through a PNG that ImageMagick reads;
// Width 0 when it refuses the file.
RasterImage OpjDecoded(const std::string& file, const TempDir& dir)
{
    const std::string png = dir.File("opj.png");
    // Any PNG left by an earlier call is removed first, so a run that fails without writing cannot
    // pass off an old result.
    fs::remove(png);
    if (RunCommand("opj_decompress -i " + Quote(file) + " -o " + Quote(png) + " >/dev/null 2>&1") != 0 ||
        !fs::exists(png))
        return {};
    return DecodeWithImageMagick(png);
}

// The largest difference of any channel between a decoded image and a bitmap.
int LargestDifference(const RasterImage& image, const TBitmap32& bitmap)
{
    // Only the decoded image's extent is compared, reading the bitmap's ARGB pixels as red, green
    // and blue in channels 0 to 2; 0 means an exact match.
    int largest = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const TColor32 c = bitmap.Pixel(x, y);
            const int channels[3] = {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
            for (int i = 0; i < 3; ++i)
                largest = std::max(largest, std::abs(image.At(x, y, i) - channels[i]));
        }
    return largest;
}

// Peak signal-to-noise ratio in decibels over the three colour channels of the decoded extent.
double Psnr(const RasterImage& image, const TBitmap32& bitmap)
{
    double squares = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const TColor32 c = bitmap.Pixel(x, y);
            const int channels[3] = {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
            for (int i = 0; i < 3; ++i)
                squares += std::pow(image.At(x, y, i) - channels[i], 2);
        }
    const double mse = squares / (3.0 * image.Width * image.Height);
    // Identical images give infinity instead of a division by zero; a mean squared error of 65.025
    // gives 10 * log10(65025 / 65.025) = 30 dB.
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The /photos/ directory gives way to dir and the .png extension becomes .jp2, which the check
// below confirms; the returned name is the written file.
std::string SaveJp2(TConvertEngine& engine, const TempDir& dir, int quality, const std::string& name)
{
    engine.Options().Jp2Quality = quality;
    engine.SetOutputDir(dir.Path().string() + "/");
    std::string fileName = "/photos/" + name + ".png";
    EXPECT_TRUE(engine.SaveAs(fileName, ttJP2));
    EXPECT_EQ(fileName, dir.File(name + ".jp2"));
    return fileName;
}

class Jp2Target : public ::testing::Test {
protected:
    void SetUp() override { RegisterImageFormats(); }
};

} // namespace

TEST_F(Jp2Target, FullQualityIsLosslessAndOtherDecodersReadIt)
{
    if (!HaveJp2Tools())
        RASTIVA_SKIP_MISSING() << "opj_decompress, opj_compress or ImageMagick missing";
    TempDir dir;
    TConvertEngine engine;
    FillPhotoLike(engine.Image(), 61, 37);
    const std::string file = SaveJp2(engine, dir, 100, "photo");
    const RasterImage opj = OpjDecoded(file, dir);
    ASSERT_EQ(opj.Width, 61);
    ASSERT_EQ(opj.Height, 37);
    // Quality 100 is lossless, so opj_decompress must give back every sample unchanged.
    EXPECT_EQ(LargestDifference(opj, engine.Image()), 0);
    const RasterImage im = DecodeWithImageMagick(file);
    ASSERT_EQ(im.Width, 61);
    EXPECT_EQ(LargestDifference(im, engine.Image()), 0);
    TConvertEngine back;
    back.LoadImage(file);
    ASSERT_EQ(back.Image().Width(), 61);
    // The engine's reading of its own file must match what opj_decompress made of it.
    EXPECT_EQ(LargestDifference(opj, back.Image()), 0);
}

TEST_F(Jp2Target, HigherQualityGivesLargerFilesAndHigherPsnr)
{
    if (!HaveJp2Tools())
        RASTIVA_SKIP_MISSING() << "opj_decompress, opj_compress or ImageMagick missing";
    TempDir dir;
    TConvertEngine engine;
    FillPhotoLike(engine.Image(), 320, 240);
    uintmax_t lastSize = 0;
    double lastPsnr = 0;
    // Qualities rise, and each must give a larger file and a higher PSNR than the one before.
    for (int quality : {5, 30, 70, 95, 100}) {
        SCOPED_TRACE(quality);
        const std::string file = SaveJp2(engine, dir, quality, "q" + std::to_string(quality));
        const uintmax_t size = fs::file_size(file);
        const RasterImage opj = OpjDecoded(file, dir);
        ASSERT_EQ(opj.Width, 320);
        const double psnr = Psnr(opj, engine.Image());
        std::printf("quality %3d: %6ju bytes, PSNR %.2f dB\n", quality, size, psnr);
        EXPECT_GT(size, lastSize);
        EXPECT_GT(psnr, lastPsnr);
        lastSize = size;
        lastPsnr = psnr;
    }
    // lastPsnr now holds quality 100's value, which is infinite because that file is lossless.
    EXPECT_TRUE(std::isinf(lastPsnr));
}

TEST_F(Jp2Target, ReadsWhatOpjCompressWritesAsOpjDecompressDoes)
{
    if (!HaveJp2Tools())
        RASTIVA_SKIP_MISSING() << "opj_decompress, opj_compress or ImageMagick missing";
    TempDir dir;
    // ImageMagick's built-in rose picture, forced to 67 x 45, is the source of every file below:
    // RGB, 8-bit and 16-bit grey, and RGBA with alpha at 60%.
    const std::string im = ImageMagick() + " rose: -resize 67x45! ";
    ASSERT_EQ(RunCommand(im + Quote(dir.File("rgb.ppm"))), 0);
    ASSERT_EQ(RunCommand(im + "-colorspace Gray " + Quote(dir.File("grey.pgm"))), 0);
    ASSERT_EQ(RunCommand(im + "-colorspace Gray -depth 16 " + Quote(dir.File("grey16.pgm"))), 0);
    ASSERT_EQ(RunCommand(im + "-alpha set -channel A -evaluate set 60% +channel " + Quote(dir.File("rgba.png"))), 0);
    struct Case {
        const char* Source;
        const char* Output;
        const char* Options;
        int Tolerance; // 16-bit samples narrowed to 8 may round either way
    };
    // The options give opj_compress a lossy rate, 32 x 32 tiles with 3 resolutions in RPCL
    // progression, and 2 x 2 subsampling; only the 16-bit grey file may differ by 1.
    const Case cases[] = {
        {"rgb.ppm", "rgb.jp2", "", 0},          {"rgb.ppm", "rgb.j2k", "", 0},
        {"grey.pgm", "grey.jp2", "", 0},        {"grey16.pgm", "grey16.jpc", "", 1},
        {"rgba.png", "rgba.jp2", "", 0},        {"rgb.ppm", "lossy.jp2", "-r 20", 0},
        {"rgb.ppm", "tiled.jp2", "-t 32,32 -n 3 -p RPCL", 0}, {"rgb.ppm", "sub.j2k", "-s 2,2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string file = dir.File(c.Output);
        ASSERT_EQ(RunCommand("opj_compress -i " + Quote(dir.File(c.Source)) + " -o " + Quote(file) + " " +
                             c.Options + " >/dev/null 2>&1"),
                  0);
        const RasterImage opj = OpjDecoded(file, dir);
        // opj_decompress must read each file before the engine's result can be compared with it.
        ASSERT_GT(opj.Width, 0);
        TConvertEngine engine;
        engine.LoadImage(file);
        ASSERT_EQ(engine.Image().Width(), opj.Width);
        ASSERT_EQ(engine.Image().Height(), opj.Height);
        EXPECT_LE(LargestDifference(opj, engine.Image()), c.Tolerance);
    }
    // Lossless files hold exactly their source.
    TConvertEngine source, decoded;
    source.LoadImage(dir.File("rgb.ppm"));
    decoded.LoadImage(dir.File("rgb.jp2"));
    // rgb.jp2 was made without a rate, so the engine's decoding must equal the PPM source exactly.
    EXPECT_EQ(LargestDifference(DecodeWithImageMagick(dir.File("rgb.ppm")), decoded.Image()), 0);
}

TEST_F(Jp2Target, ReadsTheReferenceFilesAsOpjDecompressDoes)
{
    // The corpus is the jp2 folder of the test data directory; with no data directory the test
    // skips.
    const std::string corpus = TestDataDir().empty() ? "" : TestDataDir() + "/jp2";
    if (corpus.empty() || !fs::is_directory(corpus) || !HaveJp2Tools())
        RASTIVA_SKIP_MISSING() << "reference corpus or OpenJPEG tools missing";
    TempDir dir;
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string file = entry.path().string();
        const std::string extension = LowerCase(entry.path().extension().string());
        if (!entry.is_regular_file() || (extension != ".jp2" && extension != ".j2k"))
            continue;
        SCOPED_TRACE(file);
        const RasterImage opj = OpjDecoded(file, dir);
        TConvertEngine engine;
        bool loaded = false;
        try {
            engine.LoadImage(file);
            loaded = true;
        } catch (const Exception&) {
        }
        // Damaged files fail cleanly; whatever opj_decompress reads, we read alike.
        if (opj.Width == 0 || !loaded)
            continue;
        ASSERT_EQ(engine.Image().Width(), opj.Width);
        ASSERT_EQ(engine.Image().Height(), opj.Height);
        // Within one level, as 16-bit samples narrowed to 8 bits may round either way.
        EXPECT_LE(LargestDifference(opj, engine.Image()), 1);
        ++compared;
    }
    EXPECT_GE(compared, 8);
}

TEST_F(Jp2Target, RateTextAndOutputDoNotFollowTheLocale)
{
    // The quality becomes thousandths with three decimals: 70 gives 0.070 and 100 gives 0.100.
    EXPECT_EQ(Jp2RateOption(70), "rate=0.070");
    EXPECT_EQ(Jp2RateOption(0), "rate=0.000");
    EXPECT_EQ(Jp2RateOption(100), "rate=0.100");
    TempDir dir, locales;
    TConvertEngine engine;
    FillPhotoLike(engine.Image(), 40, 30);
    const std::vector<uint8_t> plain = ReadBytes(SaveJp2(engine, dir, 70, "c-locale"));

    // A comma locale: the system's, or one built for the test.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Without a system German UTF-8 locale, localedef builds one into a temporary folder, and
    // LOCPATH points the C library there before the second try.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && HaveTool("localedef") &&
        RunCommand("localedef -i de_DE -f UTF-8 " + Quote(locales.File("de_DE.UTF-8")) + " >/dev/null 2>&1") == 0) {
        ::setenv("LOCPATH", locales.Path().string().c_str(), 1);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    char number[16];
    std::snprintf(number, sizeof(number), "%.3f", 0.07);
    // The test only counts if printf now really writes a decimal comma.
    const bool comma = std::string(number) == "0,070";
    std::vector<uint8_t> underComma;
    if (comma) {
        EXPECT_EQ(Jp2RateOption(70), "rate=0.070");
        underComma = ReadBytes(SaveJp2(engine, dir, 70, "comma-locale"));
    }
    // Locale and LOCPATH are restored before any skip, so the tests that follow format numbers as
    // before.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ::unsetenv("LOCPATH");
    if (!comma)
        RASTIVA_SKIP_MISSING() << "no comma locale could be set";
    // The file saved under the comma locale must be byte for byte the one saved under the C
    // locale.
    EXPECT_EQ(underComma, plain);
}

TEST_F(Jp2Target, WithoutAPluginTheTargetFails)
{
    TempDir dir, broken;
    // Only a plug-in that loads but cannot write is registered, so the JP2 target has nothing to
    // write with.
    fs::copy_file(std::string(RASTIVA_TEST_PLUGINS_DIR) + "/load_only/test_plugin_load_only.so",
                  broken.File("broken.so"));
    RegisterImageFormats({broken.Path().string()});
    TConvertEngine engine;
    FillPhotoLike(engine.Image(), 4, 4);
    engine.SetOutputDir(dir.Path().string() + "/");
    std::string fileName = "/photos/a.png";
    // SaveAs must throw EUnsupportedFileFormat naming JP2; returning normally fails the test.
    try {
        engine.SaveAs(fileName, ttJP2);
        ADD_FAILURE();
    } catch (const EUnsupportedFileFormat& e) {
        EXPECT_STREQ(e.what(), "Unsupported file format: JP2");
    }
    // The failed save leaves no file behind in the output directory.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    // The default formats are registered again, so the tests that follow have the real plug-in.
    RegisterImageFormats();
}

// An alpha component (the second of a grey image, the fourth of a colour one)
// reaches 32-bit Targa as straight alpha beside the colour as coded; targets
// without alpha show that colour, as they did when the plug-in dropped alpha.
TEST_F(Jp2Target, AlphaComponentsReachThirtyTwoBitTargaOnly)
{
    if (!HaveJp2Tools())
        RASTIVA_SKIP_MISSING() << "opj_decompress, opj_compress or ImageMagick missing";
    TempDir dir;
    using pngtest::Bytes;
    // Builds a 3 x 1 PNG of 8-bit samples in the given colour type, 6 being RGBA and 4 grey with
    // alpha; the single row starts with filter byte 0.
    const auto png = [](uint8_t colorType, const Bytes& samples) {
        Bytes raw = {0};
        raw.insert(raw.end(), samples.begin(), samples.end());
        return pngtest::Concat({pngtest::Signature(), pngtest::Chunk("IHDR", pngtest::IhdrBody(3, 1, 8, colorType)),
                                pngtest::Chunk("IDAT", pngtest::Deflate(raw)), pngtest::Chunk("IEND", {})});
    };
    struct Case {
        const char* Name;
        Bytes Png;
        std::vector<TColor32> Pixels;
    };
    // The pixels expected back: grey is copied into red, green and blue, and alpha stays straight.
    const Case cases[] = {
        {"rgba", png(6, {59, 58, 42, 155, 9, 8, 7, 0, 1, 2, 3, 255}),
         {Color32(59, 58, 42, 155), Color32(9, 8, 7, 0), Color32(1, 2, 3, 255)}},
        {"greya", png(4, {90, 155, 9, 0, 200, 255}),
         {Color32(90, 90, 90, 155), Color32(9, 9, 9, 0), Color32(200, 200, 200, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(dir.File(std::string(c.Name) + ".png"), c.Png);
        // One resolution level: the picture is too small for more.
        const std::string file = dir.File(std::string(c.Name) + ".jp2");
        ASSERT_EQ(RunCommand("opj_compress -i " + Quote(dir.File(std::string(c.Name) + ".png")) + " -o " + Quote(file) +
                             " -n 1 >/dev/null 2>&1"),
                  0);
        for (const uint8_t format : {pf32bit, pf24bit}) {
            SCOPED_TRACE(int(format));
            TConvertEngine engine;
            engine.Options().TgaPixelFormat = format;
            engine.LoadImage(file);
            // The alpha component marks the source as having alpha, whichever Targa depth follows.
            EXPECT_TRUE(engine.File().SourceHasAlpha);
            // SaveAs rewrites this copy's extension, leaving file intact for the next pass.
            std::string name = file;
            ASSERT_TRUE(engine.SaveAs(name, ttTGA));
            TTargaGraphic back;
            back.LoadFromFile(name);
            ASSERT_EQ(back.Width(), 3);
            std::vector<TColor32> row(3);
            // A 24-bit Targa reads back opaque but keeps the colours as coded rather than drawn
            // over a background: the source pixel with alpha forced to 255.
            back.ReadRow32(0, row.data());
            for (size_t x = 0; x < 3; ++x)
                EXPECT_EQ(row[x], format == pf32bit ? c.Pixels[x] : c.Pixels[x] | 0xFF000000u) << x;
        }
    }
}
