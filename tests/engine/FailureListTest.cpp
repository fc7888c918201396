// The list of failed files: one line per file, whatever its name holds.

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "FailureList.h"

TEST(FailureList, EachNameStaysOnItsLineAndReadsBack)
{
    const std::vector<TFailedFile> failures = {
        {"plain/photo.bmp", "Bitmap image is not valid (no bitmap signature)"},
        {"tab\there.bmp", "a reason\twith a tab"},
        {"new\nline.bmp", "a reason\r\nover two lines"},
        {"back\\slash.bmp", "Stream read error"},
        {"windows.png\r", "Unknown picture file extension (.png\\r)"},
    };
    // In names, tab, newline, carriage return and backslash become \t, \n, \r and \\. In reasons,
    // tab, CR and LF each become a space, so CR LF gives two spaces, and a backslash stays as it
    // is.
    EXPECT_EQ(FailureListText(failures), "plain/photo.bmp\tBitmap image is not valid (no bitmap signature)\n"
                                         "tab\\there.bmp\ta reason with a tab\n"
                                         "new\\nline.bmp\ta reason  over two lines\n"
                                         "back\\\\slash.bmp\tStream read error\n"
                                         "windows.png\\r\tUnknown picture file extension (.png\\r)\n");

    // What cut -f1 keeps of each line gives every name back.
    const std::string text = FailureListText(failures);
    // Splitting each line at its first tab and unescaping that field must return the original
    // name.
    size_t start = 0;
    for (const TFailedFile& failure : failures) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(UnescapeName(line.substr(0, line.find('\t'))), failure.FileName);
        start = end + 1;
    }
    // An empty failure list gives empty text.
    EXPECT_EQ(FailureListText({}), "");
}
