// With KeepMetadata, a camera JPEG's EXIF, XMP and ICC profile go through PNG
// back to JPEG, and into TIFF: tagged and read back by exiftool, the files
// decoded by libpng's, libjpeg's and libtiff's own tools.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "ImageMetadata.h"
#include "Prerequisites.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A small ICC display profile whose only tag is its description; space is
// the colour space of its data ("RGB ", "GRAY").
std::vector<uint8_t> IccProfile(const std::string& description, const std::string& space = "RGB ")
{
    constexpr size_t kDescAt = 128 + 4 + 12;
    const size_t descSize = 12 + description.size() + 1 + 8 + 3 + 67;
    std::vector<uint8_t> icc((kDescAt + descSize + 3) / 4 * 4, 0);
    PutBigEndian(icc, 0, static_cast<uint32_t>(icc.size()));
    PutBigEndian(icc, 8, 0x02100000);
    PutText(icc, 12, "mntr" + space + "XYZ ");
    PutText(icc, 36, "acsp");
    PutBigEndian(icc, 68, 0xF6D6); // D50
    PutBigEndian(icc, 72, 0x10000);
    PutBigEndian(icc, 76, 0xD32D);
    PutBigEndian(icc, 128, 1);
    PutText(icc, 132, "desc");
    PutBigEndian(icc, 136, kDescAt);
    PutBigEndian(icc, 140, static_cast<uint32_t>(descSize));
    PutText(icc, kDescAt, "desc");
    PutBigEndian(icc, kDescAt + 8, static_cast<uint32_t>(description.size() + 1));
    PutText(icc, kDescAt + 12, description);
    return icc;
}

// A 64 x 32 camera-like JPEG, stored turned (orientation 6), with EXIF,
// XMP, an ICC profile and an EXIF thumbnail, all written by exiftool.
void MakeCameraJpeg(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& icc)
{
    WriteBytes(dir.File("profile.icc"), icc);
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 64x32 gradient:red-blue -quality 90 " + Quote(dir.File(name))), 0);
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 16x8 xc:gray " + Quote(dir.File("thumb.jpg"))), 0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Canon '-Model=EOS 5D' "
                         "'-DateTimeOriginal=2024:05:06 07:08:09' -ExifImageWidth=64 -ExifImageHeight=32 "
                         "-Orientation#=6 -XMP-dc:Title=Harbour -XMP-tiff:Orientation#=6 "
                         "'-ThumbnailImage<=" + dir.File("thumb.jpg") + "' '-ICC_Profile<=" +
                         dir.File("profile.icc") + "' " + Quote(dir.File(name))),
              0);
}

// The tags exiftool reads from a file, one per line, "-" for a missing one.
std::string TagsOf(const std::string& path)
{
    return RunOutput("exiftool -s3 -f -Make -Model -DateTimeOriginal -XMP-dc:Title -ProfileDescription "
                     "-Orientation# -XMP-tiff:Orientation# -ExifImageWidth -ExifImageHeight -ThumbnailImage " +
                     Quote(path));
}

const char* const kKeptTurned = "Canon\nEOS 5D\n2024:05:06 07:08:09\nHarbour\nRastiva test\n1\n1\n32\n64\n-\n";

// The command that decodes a file of this extension with its format's own library.
std::string DecodeCommand(const std::string& path)
{
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".png")
        return "pngtopnm " + Quote(path) + " >/dev/null";
    if (ext == ".jpg")
        return "djpeg " + Quote(path) + " >/dev/null";
    return "tiffinfo -D " + Quote(path) + " >/dev/null";
}

class Metadata : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterImageFormats();
        for (const char* tool : {"convert-im6.q16", "exiftool", "pngtopnm", "djpeg", "tiffinfo"})
            if (!HaveTool(tool))
                RASTIVA_SKIP_MISSING() << tool << " is not installed";
    }

    // Converts source into folder out as target; returns the output's name.
    static std::string Convert(const std::string& source, const std::string& out, uint8_t target, bool keep,
                               bool grayscale = false)
    {
        fs::create_directories(out);
        TConvertEngine engine;
        engine.Options().KeepMetadata = keep;
        engine.Options().JpegOptions.Grayscale = grayscale;
        engine.SetOutputDir(out);
        engine.LoadImage(source);
        std::string name = source;
        EXPECT_TRUE(engine.SaveAs(name, target));
        return name;
    }
};

} // namespace

