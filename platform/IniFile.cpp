#include "IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "Exceptions.h"
#include "SafeOutput.h"
#include "Stream.h"

// The file is small and read whole on every call, so nothing is cached
// outside an update: a value written by another TIniFile (or another
// program) is seen at once, as with the system's private-profile functions.
//
// Layout decisions:
// - Lines are kept as text; only section headers and "key=value" lines are
//   interpreted, so comments (";"), blank and malformed lines survive a rewrite
//   unchanged. Files are written with "\n" line ends whatever they were read
//   with; a leading UTF-8 byte order mark is kept.
// - A key appended to a section goes after the section's last key line, so the
//   section's trailing blank lines (and any comment after its last key) keep
//   separating it from the next section.
// - A new section goes at the end of the file, after one blank line unless the
//   file is empty or already ends with a blank line.
// - Only the first section of a name counts: reading, writing and deleting a
//   key all look in it alone.

namespace {

// A carriage return counts as a blank: a file whose line ends were doubled
// on their way from Windows ("\r\r\n") still gives its numbers, and a value
// saved back reads the same.
const char* const kBlanks = " \t\r";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

std::string Trim(const std::string& text)
{
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

enum class TLineKind { lkOther, lkSection, lkKey };

struct TIniLine {
    TLineKind Kind = TLineKind::lkOther;
    std::string Name;  // section name or key, trimmed
    std::string Value; // value of a key line, trimmed
};

TIniLine ParseLine(const std::string& text)
{
    TIniLine line;
    std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed[0] == ';')
        return line;
    if (trimmed[0] == '[') {
        auto close = trimmed.find(']');
        if (close != std::string::npos) {
            line.Kind = TLineKind::lkSection;
            line.Name = Trim(trimmed.substr(1, close - 1));
        }
        return line;
    }
    auto equals = trimmed.find('=');
    if (equals == std::string::npos)
        return line;
    line.Name = Trim(trimmed.substr(0, equals));
    if (line.Name.empty())
        return line;
    line.Kind = TLineKind::lkKey;
    line.Value = Trim(trimmed.substr(equals + 1));
    return line;
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(kBlanks) == std::string::npos;
}

// The file's lines, with the lookups every operation shares.
struct TIniText {
    std::vector<std::string> Lines;
    bool HasByteOrderMark = false;

    static constexpr size_t npos = std::string::npos;

    // Index of the first header of section, npos when absent.
    size_t FindSection(const std::string& section) const
    {
        for (size_t i = 0; i < Lines.size(); ++i) {
            TIniLine line = ParseLine(Lines[i]);
            if (line.Kind == TLineKind::lkSection && SameText(line.Name, section))
                return i;
        }
        return npos;
    }

    // Index just past the section whose header is at header.
    size_t SectionEnd(size_t header) const
    {
        size_t i = header + 1;
        while (i < Lines.size() && ParseLine(Lines[i]).Kind != TLineKind::lkSection)
            ++i;
        return i;
    }

    // Index of the first line of key in the section at header, npos when absent.
    size_t FindKey(size_t header, const std::string& key) const
    {
        size_t end = SectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            TIniLine line = ParseLine(Lines[i]);
            if (line.Kind == TLineKind::lkKey && SameText(line.Name, key))
                return i;
        }
        return npos;
    }

    size_t FindKey(const std::string& section, const std::string& key) const
    {
        size_t header = FindSection(section);
        return header == npos ? npos : FindKey(header, key);
    }

    // Where a new key of the section at header goes: after its last key line.
    size_t AppendPosition(size_t header) const
    {
        size_t end = SectionEnd(header);
        size_t position = header + 1;
        for (size_t i = header + 1; i < end; ++i)
            if (ParseLine(Lines[i]).Kind == TLineKind::lkKey)
                position = i + 1;
        return position;
    }

    void AppendSection(const std::string& section)
    {
        if (!Lines.empty() && !IsBlank(Lines.back()))
            Lines.emplace_back();
        Lines.push_back("[" + section + "]");
    }
};

TIniText ParseText(const std::string& bytes)
{
    TIniText text;
    size_t start = 0;
    if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        text.HasByteOrderMark = true;
        start = kByteOrderMark.size();
    }
    while (start < bytes.size()) {
        auto newline = bytes.find('\n', start);
        size_t end = newline == std::string::npos ? bytes.size() : newline;
        size_t length = end - start;
        if (length > 0 && bytes[end - 1] == '\r')
            --length;
        text.Lines.push_back(bytes.substr(start, length));
        start = end + 1;
    }
    return text;
}

std::string JoinText(const TIniText& text)
{
    std::string bytes = text.HasByteOrderMark ? kByteOrderMark : std::string();
    for (const auto& line : text.Lines) {
        bytes += line;
        bytes += '\n';
    }
    return bytes;
}

// Reads the whole file; false when it cannot be read, with errno telling why.
bool ReadWholeFile(const std::string& fileName, std::string& bytes)
{
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

[[noreturn]] void RaiseWriteError(const std::string& fileName)
{
    throw EIniFileException(Format("Unable to write to %s", PrintableName(fileName).c_str()));
}

// A file that is missing or unreadable reads as empty.
TIniText LoadForReading(const std::string& fileName)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes))
        return {};
    return ParseText(bytes);
}

// Only a missing file may start empty: rewriting a file we could not read
// would throw away its contents.
TIniText LoadForWriting(const std::string& fileName)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes) && errno != ENOENT)
        RaiseWriteError(fileName);
    return ParseText(bytes);
}

