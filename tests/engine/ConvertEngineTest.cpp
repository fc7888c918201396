/*
 * Exercises TConvertEngine end to end: output naming from SetOutputDir and the source path,
 * loading through registered readers and its failures, SaveAs for each target, resize filters,
 * per-file state reset by LoadImage, per-engine pixel limits and the commit guard. Most tests
 * write a quadrant BMP into a TempDir, load it and save it, then inspect the bytes or count the
 * folder's entries to show what was or wasn't written. Where ImageMagick or metafile converters
 * are available, these independent tools create or check the files. The metafile checks are
 * skipped when their tools are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Bitmap.h"
#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "Picture.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// A small picture with a distinct colour in each quadrant, as a BMP file.
void WriteQuadrantBmp(const std::string& path, int width = 8, int height = 6)
{
    // Rows are stored blue, green, red. Blue follows the right half and green the bottom half,
    // while red is 250 only where exactly one of them holds, so each quadrant differs. For 8x6 the
    // split falls at x 4 and y 3.
    TBitmap bmp(width, height, pf24bit);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            bool right = x >= width / 2, bottom = y >= height / 2;
            row[3 * x + 0] = right ? 200 : 10;       // blue
            row[3 * x + 1] = bottom ? 150 : 20;      // green
            row[3 * x + 2] = right != bottom ? 250 : 30; // red
        }
    }
    bmp.SaveToFile(path);
}

} // namespace

TEST(ConvertEngineNaming, OutputNameFollowsDestinationAndLastDot)
{
    TempDir dir;
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    struct Case {
        std::string outputDir, source, ext, expected;
    };
    // An empty or missing output folder puts the output beside the source. Only the part after the
    // last dot of the file name is replaced, and a dot in a folder name is not an extension.
    const Case cases[] = {
        {"", "/src/photo.png", ".bmp", "/src/photo.bmp"},
        {out + "/", "/src/photo.png", ".bmp", out + "/photo.bmp"},
        {out, "/src/photo.png", ".bmp", out + "/photo.bmp"}, // joined with a separator
        {dir.File("missing") + "/", "/src/photo.png", ".bmp", "/src/photo.bmp"},
        {"", "/src/a.b.png", ".jpg", "/src/a.b.jpg"},
        {"", "/src/noext", ".emf", "/src/noext.emf"},
        {"", "/src.d/noext", ".emf", "/src.d/noext.emf"},
    };
    for (const Case& c : cases) {
        TConvertEngine engine;
        engine.SetOutputDir(c.outputDir);
        EXPECT_EQ(engine.OutputFileName(c.source, c.ext), c.expected) << c.outputDir << " " << c.source;
    }
}

TEST(ConvertEngine, BmpTargetWritesWhatAnotherDecoderReads)
{
    TempDir dir;
    const std::string source = dir.File("quad.bmp");
    // The source comes from an independent encoder.
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 8x6 xc:red -fill '#1020f0' -draw 'rectangle 4,0 7,5' " +
                  Quote("BMP3:" + dir.File("src.bmp"))),
              0);
    // The drawn rectangle covers columns 4 to 7 over all six rows, so the left half is red and the
    // right half is #1020F0.
    TConvertEngine engine;
    engine.LoadImage(dir.File("src.bmp"));
    ASSERT_EQ(engine.Image().Width(), 8);
    ASSERT_EQ(engine.Image().Height(), 6);
    EXPECT_EQ(engine.Image().Pixel(0, 0), Color32(255, 0, 0));
    EXPECT_EQ(engine.Image().Pixel(7, 5), Color32(0x10, 0x20, 0xF0));

    std::filesystem::create_directory(dir.File("out"));
    engine.SetOutputDir(dir.File("out") + "/");
    engine.File().OutputPixelFormat = pf24bit;
    // SaveAs takes the name by reference. It starts from quad.bmp rather than the loaded src.bmp,
    // and it returns the output path built from that name and the output folder.
    std::string name = source;
    EXPECT_TRUE(engine.SaveAs(name, ttBMP));
    EXPECT_EQ(name, dir.File("out") + "/quad.bmp");

    const std::vector<uint8_t> bytes = ReadBytes(name);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[28], 24); // bits per pixel
    RasterImage decoded = DecodeWithImageMagick(name);
    ASSERT_EQ(decoded.Width, 8);
    // Two pixels from each half, taken at their corners, are compared channel by channel with the
    // colour expected there.
    for (auto [x, y] : {std::pair{0, 0}, {3, 5}, {4, 0}, {7, 5}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(decoded.At(x, y, c), (x < 4 ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0x10, 0x20, 0xF0})[c]);
}

TEST(ConvertEngine, MetafileTargetsWriteWmfAndEmf)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source);
    TConvertEngine engine;
    engine.LoadImage(source);

    std::string wmf = source;
    EXPECT_TRUE(engine.SaveAs(wmf, ttWMF));
    EXPECT_EQ(wmf, dir.File("pic.wmf"));
    std::vector<uint8_t> w = ReadBytes(wmf);
    ASSERT_GE(w.size(), 22u);
    EXPECT_EQ(w[0], 0xD7); // placeable metafile key 0x9AC6CDD7
    EXPECT_EQ(w[3], 0x9A);

    std::string emf = source;
    EXPECT_TRUE(engine.SaveAs(emf, ttEMF));
    EXPECT_EQ(emf, dir.File("pic.emf"));
    std::vector<uint8_t> e = ReadBytes(emf);
    ASSERT_GE(e.size(), 44u);
    EXPECT_EQ(e[0], 1);                                  // EMR_HEADER
    EXPECT_EQ(std::string(e.begin() + 40, e.begin() + 44), " EMF");

    // The converters are optional. When present, each must accept its file with exit status 0.
    if (HaveTool("emf2svg-conv")) {
        EXPECT_EQ(RunCommand("emf2svg-conv -i " + Quote(emf) + " -o " + Quote(dir.File("pic.svg")) + " >/dev/null 2>&1"), 0);
    }
    if (HaveTool("wmf2svg")) {
        EXPECT_EQ(RunCommand("wmf2svg -o " + Quote(dir.File("w.svg")) + " " + Quote(wmf) + " >/dev/null 2>&1"), 0);
    }
}

TEST(ConvertEngine, TargetsWithoutWriterWriteNothing)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source);
    TConvertEngine engine;
    engine.LoadImage(source);
    // Types 15, 16 and 99 have no writer. SaveAs must return false and leave the name as it was,
    // and the folder must keep only the source.
    for (uint8_t type : {uint8_t{15}, uint8_t{16}, uint8_t{99}}) {
        std::string name = source;
        EXPECT_FALSE(engine.SaveAs(name, type));
        EXPECT_EQ(name, source);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ConvertEngine, LoadFailuresRaise)
{
    TempDir dir;
    TConvertEngine engine;
    try {
        engine.LoadImage(dir.File("picture.xyz"));
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
    }
    EXPECT_THROW(engine.LoadImage(dir.File("noextension")), EInvalidGraphic);
    // A missing file and a five-byte file that has only a bitmap signature also raise, under the
    // base Exception type.
    EXPECT_THROW(engine.LoadImage(dir.File("missing.bmp")), Exception);
    WriteBytes(dir.File("broken.bmp"), {'B', 'M', 1, 2, 3});
    EXPECT_THROW(engine.LoadImage(dir.File("broken.bmp")), Exception);
}

namespace {

// A reader that accepts anything and yields no pixels.
class TEmptyGraphic : public TGraphic {
    // Width and Height of 0 make any load through this class an empty picture.
    RASTIVA_GRAPHIC_CLASS()
public:
    int Width() const override { return 0; }
    int Height() const override { return 0; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) const override {}
};
RASTIVA_DEFINE_GRAPHIC_CLASS(TEmptyGraphic, TGraphic)

} // namespace

TEST(ConvertEngine, EmptyPictureIsAFailureNotAConversion)
{
    TempDir dir;
    // Registering the class for .empty sends the load through it; the result has no pixels and
    // must raise EInvalidGraphic. Unregistering afterwards keeps the class out of later tests'
    // lookups.
    TPicture::RegisterFileFormat("empty", "Empty test pictures", TEmptyGraphic::StaticClass());
    WriteBytes(dir.File("nothing.empty"), {1, 2, 3});
    TConvertEngine engine;
    EXPECT_THROW(engine.LoadImage(dir.File("nothing.empty")), EInvalidGraphic);
    TPicture::UnregisterGraphicClass(TEmptyGraphic::StaticClass());
}

TEST(ConvertEngine, ResizeToUsesTheChosenFilterAndKeepsIt)
{
    TConvertEngine engine;
    engine.Image().SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            engine.Image().SetPixel(x, y, Color32(static_cast<uint8_t>(x * 60), static_cast<uint8_t>(y * 60), 0));
    TConvertEngine linear;
    // A copy of the 4x4 ramp, whose channels step by 60, so both filters start from the same
    // pixels.
    linear.Image().Assign(engine.Image());

    // The third argument picks the filter. False gives nearest, and the image keeps that filter
    // after the resize.
    engine.ResizeTo(2, 2, false);
    EXPECT_EQ(engine.Image().Width(), 2);
    EXPECT_EQ(engine.Image().Height(), 2);
    EXPECT_EQ(engine.Image().StretchFilter(), TStretchFilter::sfNearest);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Every result pixel is one of the source pixels.
            TColor32 c = engine.Image().Pixel(x, y);
            EXPECT_EQ(RedComponent(c) % 60, 0);
            EXPECT_EQ(GreenComponent(c) % 60, 0);
        }

    // Upscaling by two along the red ramp 0, 60, 120, 180 must produce values between those steps.
    linear.ResizeTo(8, 8, true);
    EXPECT_EQ(linear.Image().StretchFilter(), TStretchFilter::sfLinear);
    ASSERT_EQ(linear.Image().Width(), 8);
    // A linear ramp stays monotonic and gains in-between values.
    bool inBetween = false;
    for (int x = 1; x < 8; ++x) {
        EXPECT_GE(RedComponent(linear.Image().Pixel(x, 3)), RedComponent(linear.Image().Pixel(x - 1, 3)));
        inBetween |= RedComponent(linear.Image().Pixel(x, 3)) % 60 != 0;
    }
    EXPECT_TRUE(inBetween);
}

TEST(ConvertEngine, EveryTargetNamesItsOutputsByItsFormat)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source);
    RegisterImageFormats();
    TConvertEngine engine;
    // JPEG's Extension is empty in the target table, so the JPEG save writes one file per entry of
    // kJpegExtensions and SaveAs reports the last of them.
    engine.Options().JpegOptions.Extensions = 0x0F; // all four JPEG extensions
    engine.SetOutputDir(dir.File("out"));
    std::filesystem::create_directory(dir.File("out"));
    for (const TTargetInfo& target : TargetTable()) {
        SCOPED_TRACE(target.Name);
        // Reloading before each save starts every target from the same freshly loaded image and
        // file state.
        engine.LoadImage(source);
        std::string name = source;
        ASSERT_TRUE(engine.SaveAs(name, target.TargetType));
        std::vector<std::string> expected;
        if (target.Extension != nullptr)
            expected.push_back(target.Extension);
        else
            for (const TJpegExtension& ext : kJpegExtensions)
                expected.push_back(ext.Extension);
        EXPECT_EQ(name, dir.File("out/pic") + expected.back());
        for (const std::string& extension : expected)
            EXPECT_GT(std::filesystem::file_size(dir.File("out/pic") + extension), 0u) << extension;
    }
}

TEST(ConvertEngine, NothingLearntOfOneFileOutlivesIt)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source);
    TConvertEngine engine;
    // LoadImage must replace values left by an earlier file with those of the plain 24-bit source:
    // no alpha, 32-bit output, orientation 1 and no metadata.
    engine.File().SourceHasAlpha = true;
    engine.File().OutputPixelFormat = pf8bit;
    engine.File().OutputOrientation = 6;
    engine.LoadImage(source);
    EXPECT_FALSE(engine.File().SourceHasAlpha);
    EXPECT_EQ(engine.File().OutputPixelFormat, pf32bit);
    EXPECT_EQ(engine.File().OutputOrientation, 1);
    EXPECT_FALSE(engine.File().Metadata.HasMetadata());
}

TEST(ConvertEngine, EachEngineKeepsItsOwnPixelLimitOnOneThread)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source, 8, 6); // 48 pixels
    TConvertEngine strict, lenient;
    // The source has 48 pixels, so a limit equal to the count passes and one below it fails.
    // Alternating the engines shows that each limit stays with its own engine.
    strict.Options().MaxPixels = 47;
    lenient.Options().MaxPixels = 48;
    EXPECT_THROW(strict.LoadImage(source), EInvalidGraphic);
    EXPECT_NO_THROW(lenient.LoadImage(source));
    EXPECT_THROW(strict.LoadImage(source), EInvalidGraphic);
    EXPECT_EQ(lenient.Image().Width(), 8);
}

TEST(ConvertEngine, ACommitGuardThatRefusesLeavesNoOutput)
{
    TempDir dir;
    const std::string source = dir.File("pic.bmp");
    WriteQuadrantBmp(source);
    RegisterImageFormats(); // the JPEG 2000 plug-in writes by name
    TConvertEngine engine;
    engine.LoadImage(source);
    int asked = 0;
    // The guard receives the write to commit and refuses it by returning false. SaveAs then raises
    // EAbort for each of the four types, the guard is asked once per save, and no file appears.
    engine.SetCommitGuard([&asked](const std::function<void()>&) {
        ++asked;
        return false;
    });
    for (uint8_t type : {ttPNG, ttTIFF, ttJP2, ttICO}) {
        std::string name = source;
        EXPECT_THROW(engine.SaveAs(name, type), EAbort) << int(type);
    }
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // An empty guard lets the same save write pic.png.
    engine.SetCommitGuard({});
    std::string name = source;
    EXPECT_TRUE(engine.SaveAs(name, ttPNG));
    EXPECT_TRUE(std::filesystem::exists(dir.File("pic.png")));
}
