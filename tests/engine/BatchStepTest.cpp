/*
 * Checks how the batch step maps image-list format codes and tags to targets and table rows, how
 * ConvertRow loads a source and then writes it or raises EConvertError, and how image-list files
 * store fixed-size records. Each conversion test builds a small bitmap in its own TempDir with
 * MakeSource, so outputs and leftovers can be counted per test. The list-file tests write records
 * and read them back, then cut or empty the file's bytes to see how partial data is handled.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BatchStep.h"
#include "Bitmap.h"
#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatTable.h"
#include "ImageListFile.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Writes a 5x3 32-bit bitmap and returns its path. Each row is 20 bytes (5 pixels of 4 bytes),
// filled with 10, 50 and 90 for rows 0 to 2.
std::string MakeSource(const TempDir& dir, const std::string& name = "src.bmp")
{
    TBitmap bmp(5, 3, pf32bit);
    for (int y = 0; y < 3; ++y)
        std::fill(bmp.ScanLine(y), bmp.ScanLine(y) + 20, static_cast<uint8_t>(40 * y + 10));
    bmp.SaveToFile(dir.File(name));
    return dir.File(name);
}

} // namespace

TEST(FormatCodes, EveryFormatMapsToItsTarget)
{
    // Each pair is a format code and the target type it must yield. Codes outside the table,
    // including 0 and 255, must yield none.
    const std::pair<TFormatCode, int> table[] = {{1, 0},  {2, 1},  {3, 2},  {4, 3},  {5, 4},
                                                 {6, 5},  {7, 7},  {8, 6},  {9, 8},  {10, 12},
                                                 {11, 13}, {12, 15}, {13, 16}, {14, 25}, {48, 11}};
    for (auto [code, target] : table)
        EXPECT_EQ(TargetTypeForFormat(code), std::optional<uint8_t>(static_cast<uint8_t>(target))) << code;
    for (TFormatCode code : {0, 43, 44, 45, 46, 47, 49, 50, 51, 255})
        EXPECT_FALSE(TargetTypeForFormat(code)) << code;
}

TEST(FormatCodes, TagsGiveTheirTableRows)
{
    EXPECT_EQ(FormatForTag(100)->Code, 1);
    EXPECT_EQ(FormatForTag(213)->SaveAsText, std::string("WBMP"));
    EXPECT_EQ(FormatForTag(113)->Caption, std::string("WAP"));
    EXPECT_EQ(FormatForTag(219)->Code, 48);
    EXPECT_EQ(FormatForTag(122)->Code, 51);
    EXPECT_EQ(FormatForTag(123), nullptr);
    EXPECT_EQ(FormatForTag(99), nullptr);
    int shown = 0;
    for (const TFormatInfo& info : FormatTable())
        shown += info.Shown;
    // Shown adds 0 or 1 per table row, so exactly 13 rows are shown.
    EXPECT_EQ(shown, 13);
    EXPECT_EQ(SaveAsTextForListByte(14), std::optional<std::string>("WAP"));
    EXPECT_FALSE(SaveAsTextForListByte(43));
}

TEST(BatchStep, BmpRowsAreWrittenIn24Bits)
{
    TempDir dir;
    const std::string source = MakeSource(dir);
    std::filesystem::create_directory(dir.File("out"));
    TConvertEngine engine;
    engine.SetOutputDir(dir.File("out"));
    // The engine's own default is 32-bit. The 24 read back at offset 28, the BMP header's
    // bits-per-pixel field, therefore comes from ConvertRow choosing the format for a BMP row.
    EXPECT_EQ(engine.File().OutputPixelFormat, pf32bit);
    EXPECT_EQ(ConvertRow(engine, source, 1), dir.File("out") + "/src.bmp");
    std::vector<uint8_t> bytes = ReadBytes(dir.File("out/src.bmp"));
    EXPECT_EQ(bytes[28], 24);
}

TEST(BatchStep, RowsThatWriteNothingFail)
{
    TempDir dir;
    const std::string source = MakeSource(dir);
    TConvertEngine engine;
    // Codes 12 and 13 map to targets 15 and 16, which have no writer. The error must name the
    // format, and the folder must still hold only the source.
    for (TFormatCode code : {12, 13}) {
        try {
            ConvertRow(engine, source, code);
            FAIL() << "no exception for " << code;
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find("No file was written"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(code == 12 ? "JNG" : "MNG"), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(BatchStep, RowWithoutFormatFailsAfterLoading)
{
    TempDir dir;
    const std::string source = MakeSource(dir);
    TConvertEngine engine;
    try {
        ConvertRow(engine, source, std::nullopt);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "The image list row has no target format");
    }
    // Width 5 shows the source was loaded before the missing format was reported.
    EXPECT_EQ(engine.Image().Width(), 5); // the file was loaded first
    // An unreadable file fails on loading, whatever the format.
    EXPECT_THROW(ConvertRow(engine, dir.File("missing.bmp"), std::nullopt), EStreamError);
}

TEST(ImageListFile, RecordsRoundTripAndPartialRecordsAreIgnored)
{
    TempDir dir;
    const std::string name = dir.File("list.ild");
    const std::vector<TImageListRecord> rows = {
        {rsDone, "/pictures/a.png", 1}, {rsWaiting, "/pictures/b c.jpg", 14}, {rsFailed, "/x/ü.tga", 255}};
    WriteImageListFile(name, rows);
    // Three records of 258 bytes each. In the first, byte 1 holds 15, the length of
    // /pictures/a.png. Bytes 2 to 256 hold the zero-padded name, and byte 257 holds the format
    // code 1.
    EXPECT_EQ(std::filesystem::file_size(name), 3 * 258u);
    EXPECT_EQ(ReadImageListFile(name), rows);

    std::vector<uint8_t> bytes = ReadBytes(name);
    EXPECT_EQ(bytes[0], 31);
    EXPECT_EQ(bytes[1], 15);
    EXPECT_EQ(bytes[257], 1);
    EXPECT_EQ(bytes[2 + 15], 0); // zero-filled after the name

    // 300 bytes is one whole 258-byte record plus 42 bytes of the next, which the reader drops. An
    // empty file gives no rows, while a missing one raises.
    bytes.resize(300); // one whole record and a piece
    WriteBytes(name, bytes);
    EXPECT_EQ(ReadImageListFile(name).size(), 1u);
    WriteBytes(name, {});
    EXPECT_TRUE(ReadImageListFile(name).empty());
    EXPECT_THROW(ReadImageListFile(dir.File("missing.ild")), EStreamError);
}

TEST(ImageListFile, LongNamesAreCutAtACharacterBoundary)
{
    TempDir dir;
    // '/' plus 253 'a' is 254 bytes. The two bytes of ü would end at byte 256, past the 255 name
    // bytes a record holds, so the whole character is dropped and 254 bytes stay.
    std::string longName = "/" + std::string(253, 'a') + "\xC3\xBC" + "tail.png"; // ü straddles byte 255
    WriteImageListFile(dir.File("l.ild"), {{rsWaiting, longName, 6}});
    auto rows = ReadImageListFile(dir.File("l.ild"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FileName.size(), 254u);
    EXPECT_EQ(rows[0].FileName, longName.substr(0, 254));
}
