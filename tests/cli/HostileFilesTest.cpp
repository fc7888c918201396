// Files of a few bytes to a few kilobytes that declare huge images or endless
// work, a truncated picture, special files, and outputs that are links: each
// ends with a clear refusal or within its bound, and never a false success.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "HostileFiles.h"
#include "TestSupport.h"

using namespace clitest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kRaise = "raise it in the options or with --max-pixels";

std::vector<uint8_t> TruncatedJpeg(uint16_t width, uint16_t height)
{
    TempDir dir;
    MakeBmp(dir.File("small.bmp"), 64, 64, 9);
    Convert("--to jpg --out " + Quote(dir.Path()) + " " + Quote(dir.File("small.bmp")));
    std::vector<uint8_t> jpeg = ReadBytes(dir.File("small.jpg"));
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    jpeg.resize(402);
    return jpeg;
}

} // namespace

TEST(HostileFiles, SmallFilesThatDeclareTooMuchAreRefusedWithTheLimitThatStoppedThem)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::string Message; // part of the refusal
    };
    const std::vector<uint8_t> shortIdat(1000, 0);
    const Case cases[] = {
        {"rle.bmp", hostile::RleBmp(16384, 16384), "Image too large (16384 x 16384): the limit is 178956970 pixels; " + kRaise},
        {"screen.gif", hostile::GifWithScreen(16384, 16384), "Image too large (16384 x 16384)"},
        {"grown.gif", hostile::GifWithScreen(2, 2, 16000, 16000), "Image too large (16001 x 16001)"},
        {"header.png", hostile::PngDeclaring(16384, 16384, {}), "Image too large (16384 x 16384)"},
        // Within the limit, but 1000 bytes of data cannot fill 13000 x 13000
        // RGBA pixels: refused before the image is allocated.
        {"short.png", hostile::PngDeclaring(13000, 13000, shortIdat), "it has missing image parts"},
        {"progressive.jpg", hostile::ProgressiveJpeg(16384, 16384, 10, 1000), "Image too large (16384 x 16384)"},
        {"passes.jpg", hostile::ProgressiveJpeg(4096, 4096, 990, hostile::ProgressiveDcBytes(4096, 4096)),
         "JPEG file needs too much work (990 scans of 4096 x 4096 pixels, at most 255 at that size): the limit is "
         "178956970 pixels; " + kRaise},
        {"scans.jpg", hostile::ProgressiveJpeg(64, 64, 1200, 8), "JPEG file has more than 1000 scans"},
        // libjpeg would fill the missing rows with grey and call it done.
        {"truncated.jpg", TruncatedJpeg(16000, 11000), "JPEG error #"},
    };
    TempDir dir;
    std::string names;
    for (const Case& c : cases) {
        WriteBytes(dir.File(c.Name), c.Bytes);
        names += std::string(" ") + c.Name;
    }
    const Result r = ConvertIn(dir.Path(), "--to bmp --out out" + names);
    EXPECT_EQ(r.Status, 1) << r.Out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_LE(c.Bytes.size(), 100'000u);
        const size_t line = r.Out.find(std::string("rastiva-convert: ") + c.Name + ": ");
        ASSERT_NE(line, std::string::npos) << r.Out;
        EXPECT_NE(r.Out.substr(line, r.Out.find('\n', line) - line).find(c.Message), std::string::npos) << r.Out;
    }
    EXPECT_EQ(FileCount(dir.File("out")), 0u) << "a refused file left an output";
}

TEST(HostileFiles, TheUserSetsTheLimitAndAnImageJustUnderItConverts)
{
    TempDir dir;
    WriteBytes(dir.File("under.gif"), hostile::GifWithScreen(100, 100));
    WriteBytes(dir.File("over.gif"), hostile::GifWithScreen(101, 100));
    const Result r = ConvertIn(dir.Path(), "--to png --max-pixels 10000 --out out under.gif over.gif");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_TRUE(fs::exists(dir.File("out/under.png"))) << r.Out;
    EXPECT_FALSE(fs::exists(dir.File("out/over.png")));
    EXPECT_NE(r.Out.find("over.gif: Image too large (101 x 100): the limit is 10000 pixels; " + kRaise),
              std::string::npos)
        << r.Out;

    // 0: as large as the program can address; a tall RLE picture of 16.7
    // million pixels converts (one row a write made this take a minute).
    WriteBytes(dir.File("tall.bmp"), hostile::RleBmp(1, 16777216));
    const Result tall = ConvertIn(dir.Path(), "--to bmp --max-pixels 0 --out out tall.bmp");
    EXPECT_EQ(tall.Status, 0) << tall.Out;
    EXPECT_GT(fs::file_size(dir.File("out/tall.bmp")), 16777216u * 4);
}

TEST(HostileFiles, SpecialFilesAreRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.File("zero.bmp"));
    // A FIFO with no writer would block a reader for ever, and a device
    // never ends.
    const Result r = ConvertIn(dir.Path(), "--to png --out out pipe.png zero.bmp");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("pipe.png: Cannot open file \"pipe.png\". Not a regular file"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("zero.bmp: Cannot open file \"zero.bmp\". Not a regular file"), std::string::npos) << r.Out;
}

TEST(HostileFiles, AReplacedOutputKeepsItsPermissionsAndLinksButNeverSpecialBits)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 5, 4, 1);
    fs::create_directory(dir.File("out"));
    fs::create_directory(dir.File("real"));
    WriteBytes(dir.File("real/a.png"), {1, 2, 3});
    ASSERT_EQ(::chmod(dir.File("real/a.png").c_str(), 04751), 0);
    fs::create_symlink("../real/a.png", dir.File("out/a.png"));

    const Result r = ConvertIn(dir.Path(), "--to png --out out a.bmp");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_TRUE(fs::is_symlink(dir.File("out/a.png"))) << "the link was replaced by a file";
    EXPECT_GT(fs::file_size(dir.File("real/a.png")), 3u) << "the file the link points to was not replaced";
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("real/a.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    // A link to something that is not a regular file is refused, and left alone.
    fs::remove(dir.File("out/a.png"));
    fs::create_symlink("/dev/null", dir.File("out/a.png"));
    const Result device = ConvertIn(dir.Path(), "--to png --out out a.bmp");
    EXPECT_EQ(device.Status, 1) << device.Out;
    EXPECT_NE(device.Out.find("Not a regular file"), std::string::npos) << device.Out;
    EXPECT_EQ(fs::read_symlink(dir.File("out/a.png")), "/dev/null");
}

TEST(HostileFiles, AFailedWriteSaysWhatTheSystemSaid)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 400, 300, 1);
    // A file size limit of 8 KB makes the system refuse the write (SIGXFSZ
    // ignored, so the write fails instead of ending the process).
    Result r;
    r.Out = RunOutput("cd " + Quote(dir.Path()) + " && trap '' XFSZ && ulimit -f 8 && " + Converter() +
                          " --to bmp --out out a.bmp 2>&1",
                      &r.Status);
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("Stream write error: File too large"), std::string::npos) << r.Out;
    EXPECT_EQ(FileCount(dir.File("out")), 0u);
}
