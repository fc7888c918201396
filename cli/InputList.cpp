/*
 * Turns the command line's inputs into one flat list of file names, reading each --files-from list
 * from a file or from standard input. ReadListBytes opens the list and reads it whole with
 * ReadAll, and SplitSkippingEmpty cuts it at newlines or at NULs. ReadFileList then rejects stray
 * NULs and, for escaped lists, unescapes every name before any is returned. ExpandFileLists walks
 * the inputs in order and puts each list's names where the list stood. Each failure to read or
 * interpret a list is raised as a TUsageError that names the list by its printable name.
 */
#include "InputList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CliOptions.h"
#include "Exceptions.h"

namespace {

// The error number is passed in as a value, so building the message around it cannot change what
// strerror reports.
[[noreturn]] void RaiseUnreadableList(const std::string& listName, int error)
{
    throw TUsageError{"--files-from: cannot read \"" + PrintableName(listName) + "\": " + std::strerror(error)};
}

std::string ReadAll(int fd, const std::string& listName)
{
    std::string data;
    char buffer[65536];
    for (;;) {
        // Reads until read returns 0 (end of file). EINTR restarts the read and any other error is
        // raised, so a partly read list is never returned.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return data;
        if (got < 0 && errno != EINTR)
            RaiseUnreadableList(listName, errno);
        if (got > 0)
            data.append(buffer, static_cast<size_t>(got));
    }
}

std::string ReadListBytes(const std::string& listName)
{
    if (listName == "-")
        return ReadAll(STDIN_FILENO, "standard input");
    // O_CLOEXEC keeps the descriptor out of any child process started while the list is open.
    const int fd = ::open(listName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseUnreadableList(listName, errno);
    // The descriptor is closed on both paths, because ReadAll may throw on a read error; the
    // rethrow passes that usage error on to the caller.
    try {
        std::string data = ReadAll(fd, listName);
        ::close(fd);
        return data;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Example: "a\n\nb\n" gives {"a","b"}, since the empty piece between the newlines and the one
// after the last newline are skipped. The loop runs while start <= size so that a last name with
// no separator after it is still taken; start = end + 1 then passes size and ends the loop.
std::vector<std::string> SplitSkippingEmpty(const std::string& data, char separator)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find(separator, start);
        if (end == std::string::npos)
            end = data.size();
        if (end > start)
            names.emplace_back(data, start, end - start);
        start = end + 1;
    }
    return names;
}

} // namespace

std::vector<std::string> ReadFileList(const std::string& listName, TListForm form)
{
    const std::string data = ReadListBytes(listName);
    const bool nulSeparated = form == TListForm::Nul;
    // No file name holds a NUL: read line by line, a find -print0 list would
    // become one name cut short at its first NUL.
    if (!nulSeparated && data.find('\0') != std::string::npos)
        throw TUsageError{"--files-from: \"" + PrintableName(listName) +
                          "\" holds NUL bytes: give --null for NUL-separated lists"};
    std::vector<std::string> names = SplitSkippingEmpty(data, nulSeparated ? '\0' : '\n');
    if (form != TListForm::Escaped)
        return names;
    // A backslash that starts no escape means the list was not written
    // escaped: its names would come out changed, so none is converted.
    for (std::string& name : names) {
        std::optional<std::string> unescaped = UnescapeName(name);
        if (!unescaped)
            throw TUsageError{"--files-from: \"" + PrintableName(listName) + "\": \"" + PrintableName(name) +
                              "\" is not an escaped name (a backslash starts \\\\, \\t, \\n, \\r or \\xHH)"};
        // The name is replaced in place, so the returned vector holds the unescaped names in list
        // order.
        name = std::move(*unescaped);
    }
    return names;
}

// Inputs that are not lists pass through unchanged, and one form applies to every list. Example:
// inputs a, then a list holding x and y, then b give a, x, y, b.
std::vector<std::string> ExpandFileLists(const std::vector<TInputArgument>& inputs, TListForm form)
{
    std::vector<std::string> names;
    for (const TInputArgument& input : inputs) {
        if (!input.IsFileList) {
            names.push_back(input.Name);
            continue;
        }
        std::vector<std::string> listed = ReadFileList(input.Name, form);
        names.insert(names.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return names;
}
