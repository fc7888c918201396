// Message text: names with control characters shown escaped, and the escaped
// form of names in lists read back exactly.

#include <gtest/gtest.h>

#include <string>

#include "Exceptions.h"

using namespace std::string_literals;

TEST(PrintableName, EscapesControlCharactersAndNothingElse)
{
    struct Case {
        std::string Name;
        std::string Shown;  // in a message
        std::string InList; // with backslashes escaped too
    };
    const Case cases[] = {
        {"photo.png", "photo.png", "photo.png"},
        {"photo.png\r", "photo.png\\r", "photo.png\\r"},
        {"a\tb\nc.bmp", "a\\tb\\nc.bmp", "a\\tb\\nc.bmp"},
        {"bell\x07 esc\x1b del\x7f nul\0.bmp"s, "bell\\x07 esc\\x1b del\\x7f nul\\x00.bmp",
         "bell\\x07 esc\\x1b del\\x7f nul\\x00.bmp"},
        {"C:\\scans\\x41.bmp", "C:\\scans\\x41.bmp", "C:\\\\scans\\\\x41.bmp"},
        // UTF-8 and stray high bytes are no control characters.
        {"caf\xc3\xa9 \xe2\x82\xac \xff\x80.bmp", "caf\xc3\xa9 \xe2\x82\xac \xff\x80.bmp",
         "caf\xc3\xa9 \xe2\x82\xac \xff\x80.bmp"},
        {" spaced ~!\"'$.bmp", " spaced ~!\"'$.bmp", " spaced ~!\"'$.bmp"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(PrintableName(c.Name), c.Shown);
        EXPECT_EQ(PrintableName(c.Name, true), c.InList);
        EXPECT_EQ(UnescapeName(c.InList), c.Name);
    }
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(UnescapeName(PrintableName(everyByte, true)), everyByte);
    EXPECT_EQ(PrintableName(everyByte, true).find_first_of("\t\n\r"s + '\0'), std::string::npos);
}

TEST(PrintableName, UnescapeRefusesWhatNoEscapedNameHolds)
{
    EXPECT_EQ(UnescapeName("a\\x4A\\x4a.bmp"), "aJJ.bmp");
    for (const char* text : {"a\\", "a\\q.bmp", "a\\x4.bmp", "a\\x", "a\\xg0.bmp", "a\\ b.bmp"})
        EXPECT_EQ(UnescapeName(text), std::nullopt) << text;
}