TEST_F(Metadata, CameraTagsSurviveJpegToPngToJpegAndTiff)
{
    TempDir dir;
    const std::vector<uint8_t> profile = IccProfile("Rastiva test");
    MakeCameraJpeg(dir, "camera.jpg", profile);
    ASSERT_EQ(TagsOf(dir.File("camera.jpg")).rfind("Canon\nEOS 5D\n2024:05:06 07:08:09\nHarbour\nRastiva test\n6\n6\n", 0),
              0u);
    const std::string png = Convert(dir.File("camera.jpg"), dir.File("png"), ttPNG, true);
    const std::string jpeg = Convert(png, dir.File("back"), ttJPEG, true);
    const std::string tiff = Convert(dir.File("camera.jpg"), dir.File("tif"), ttTIFF, true);
    const std::string tiffToJpeg = Convert(tiff, dir.File("tifjpg"), ttJPEG, true);
    for (const std::string& output : {png, jpeg, tiff, tiffToJpeg}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(TagsOf(output), kKeptTurned);
        EXPECT_EQ(RunCommand(DecodeCommand(output)), 0);
        // The profile as libpng, libjpeg or libtiff hands it to ImageMagick.
        const std::string icc = RunOutput(ImageMagick() + " " + Quote(output) + " icc:- 2>/dev/null");
        EXPECT_EQ(std::vector<uint8_t>(icc.begin(), icc.end()), profile);
        const RasterImage decoded = DecodeWithImageMagick(output);
        EXPECT_EQ(decoded.Width, 32);
        EXPECT_EQ(decoded.Height, 64);
    }
}

TEST_F(Metadata, OffByDefaultOutputsCarryNone)
{
    TempDir dir;
    MakeCameraJpeg(dir, "camera.jpg", IccProfile("Rastiva test"));
    for (uint8_t target : {ttPNG, ttJPEG, ttTIFF}) {
        const std::string output = Convert(dir.File("camera.jpg"), dir.File("out"), target, false);
        EXPECT_EQ(TagsOf(output), "-\n-\n-\n-\n-\n-\n-\n-\n-\n-\n") << output;
    }
}