void Store(const std::string& fileName, const TIniText& text)
{
    std::string bytes = JoinText(text);
    try {
        WriteFileSafely(fileName,
                        [&bytes](TStream& out) { out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
    } catch (const Exception&) {
        RaiseWriteError(fileName);
    }
}

// Digits of the given base; false when empty, not digits or over limit.
bool ParseDigits(const std::string& digits, int base, uint64_t limit, uint64_t& result)
{
    if (digits.empty())
        return false;
    result = 0;
    for (char c : digits) {
        int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return false;
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (result > limit)
            return false;
    }
    return true;
}

// Decimal within the range of int, or hexadecimal ("$FF", "0x1F") of up to 32
// bits, which wraps into int so that "$FFFFFFFF" is -1 as colour values expect.
bool ParseInteger(const std::string& text, int& value)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::string rest = text.substr(pos);
    uint64_t magnitude = 0;
    if (!rest.empty() && rest[0] == '$') {
        if (!ParseDigits(rest.substr(1), 16, UINT32_MAX, magnitude))
            return false;
    } else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        if (!ParseDigits(rest.substr(2), 16, UINT32_MAX, magnitude))
            return false;
    } else {
        uint64_t limit = negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
        if (!ParseDigits(rest, 10, limit, magnitude))
            return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
}

} // namespace

// The copy of the file an update works on.
struct TIniFile::TCache {
    TIniText Text;
    bool Readable = true; // false: the file exists but could not be read
    bool Dirty = false;
};

namespace {

// The file's text: the update's copy when there is one, else read now into storage.
template <typename Cache>
const TIniText& TextToRead(const std::string& fileName, const Cache* cache, TIniText& storage)
{
    if (cache != nullptr)
        return cache->Text;
    storage = LoadForReading(fileName);
    return storage;
}

// Applies change to the file's text (the update's copy when there is one)
// and stores the result when change reports that it changed something.
template <typename Cache, typename Change>
void ModifyText(const std::string& fileName, Cache* cache, Change change)
{
    if (cache == nullptr) {
        TIniText text = LoadForWriting(fileName);
        if (change(text))
            Store(fileName, text);
        return;
    }
    if (!cache->Readable)
        RaiseWriteError(fileName);
    if (change(cache->Text))
        cache->Dirty = true;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

void TIniFile::BeginUpdate()
{
    if (FCache)
        return;
    auto cache = std::make_unique<TCache>();
    std::string bytes;
    if (ReadWholeFile(FFileName, bytes))
        cache->Text = ParseText(bytes);
    else
        cache->Readable = errno == ENOENT;
    FCache = std::move(cache);
}

void TIniFile::EndUpdate()
{
    std::unique_ptr<TCache> cache = std::move(FCache);
    if (cache && cache->Dirty)
        Store(FFileName, cache->Text);
}


std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    TIniText storage;
    const TIniText& text = TextToRead(FFileName, FCache.get(), storage);
    size_t index = text.FindKey(section, key);
    return index == TIniText::npos ? def : ParseLine(text.Lines[index]).Value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    int value = 0;
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    ModifyText(FFileName, FCache.get(), [&](TIniText& text) {
        size_t header = text.FindSection(section);
        if (header == TIniText::npos) {
            text.AppendSection(section);
            text.Lines.push_back(key + "=" + value);
        } else if (size_t index = text.FindKey(header, key); index != TIniText::npos) {
            text.Lines[index] = ParseLine(text.Lines[index]).Name + "=" + value;
        } else {
            size_t position = text.AppendPosition(header);
            text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(position), key + "=" + value);
        }
        return true;
    });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const
{
    TIniText storage;
    return TextToRead(FFileName, FCache.get(), storage).FindSection(section) != TIniText::npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    TIniText storage;
    return TextToRead(FFileName, FCache.get(), storage).FindKey(section, key) != TIniText::npos;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    TIniText storage;
    const TIniText& text = TextToRead(FFileName, FCache.get(), storage);
    std::vector<std::string> names;
    for (size_t i = 0; i < text.Lines.size(); ++i) {
        TIniLine line = ParseLine(text.Lines[i]);
        if (line.Kind == TLineKind::lkSection && text.FindSection(line.Name) == i)
            names.push_back(line.Name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    TIniText storage;
    const TIniText& text = TextToRead(FFileName, FCache.get(), storage);
    std::vector<std::string> keys;
    size_t header = text.FindSection(section);
    if (header == TIniText::npos)
        return keys;
    size_t end = text.SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        TIniLine line = ParseLine(text.Lines[i]);
        if (line.Kind == TLineKind::lkKey && text.FindKey(header, line.Name) == i)
            keys.push_back(line.Name);
    }
    return keys;
}

void TIniFile::EraseSection(const std::string& section)
{
    ModifyText(FFileName, FCache.get(), [&](TIniText& text) {
        bool changed = false;
        for (size_t header = text.FindSection(section); header != TIniText::npos;
             header = text.FindSection(section)) {
            auto first = text.Lines.begin() + static_cast<std::ptrdiff_t>(header);
            auto last = text.Lines.begin() + static_cast<std::ptrdiff_t>(text.SectionEnd(header));
            text.Lines.erase(first, last);
            changed = true;
        }
        return changed;
    });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    ModifyText(FFileName, FCache.get(), [&](TIniText& text) {
        size_t index = text.FindKey(section, key);
        if (index == TIniText::npos)
            return false;
        text.Lines.erase(text.Lines.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    });
}
