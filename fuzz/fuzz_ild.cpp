// Image list files (.ild) as both programs read them: the records, each row's
// format byte mapped to its target, and the list written back and read again
// unchanged.

#include <exception>

#include "FileFuzzSupport.h"
#include "FormatTable.h"
#include "ImageListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::TInputFile input("list.ild", data, size);
    std::vector<TImageListRecord> rows;
    try {
        rows = ReadImageListFile(input.Name());
    } catch (const std::exception&) {
        return 0;
    }
    if (rows.size() != size / kImageListRecordSize)
        std::abort();
    for (const TImageListRecord& row : rows)
        (void)SaveAsTextForListByte(row.FormatByte);
    // What the desktop program saves from these rows reads back as the same rows.
    fuzzsupport::TInputFile copy("copy.ild", nullptr, 0);
    WriteImageListFile(copy.Name(), rows);
    if (ReadImageListFile(copy.Name()) != rows)
        std::abort();
    return 0;
}
