#pragma once
// The files a run could not convert, as both front ends hand them out: one a
// line as "path<TAB>reason", so that a batch can be retried from the list
// (cut -f1 failed.txt | rastiva-convert --files-from - ...).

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
