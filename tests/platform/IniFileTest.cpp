/*
 * Exercises TIniFile on real files in a temporary folder. The tests read keys and sections
 * case-insensitively from hand-written text full of comments, CRLF line ends and repeats. They
 * parse integers and booleans, fall back to defaults, and rewrite files while keeping untouched
 * lines. Writes reach disk at once unless wrapped in BeginUpdate and EndUpdate, which read once
 * and write once at the end. An unwritable folder or unreadable file must raise EIniFileException
 * naming the file and leave the disk as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Exceptions.h"
#include "IniFile.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// Bytes are taken unchanged, so expectations see exactly the line ends TIniFile wrote.
std::string ReadText(const std::string& path)
{
    auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Writes bytes unchanged, so the \r\n and \r\r\n in the test data reach the file as given.
void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Only EIniFileException is caught; anything else escapes and fails the test, and a call that
// raises nothing returns a text no message matches.
std::string RaisedMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EIniFileException& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

// A hand-written file with the things a user or another program leaves in
// one: Windows line ends, blanks, comments, stray text, a repeated section.
const char* const kHandWritten = "; settings\r\n"
                                 "Orphan=before any section\r\n"
                                 "  [ Settings ]  \r\n"
                                 "  SameDirectory =  0  \r\n"
                                 "Path=C:\\out\\=;\"x\" y\r\n"
                                 "this line is malformed\r\n"
                                 ";Count=99\r\n"
                                 "Count=5\r\n"
                                 "count=6\r\n"
                                 "\r\n"
                                 "[settings]\r\n"
                                 "Extra=second section of the same name\r\n"
                                 "[JPEGOptions]\r\n"
                                 "Smoothing=3\r\r\n" // a line end doubled on its way from Windows
                                 "CompressionQuality=$4B";

} // namespace

// The expected results show several rules. Names and values are trimmed, and a value runs from the
// first '=' to the line end. A line without '=' yields no key, and a doubled \r does not reach the
// value.
TEST(IniFileTest, ReadsKeysCaseInsensitivelyFromTheFirstMatch)
{
    TempDir dir;
    WriteText(dir.File("options.ini"), kHandWritten);
    TIniFile ini(dir.File("options.ini"));

    struct Case {
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"Settings", "SameDirectory", "0"},
        {"SETTINGS", "samedirectory", "0"},
        {"Settings", "Path", "C:\\out\\=;\"x\" y"},
        {"Settings", "COUNT", "5"},
        {"Settings", "Extra", "missing"},  // only the first section of a name counts
        {"Settings", "Orphan", "missing"}, // keys before any section belong to none
        {"Settings", "this line is malformed", "missing"},
        {"jpegoptions", "CompressionQuality", "$4B"}, // last line without a line end
        {"JPEGOptions", "Smoothing", "3"},
        {"Nothing", "Path", "missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "missing"), c.Expected) << c.Section << "/" << c.Key;

    // $4B reads as hex 75 rather than the default 70.
    EXPECT_EQ(ini.ReadInteger("JPEGOptions", "CompressionQuality", 70), 75);
    EXPECT_EQ(ini.ReadInteger("JPEGOptions", "Smoothing", 0), 3);
    EXPECT_FALSE(ini.ReadBool("Settings", "SameDirectory", true));
    // Each section name is listed once, in its first spelling, though [settings] appears twice.
    EXPECT_EQ((std::vector<std::string>{"Settings", "JPEGOptions"}), ini.ReadSections());
    // Keys come from the first [Settings] only; Count and count are listed once, and neither the
    // comment nor the malformed line appears.
    EXPECT_EQ((std::vector<std::string>{"SameDirectory", "Path", "Count"}), ini.ReadSection("settings"));
    EXPECT_TRUE(ini.SectionExists("jpegOPTIONS"));
    EXPECT_TRUE(ini.ValueExists("settings", "PATH"));
    EXPECT_FALSE(ini.ValueExists("settings", "Extra"));
}

// A sign, surrounding spaces and a $ or 0x prefix are accepted. Hex up to 32 bits wraps into the
// signed range, so $FFFFFFFF gives -1. Decimal outside int, or anything trailing the digits, gives
// the default.
TEST(IniFileTest, ReadsNumbersInDecimalAndHexAndFallsBackToTheDefault)
{
    TempDir dir;
    struct Case {
        const char* Text;
        int Expected; // the default is -7
    } cases[] = {
        {"42", 42},
        {"-15", -15},
        {"+8", 8},
        {" 12 ", 12},
        {"$FF", 255},
        {"$ff", 255},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -7},
        {"-2147483649", -7},
        {"$100000000", -7},
        {"12abc", -7},
        {"abc", -7},
        {"", -7},
        {"$", -7},
        {"0x", -7},
        {"1.5", -7},
        {"- 3", -7},
        {"true", -7},
        {"$G1", -7},
    };
    // Keys k0, k1, … give each case its own line in section [N].
    auto keyOf = [](size_t i) { return std::string(1, 'k').append(std::to_string(i)); };
    std::string text = "[N]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += keyOf(i) + "=" + cases[i].Text + "\n";
    text += "[B]\nminus=-1\nhex=$10\nzero=0\nhexzero=0x0\nword=true\n";
    WriteText(dir.File("n.ini"), text);

    TIniFile ini(dir.File("n.ini"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInteger("N", keyOf(i), -7), cases[i].Expected) << cases[i].Text;

    // Booleans are numbers: anything but 0 is true, text keeps the default.
    EXPECT_TRUE(ini.ReadBool("B", "minus", false));
    // $10 is 16, nonzero, so true; 0x0 is zero, so false.
    EXPECT_TRUE(ini.ReadBool("B", "hex", false));
    EXPECT_FALSE(ini.ReadBool("B", "zero", true));
    EXPECT_FALSE(ini.ReadBool("B", "hexzero", true));
    EXPECT_FALSE(ini.ReadBool("B", "word", false));
    EXPECT_TRUE(ini.ReadBool("B", "word", true));
}

// A file that does not exist reads as empty: each read gives its default and no section exists.
TEST(IniFileTest, MissingFileSectionOrKeyGivesTheDefaults)
{
    TempDir dir;
    TIniFile missing(dir.File("none.ini"));
    EXPECT_EQ(missing.ReadString("Settings", "Path", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("Settings", "Count", 3), 3);
    EXPECT_TRUE(missing.ReadBool("Settings", "SameDirectory", true));
    EXPECT_FALSE(missing.SectionExists("Settings"));
    EXPECT_TRUE(missing.ReadSections().empty());
    EXPECT_TRUE(missing.ReadSection("Settings").empty());
    // Deleting from a missing file creates nothing.
    missing.DeleteKey("Settings", "Path");
    missing.EraseSection("Settings");
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));

    WriteText(dir.File("one.ini"), "[Settings]\nPath=x\nEmpty=\n");
    TIniFile one(dir.File("one.ini"));
    EXPECT_EQ(one.ReadString("Other", "Path", "d"), "d");
    EXPECT_EQ(one.ReadString("Settings", "Count", "d"), "d");
    EXPECT_EQ(one.ReadString("Settings", "Empty", "d"), ""); // present but empty is not missing
    // The empty value is present but not a number, so ReadInteger falls back to 9.
    EXPECT_EQ(one.ReadInteger("Settings", "Empty", 9), 9);
}

// The first write creates the file. Sections appear in the order first written, each after the
// first preceded by a blank line. A later write that differs only in case goes into the existing
// section or key.
TEST(IniFileTest, WritesSectionsAndKeysInWrittenOrderWithValuesVerbatim)
{
    TempDir dir;
    TIniFile ini(dir.File("options.ini"));
    ini.WriteBool("Settings", "SameDirectory", true);
    ini.WriteString("Settings", "Path", "");
    ini.WriteInteger("METAOptions", "BackColor", 16777215);
    // -2147483647 - 1 spells INT_MIN without an out-of-range literal; it must be written and read
    // back in full.
    ini.WriteInteger("Settings", "Count", -2147483647 - 1);
    ini.WriteString("metaoptions", "Note", "a=b; \"quoted\"  two  spaces");
    ini.WriteBool("SETTINGS", "SAMEDIRECTORY", false); // replaced in place, spelling kept
    ini.WriteString("Settings", "path", "/out/");

    // Path keeps its first position though written twice, and [METAOptions] keeps the case of its
    // first write.
    EXPECT_EQ(ReadText(ini.FileName()), "[Settings]\n"
                                        "SameDirectory=0\n"
                                        "Path=/out/\n"
                                        "Count=-2147483648\n"
                                        "\n"
                                        "[METAOptions]\n"
                                        "BackColor=16777215\n"
                                        "Note=a=b; \"quoted\"  two  spaces\n");
    EXPECT_EQ(ini.ReadString("MetaOptions", "note", ""), "a=b; \"quoted\"  two  spaces");
    EXPECT_EQ(ini.ReadInteger("Settings", "Count", 0), INT_MIN);
    EXPECT_FALSE(ini.ReadBool("Settings", "SameDirectory", true));
}

// The expected text shows how a rewrite behaves. Line ends become \n and a missing final one is
// added. New keys follow the section's last key line, ahead of its comments and stray text. An
// empty section gets them right after its header, and a rewritten key loses its surrounding
// spaces.
TEST(IniFileTest, RewriteKeepsCommentsAndStrayLinesAndAppendsAtTheSectionsEnd)
{
    TempDir dir;
    WriteText(dir.File("a.ini"), "; top comment\r\n"
                                 "[A]\r\n"
                                 "one=1\r\n"
                                 "; about one\r\n"
                                 "stray text\r\n"
                                 "\r\n"
                                 "[Empty]\r\n"
                                 "[B]\r\n"
                                 "  two = 2  ");
    TIniFile ini(dir.File("a.ini"));
    ini.WriteString("a", "three", "3");
    ini.WriteString("A", "four", "4");
    ini.WriteString("empty", "five", "5");
    ini.WriteString("b", "six", "6");
    // A new section goes at the end, after a blank line.
    ini.WriteString("C", "seven", "7");
    ini.WriteString("b", "TWO", "22");

    EXPECT_EQ(ReadText(ini.FileName()), "; top comment\n"
                                        "[A]\n"
                                        "one=1\n"
                                        "three=3\n"
                                        "four=4\n"
                                        "; about one\n"
                                        "stray text\n"
                                        "\n"
                                        "[Empty]\n"
                                        "five=5\n"
                                        "[B]\n"
                                        "two=22\n"
                                        "six=6\n"
                                        "\n"
                                        "[C]\n"
                                        "seven=7\n");
}

// Only x leaves [A]; deleting a key or section that does not exist does nothing and raises
// nothing.
TEST(IniFileTest, ErasesSectionsAndDeletesKeys)
{
    TempDir dir;
    WriteText(dir.File("e.ini"), "[A]\nx=1\ny=2\n\n[B]\n; b's comment\nz=3\n\n[a]\nw=4\n[C]\nv=5\n");
    TIniFile ini(dir.File("e.ini"));

    ini.DeleteKey("a", "X");
    ini.DeleteKey("A", "nothing");
    ini.DeleteKey("Nowhere", "y");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_EQ(ini.ReadString("A", "y", ""), "2");

    ini.EraseSection("a"); // every section of the name goes, with its lines
    ini.EraseSection("Nowhere");
    EXPECT_FALSE(ini.SectionExists("A"));
    // A section's lines run up to the next header, so the blank line after y=2 goes with [A] while
    // the one after z=3 stays with [B].
    EXPECT_EQ(ReadText(ini.FileName()), "[B]\n; b's comment\nz=3\n\n[C]\nv=5\n");
}

// Each failed write raises on its own with the file's name, and the missing folder is not created.
TEST(IniFileTest, FailedWriteRaisesAndLeavesNoFile)
{
    TempDir dir;
    std::string name = dir.File("data") + "/options.ini"; // the folder "data" is missing
    TIniFile ini(name);
    EXPECT_EQ(RaisedMessage([&] { ini.WriteInteger("Settings", "Count", 1); }), "Unable to write to " + name);
    EXPECT_EQ(RaisedMessage([&] { ini.WriteString("Settings", "Path", "x"); }), "Unable to write to " + name);
    EXPECT_FALSE(std::filesystem::exists(dir.File("data")));
}

// BeginUpdate reads the file once into memory. Edits and reads then use that copy, and nothing
// reaches disk until EndUpdate writes the copy over whatever is there.
TEST(IniFileTest, AnUpdateReadsOnceAndWritesOnceAtItsEnd)
{
    TempDir dir;
    WriteText(dir.File("u.ini"), "[A]\nx=1\n");
    TIniFile ini(dir.File("u.ini"));
    ini.BeginUpdate();
    ini.WriteInteger("A", "y", 2);
    ini.WriteString("B", "z", "three");
    ini.DeleteKey("A", "x");
    EXPECT_EQ(ini.ReadInteger("A", "y", 0), 2); // reads see the update's copy
    WriteText(dir.File("u.ini"), "[A]\nx=9\n"); // changes made meanwhile are not read
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    // The outside change stays on disk until EndUpdate replaces it.
    EXPECT_EQ(ReadText(ini.FileName()), "[A]\nx=9\n");
    ini.EndUpdate();
    EXPECT_EQ(ReadText(ini.FileName()), "[A]\ny=2\n\n[B]\nz=three\n");

    // An update in a missing folder fails when it is written.
    const std::string missing = dir.File("data") + "/options.ini";
    // The failing write goes unnoticed until EndUpdate tries it.
    TIniFile lost(missing);
    lost.BeginUpdate();
    lost.WriteInteger("Settings", "Count", 1);
    EXPECT_EQ(RaisedMessage([&] { lost.EndUpdate(); }), "Unable to write to " + missing);
    EXPECT_FALSE(std::filesystem::exists(dir.File("data")));
}

TEST(IniFileTest, FailedWriteInReadOnlyFolderKeepsTheOldFile)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    std::string name = dir.File("data") + "/options.ini";
    const std::string original = "[Settings]\nCount=4\n";
    WriteText(name, original);
    // 0555 lets the folder be read and entered but not written, so no file can be created or
    // replaced in it.
    ASSERT_EQ(::chmod(dir.File("data").c_str(), 0555), 0);
    {
        // Root writes into read-only folders regardless.
        std::ofstream probe(dir.File("data") + "/probe");
        if (probe.is_open())
            GTEST_SKIP() << "read-only folders are writable for this user";
    }

    TIniFile ini(name);
    EXPECT_EQ(RaisedMessage([&] { ini.WriteInteger("Settings", "Count", 5); }), "Unable to write to " + name);
    EXPECT_EQ(RaisedMessage([&] { ini.EraseSection("Settings"); }), "Unable to write to " + name);
    EXPECT_EQ(ReadText(name), original);
    // Reads still work after the failed writes and see the old value 4.
    EXPECT_EQ(ini.ReadInteger("Settings", "Count", 0), 4);
    // Only options.ini may remain in the folder.
    auto entries = std::distance(std::filesystem::directory_iterator(dir.File("data")), {});
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// 0200 leaves the file writable but unreadable for its owner. Reads therefore give defaults, and a
// write must refuse rather than replace contents it could not load.
TEST(IniFileTest, UnreadableFileIsNeitherReadNorOverwritten)
{
    TempDir dir;
    std::string name = dir.File("options.ini");
    WriteText(name, "[Settings]\nCount=4\n");
    ASSERT_EQ(::chmod(name.c_str(), 0200), 0);
    if (std::ifstream(name).is_open())
        GTEST_SKIP() << "unreadable files are readable for this user";

    TIniFile ini(name);
    EXPECT_EQ(ini.ReadInteger("Settings", "Count", 9), 9);
    // Rewriting what could not be read would lose it.
    EXPECT_EQ(RaisedMessage([&] { ini.WriteString("Settings", "Path", "x"); }), "Unable to write to " + name);
    // Read permission is restored only to confirm the contents survived.
    ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
    EXPECT_EQ(ReadText(name), "[Settings]\nCount=4\n");
}
