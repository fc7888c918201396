// GCC 12 warns falsely (-Wrestrict) on some std::string concatenations here.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Bitmap.h"
#include "CliTestSupport.h"
#include "MetafileBuilder.h"
#include "FormatCodes.h"
#include "ImageListFile.h"
#include "TestSupport.h"
#include "../codecs/PngTestSupport.h"

using namespace testsupport;
using namespace clitest;
namespace fs = std::filesystem;

// Each argument string below must make the converter exit with status 2 before converting
// anything. The cases cover no inputs, an unknown format name, a plain file with no --to, an
// out-of-range JPEG quality, an unknown GIF background, a missing options file, and an --out
// folder placed under an existing file.
TEST(ConvertCli, BadUsageExitsWithTwo)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    const std::string cases[] = {
        "",                                      // no files
        "--to XYZ " + Quote(dir.File("a.bmp")), // unknown format
        Quote(dir.File("a.bmp")),                // a plain file needs --to
        "--to bmp --jpeg-quality 101 " + Quote(dir.File("a.bmp")),
        "--to bmp --gif-background nocolour " + Quote(dir.File("a.bmp")),
        "--to bmp --options " + Quote(dir.File("missing.ini")) + " " + Quote(dir.File("a.bmp")),
        "--to bmp --out " + Quote(dir.File("a.bmp") + "/sub") + " " + Quote(dir.File("a.bmp")),
    };
    for (const std::string& args : cases) {
        Result r = Convert(args);
        EXPECT_EQ(r.Status, 2) << args << "\n" << r.Out;
    }
    // Only a.bmp may remain in the folder, so none of the rejected command lines wrote an output
    // or a temporary file.
    EXPECT_EQ(FileCount(dir.Path()), 1u);
    // --help is the one usage here expected to exit 0, and its text must list the flags, for
    // example --jpeg-quality.
    Result help = Convert("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("--jpeg-quality"), std::string::npos);
}

// A torn input between two good ones must not stop the batch. The good files still convert, the
// status becomes 1, and the bad file gets its own stderr line prefixed with the program name and
// its path.
TEST(ConvertCli, OneBadFileAmongGoodOnes)
{
    TempDir dir;
    MakeBmp(dir.File("one.bmp"), 6, 4, 1);
    MakeBmp(dir.File("two.bmp"), 3, 9, 2);
    MakeTornBmp(dir.File("bad.bmp"));
    Result r = Convert("--to wmf --out " + Quote(dir.File("out")) + " " + Quote(dir.File("one.bmp")) + " " +
                       Quote(dir.File("bad.bmp")) + " " + Quote(dir.File("two.bmp")));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_TRUE(fs::exists(dir.File("out/one.wmf")));
    EXPECT_TRUE(fs::exists(dir.File("out/two.wmf")));
    EXPECT_FALSE(fs::exists(dir.File("out/bad.wmf")));
    EXPECT_NE(r.Out.find("rastiva-convert: " + dir.File("bad.bmp") + ": "), std::string::npos) << r.Out;
    // The summary counts the failed file as a task too: 3 tasks, 2 succeeded, 1 failed.
    EXPECT_NE(r.Out.find("Task Count:        3  images"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Succeeded:         2  images"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Failed:            1  images"), std::string::npos) << r.Out;
}

// Six BMPs of different sizes and seeds are converted to two formats, once with one worker and
// once with two. Every output must match byte for byte, so the number of workers must not change
// what is written.
TEST(ConvertCli, ParallelWorkersWriteTheSameBytes)
{
    TempDir dir;
    std::string files;
    for (int i = 0; i < 6; ++i) {
        MakeBmp(dir.File("p" + std::to_string(i) + ".bmp"), 5 + i, 4 + 2 * i, static_cast<uint8_t>(i * 30));
        files += " " + Quote(dir.File("p" + std::to_string(i) + ".bmp"));
    }
    for (const char* format : {"bmp", "emf"}) {
        ASSERT_EQ(Convert(std::string("--to ") + format + " -j 1 --out " + Quote(dir.File("one")) + files).Status, 0);
        ASSERT_EQ(Convert(std::string("--to ") + format + " -j 2 --out " + Quote(dir.File("two")) + files).Status, 0);
    }
    // The six inputs in two formats give 12 files in the one-worker folder. Each of them is
    // compared with the file of the same name in the two-worker folder.
    ASSERT_EQ(FileCount(dir.File("one")), 12u);
    for (const auto& entry : fs::directory_iterator(dir.File("one")))
        EXPECT_EQ(ReadBytes(entry.path().string()), ReadBytes(dir.File("two/" + entry.path().filename().string())))
            << entry.path();
}

