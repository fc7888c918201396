#pragma once
// The files a run could not convert, as both front ends hand them out: one a
// line as "path<TAB>reason", so that a batch can be retried from the list
// (cut -f1 failed.txt | rastiva-convert --files-from - --escaped ...). A tab
// or a line break in a name would cut its line apart, so a name with a
// backslash or a control character is written escaped, as PrintableName(name,
// true) writes it (\\, \t, \n, \r, \xHH), which --escaped reads back; other
// names are written as they are.

#include <string>
#include <vector>

struct TFailedFile {
    std::string FileName;
    std::string Reason;
};

// The list's text; tabs and line breaks inside a reason become spaces.
std::string FailureListText(const std::vector<TFailedFile>& failures);
// Writes the list (empty when nothing failed) over fileName, whole or not at all.
void WriteFailureList(const std::string& fileName, const std::vector<TFailedFile>& failures);
