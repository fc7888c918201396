#pragma once
// The files of a run: those named on the command line and those read from
// --files-from lists, in the order the command line gives them.

#include <string>
#include <vector>

// A file named on the command line, or a --files-from list of names.
struct TInputArgument {
    std::string Name;
    bool IsFileList = false;
};

// The names in the list file listName ("-": standard input), one a line, or
// NUL-separated when nulSeparated. Names are taken byte for byte; empty
// entries are skipped. Raises TUsageError when the list cannot be read, or
// holds NUL bytes without nulSeparated.
std::vector<std::string> ReadFileList(const std::string& listName, bool nulSeparated);

// The inputs with every list replaced by its names, in place.
std::vector<std::string> ExpandFileLists(const std::vector<TInputArgument>& inputs, bool nulSeparated);