TEST_F(Metadata, OnlyAnRgbProfileGoesWithAColourOutput)
{
    struct Case {
        const char* Space;
        uint8_t Target;
        bool Grayscale;
        const char* Profile; // as exiftool reads it from the output
    };
    const Case cases[] = {
        {"RGB ", ttPNG, false, "Rastiva test\n"},
        {"RGB ", ttJPEG, true, "-\n"}, // a greyscale JPEG
        {"GRAY", ttPNG, false, "-\n"},
        {"GRAY", ttTIFF, false, "-\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Space << " to " << int(c.Target));
        TempDir dir;
        MakeCameraJpeg(dir, "camera.jpg", IccProfile("Rastiva test", c.Space));
        ASSERT_EQ(RunOutput("exiftool -s3 -ProfileDescription " + Quote(dir.File("camera.jpg"))), "Rastiva test\n");
        const std::string output = Convert(dir.File("camera.jpg"), dir.File("out"), c.Target, true, c.Grayscale);
        EXPECT_EQ(RunOutput("exiftool -s3 -f -ProfileDescription -Make " + Quote(output)),
                  c.Profile + std::string("Canon\n"));
    }
}

TEST_F(Metadata, AFailedCopyFailsTheFileAndLeavesNoOutputNorDamage)
{
    TempDir dir;
    // XMP beyond the 64 KB a JPEG segment holds: exiv2 refuses to write it into a JPEG.
    const std::string source = dir.File("scan.png");
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 16x8 xc:gray " + Quote(source)), 0);
    ASSERT_EQ(RunCommand("exiftool -q -q -overwrite_original '-XMP-dc:Description=" + std::string(70000, 'x') +
                         "' " + Quote(source)),
              0);
    fs::create_directories(dir.File("out"));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        if (existing)
            WriteBytes(dir.File("out/scan.jpg"), {'o', 'l', 'd'});
        TConvertEngine engine;
        engine.Options().KeepMetadata = true;
        engine.SetOutputDir(dir.File("out"));
        engine.LoadImage(source);
        std::string name = source;
        try {
            engine.SaveAs(name, ttJPEG);
            ADD_FAILURE() << "the copy did not fail";
        } catch (const EWriteError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write the metadata of \"scan.jpg\". ", 0), 0u) << e.what();
        }
        if (existing) {
            EXPECT_EQ(ReadBytes(dir.File("out/scan.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        }
        // Nothing else in the folder: no output, no temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("out")), fs::directory_iterator()), existing ? 1 : 0);
    }
}

namespace {

void PutLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A grey TIFF of 1 x rows pixels in strips of one row, stored turned
// (orientation 6): its strip tables are arrays of rows entries that a tag
// reader walks through, behind one directory at the start.
std::vector<uint8_t> TiffWithLongStripTables(uint32_t rows)
{
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count, Value;
    };
    constexpr uint32_t kDirectoryAt = 8, kEntries = 8, kPixelsAt = 8 + 2 + kEntries * 12 + 4;
    const uint32_t offsetsAt = kPixelsAt + rows, countsAt = offsetsAt + 4 * rows;
    const TEntry entries[kEntries] = {{256, 4, 1, 1},          {257, 4, 1, rows},         {258, 3, 1, 8},
                                      {262, 3, 1, 1},          {273, 4, rows, offsetsAt}, {274, 3, 1, 6},
                                      {278, 4, 1, 1},          {279, 4, rows, countsAt}};
    std::vector<uint8_t> tiff(countsAt + 4 * static_cast<size_t>(rows), 0x80);
    PutLittleEndian(tiff, 0, 0x002A4949, 4);
    PutLittleEndian(tiff, 4, kDirectoryAt, 4);
    PutLittleEndian(tiff, kDirectoryAt, kEntries, 2);
    for (uint32_t i = 0; i < kEntries; ++i) {
        const size_t at = kDirectoryAt + 2 + 12 * i;
        PutLittleEndian(tiff, at, entries[i].Tag, 2);
        PutLittleEndian(tiff, at + 2, entries[i].Type, 2);
        PutLittleEndian(tiff, at + 4, entries[i].Count, 4);
        PutLittleEndian(tiff, at + 8, entries[i].Value, entries[i].Type == 3 ? 2 : 4);
    }
    PutLittleEndian(tiff, kDirectoryAt + 2 + 12 * kEntries, 0, 4);
    for (uint32_t row = 0; row < rows; ++row) {
        PutLittleEndian(tiff, offsetsAt + 4 * row, kPixelsAt + row, 4);
        PutLittleEndian(tiff, countsAt + 4 * row, 1, 4);
    }
    return tiff;
}

} // namespace

// Another program may shorten a source while its tags are being read. That
// must cost at most its tags, never the process (and with it the batch).
TEST(MetadataOfASource, ACutWhileItsTagsAreReadCostsNoMoreThanTheTags)
{
    TempDir dir;
    const std::string path = dir.File("cut.tif");
    const std::vector<uint8_t> tiff = TiffWithLongStripTables(2'000'000);
    WriteBytes(path, tiff);
    TImageMetadata whole;
    whole.ReadFile(path, true);
    EXPECT_TRUE(whole.Turnable());
    EXPECT_NE(whole.PendingOrientation(), 1);

    for (int round = 0; round < 8; ++round) {
        WriteBytes(path, tiff);
        std::thread cutter([&path, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15 * round));
            fs::resize_file(path, 4096);
        });
        TImageMetadata metadata;
        metadata.ReadFile(path, true);
        cutter.join();
    }
}
