/*
 * Builds one line per failed file, the escaped name, a tab, then the reason. WriteFailureList
 * passes the whole text to WriteFileSafely, whose callback writes it to the stream in one buffer.
 */
#include "FailureList.h"

#include <algorithm>

#include "Exceptions.h"
#include "SafeOutput.h"

std::string FailureListText(const std::vector<TFailedFile>& failures)
{
    std::string text;
    for (const TFailedFile& failure : failures) {
        std::string oneLine = failure.Reason;
        // A tab or line break left in a reason would add a column or split the line, so each
        // becomes a space.
        std::replace_if(oneLine.begin(), oneLine.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
                        ' ');
        text += PrintableName(failure.FileName, true) + '\t' + oneLine + '\n';
    }
    return text;
}

void WriteFailureList(const std::string& fileName, const std::vector<TFailedFile>& failures)
{
    const std::string text = FailureListText(failures);
    WriteFileSafely(fileName, [&text](TStream& stream) { stream.WriteBuffer(text.data(), text.size()); });
}
