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

// How the names of a list are written.
enum class TListForm {
    Lines,   // one a line, byte for byte
    Nul,     // each ending with a NUL byte (find -print0)
    Escaped, // one a line, with \\ \t \n \r \xHH read back (a --failures list)
};

// The names in the list file listName ("-": standard input), in the given
// form. Names are taken byte for byte, but for escapes; empty entries are
// skipped. Raises TUsageError when the list cannot be read, holds NUL bytes
// and is not NUL-separated, or holds an escape that is not one of those.
std::vector<std::string> ReadFileList(const std::string& listName, TListForm form);

// The inputs with every list replaced by its names, in place.
std::vector<std::string> ExpandFileLists(const std::vector<TInputArgument>& inputs, TListForm form);