TEST(ConvertCli, UnwritableTargetFailsCleanly)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 9);
    // Because a folder already has the output name, the write must fail.
    fs::create_directories(dir.File("out/a.emf")); // the output name is taken by a folder
    Result r = Convert("--to emf --out " + Quote(dir.File("out")) + " " + Quote(dir.File("a.bmp")));
    EXPECT_EQ(r.Status, 1) << r.Out;
    // The count of 1 is that folder alone, so a failed write may leave no temporary file next to
    // it.
    EXPECT_EQ(FileCount(dir.File("out")), 1u) << "a temporary file was left behind";
    EXPECT_TRUE(fs::is_directory(dir.File("out/a.emf")));
}

// Each list row carries its own format code, and this run passes no --to. The expected outputs
// show code 4 giving .wmf and code 5 giving .emf, and a row marked failed is still converted. The
// done row for b.bmp is skipped and reported, and d.bmp's row is the one expected to fail with "no
// target format".
TEST(ConvertCli, ImageListsKeepTheirFormatsAndSkipDoneRows)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    MakeBmp(dir.File("b.bmp"), 4, 4, 2);
    MakeBmp(dir.File("c.bmp"), 4, 4, 3);
    MakeBmp(dir.File("d.bmp"), 4, 4, 4);
    WriteImageListFile(dir.File("list.ild"), {{rsWaiting, dir.File("a.bmp"), 4},
                                              {rsDone, dir.File("b.bmp"), 4},
                                              {rsFailed, dir.File("c.bmp"), 5},
                                              {rsWaiting, dir.File("d.bmp"), 43}});
    Result r = Convert("--out " + Quote(dir.File("out")) + " " + Quote(dir.File("list.ild")));
    EXPECT_EQ(r.Status, 1) << r.Out; // the row without a format fails
    EXPECT_TRUE(fs::exists(dir.File("out/a.wmf")));
    EXPECT_FALSE(fs::exists(dir.File("out/b.wmf")));
    EXPECT_TRUE(fs::exists(dir.File("out/c.emf")));
    EXPECT_NE(r.Out.find("skipped " + dir.File("b.bmp")), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("no target format"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Succeeded:         2  images"), std::string::npos) << r.Out;
}

TEST(ConvertCli, OptionsFileAndFlagsAreApplied)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    // A JPEG row with no extension ticked in the settings file writes nothing and fails.
    WriteBytes(dir.File("opts.ini"), {});
    {
        std::string text = "[JPEGOptions]\nExt=15\n";
        WriteBytes(dir.File("opts.ini"), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Two files must remain in the folder, a.bmp and opts.ini. So the JPEG row fails and leaves no
    // .jpg behind.
    Result r = Convert("--to jpg --options " + Quote(dir.File("opts.ini")) + " " + Quote(dir.File("a.bmp")));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("No file was written"), std::string::npos) << r.Out;
    EXPECT_EQ(FileCount(dir.Path()), 2u);
}

TEST(ConvertCli, APngBackgroundFlagMeansUsingIt)
{
    using namespace pngtest;
    TempDir dir;
    // Two pixels: fully transparent green, then opaque red.
    const Bytes raw = {0, 0, 255, 0, 0, 255, 0, 0, 255};
    const Bytes png = Concat({Signature(), Chunk("IHDR", IhdrBody(2, 1, 8, 6)), Chunk("IDAT", Deflate(raw)),
                              Chunk("IEND", {})});
    WriteBytes(dir.File("a.png"), png);
    struct Case {
        const char* Flags;
        TColor32 Transparent; // what the transparent pixel becomes
    };
    // Giving a background colour turns its use on. --no-png-use-background turns it off whether it
    // comes before or after the colour, and then the transparent pixel keeps its own key colour,
    // black.
    const Case cases[] = {
        {"--png-background White", 0xFFFFFF},
        {"--png-background '#0000FF' --png-use-background", 0x0000FF},
        {"--png-background White --no-png-use-background", 0x000000}, // its own key colour: black
        {"--no-png-use-background --png-background White", 0x000000},
        {"", 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        // An empty options file (/dev/null) leaves the flags alone to decide the background.
        Result r = Convert(std::string("--to bmp --options /dev/null ") + c.Flags + " --out " +
                           Quote(dir.File("out")) + " " + Quote(dir.File("a.png")));
        ASSERT_EQ(r.Status, 0) << r.Out;
        TBitmap bmp;
        bmp.LoadFromFile(dir.File("out/a.bmp"));
        const uint8_t* row = bmp.ScanLine(0);
        // BMP rows store each pixel as blue, green, red, so the bytes are put back together as
        // 0xRRGGBB before they are compared.
        EXPECT_EQ((row[2] << 16) | (row[1] << 8) | row[0], static_cast<int>(c.Transparent));
        // The opaque red pixel must stay red in every case.
        EXPECT_EQ((row[5] << 16) | (row[4] << 8) | row[3], 0xFF0000);
    }
}

TEST(ConvertCli, DamagedMetafilesFailWithTheirReasonAndLeaveNoOutput)
{
    TempDir dir;
    TWmfBuilder wmf;
    const std::vector<uint8_t> good = wmf.SolidFillNoOutline(0xFF).Rectangle(2, 2, 8, 8).Placeable(0, 0, 10, 10, 96);
    WriteBytes(dir.File("good.wmf"), good);
    // cut.wmf is the good metafile with its last 8 bytes removed.
    WriteBytes(dir.File("cut.wmf"), std::vector<uint8_t>(good.begin(), good.end() - 8));
    TEmfBuilder emf(10, 10);
    std::vector<uint8_t> badSize = emf.SolidFillNoOutline(0xFF).Bytes();
    // The expected message below names byte 108 and size 6, matching this patch.
    badSize.at(108 + 4) = 6; // the first record's size: below 8
    WriteBytes(dir.File("bad.emf"), badSize);
    Result r = Convert("--to png --out " + Quote(dir.File("out")) + " " + Quote(dir.File("good.wmf")) + " " +
                       Quote(dir.File("cut.wmf")) + " " + Quote(dir.File("bad.emf")));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_TRUE(fs::exists(dir.File("out/good.png")));
    // Only good.png may appear. A damaged metafile must fail with its parser's reason and write
    // nothing, not even a partial file.
    EXPECT_EQ(FileCount(dir.File("out")), 1u);
    EXPECT_NE(r.Out.find(dir.File("cut.wmf") + ": A Windows metafile record at byte"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(dir.File("bad.emf") + ": An enhanced metafile record at byte 108 has the size 6"),
              std::string::npos)
        << r.Out;
}

TEST(ConvertCli, NumberFlagsSayWhetherTheValueIsNoNumberOrOutOfRange)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    struct Case {
        std::string Flag;
        std::string OutOfRange; // a number outside the flag's range
        std::string Range;      // as the message gives it
    };
    const Case cases[] = {
        {"--jpeg-quality", "101", "0 to 100"},
        {"--png-level", "10", "0 to 9"},
        {"--tif-quality", "-1", "0 to 100"},
        {"--jp2-quality", "1000", "0 to 100"},
        {"--max-pixels", "268435457", "0 to 268435456"},
        {"-j", "0", "1 to 256"},
    };
    for (const Case& c : cases) {
        // Each value is rejected as not a whole number: letters, a trailing letter, the empty
        // string, a leading space and a hex prefix. The message must not mention a range.
        for (const std::string value : {"abc", "12x", "", " 5", "0x10"}) {
            Result r = ConvertIn(dir.Path(), "--to png " + c.Flag + " " + Quote(value) + " a.bmp");
            EXPECT_EQ(r.Status, 2) << c.Flag << " " << value << "\n" << r.Out;
            EXPECT_NE(r.Out.find("Value \"" + value + "\" is not a whole number"), std::string::npos)
                << c.Flag << " " << value << "\n"
                << r.Out;
            EXPECT_EQ(r.Out.find("range"), std::string::npos) << r.Out;
        }
        // A well-formed number outside the flag's limits gets a different message, which gives the
        // range.
        Result r = ConvertIn(dir.Path(), "--to png " + c.Flag + " " + c.OutOfRange + " a.bmp");
        EXPECT_EQ(r.Status, 2) << r.Out;
        EXPECT_NE(r.Out.find("Value " + c.OutOfRange + " not in range " + c.Range), std::string::npos) << r.Out;
    }
    // Every run above exited 2, so only a.bmp remains in the folder.
    EXPECT_EQ(FileCount(dir.Path()), 1u);
    // The ends of each range are numbers like any other.
    EXPECT_EQ(ConvertIn(dir.Path(), "--to png --jpeg-quality 100 --png-level 0 -j 256 a.bmp").Status, 0);
}

// Control characters in file names must appear escaped in error lines, as \r, \t, \x01 and \n, and
// never as raw bytes.
TEST(ConvertCli, MessagesShowControlCharactersInNamesEscaped)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    MakeBmp(dir.File("tab\there.bmp"), 4, 4, 2);
    // A FIFO named with byte 0x01 is not a regular file, so opening it fails with a message that
    // must show the escaped name.
    ASSERT_EQ(::mkfifo(dir.File("pipe\x01.bmp").c_str(), 0600), 0);
    fs::create_directories(dir.File("x"));
    fs::create_directories(dir.File("y"));
    // Two inputs with the same file name in different folders both map to flat/new\nline.png under
    // --out flat. With -j 1 the y/ file comes second and is the one refused.
    MakeBmp(dir.File("x/new\nline.bmp"), 4, 4, 3);
    MakeBmp(dir.File("y/new\nline.bmp"), 4, 4, 4);
    // A list saved on Windows: every name ends in a carriage return.
    WriteBytes(dir.File("windows.list"), {'a', '.', 'b', 'm', 'p', '\r', '\n'});
    struct Case {
        std::string Arguments;
        std::string Line; // on stderr
    };
    // A list file with CRLF endings leaves \r in the name, so the extension becomes ".bmp\r" and
    // is unknown.
    const Case cases[] = {
        {"--to png --files-from windows.list", "rastiva-convert: a.bmp\\r: Unknown picture file extension (.bmp\\r)"},
        {"--to bmp " + Quote("tab\there.bmp"),
         "rastiva-convert: tab\\there.bmp: tab\\there.bmp would replace its own source; use --in-place to allow it"},
        {"--to png " + Quote("pipe\x01.bmp"),
         "rastiva-convert: pipe\\x01.bmp: Cannot open file \"pipe\\x01.bmp\". Not a regular file"},
        {"--to png -j 1 --out flat " + Quote("x/new\nline.bmp") + " " + Quote("y/new\nline.bmp"),
         "rastiva-convert: y/new\\nline.bmp: flat/new\\nline.png would overwrite the output of x/new\\nline.bmp"},
    };
    for (const Case& c : cases) {
        Result r = ConvertIn(dir.Path(), c.Arguments);
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find(c.Line + "\n"), std::string::npos) << r.Out;
        // No raw \r, tab or 0x01 may appear anywhere in the output. Newline cannot be checked this
        // way, because every message line ends in one.
        EXPECT_EQ(r.Out.find_first_of("\r\t\x01"), std::string::npos) << r.Out;
    }
    // Once the list's line ends are mended, the file converts.
    WriteBytes(dir.File("windows.list"), {'a', '.', 'b', 'm', 'p', '\n'});
    // With plain LF endings the same list gives the name a.bmp, which converts beside its source.
    EXPECT_EQ(ConvertIn(dir.Path(), "--to png --files-from windows.list").Status, 0);
    EXPECT_TRUE(fs::exists(dir.File("a.png")));
}
