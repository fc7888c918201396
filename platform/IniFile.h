#pragma once
// An INI settings file with the private-profile behaviour the settings rely
// on: sections and keys compared case-insensitively, a new key appended to
// the end of its section, values stored as written (no quoting, no
// escaping), integers read in decimal or as "$FF" / "0x1F", a missing or
// unreadable value giving the default. Every write goes straight to the file,
// atomically; a failed write raises EIniFileException "Unable to write to %s".
// Between BeginUpdate and EndUpdate the file is read once and written once,
// so that loading or saving many keys costs one pass over the file.

#include <memory>
#include <string>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names in file order
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // Reads and writes from here on work on one copy of the file in memory.
    void BeginUpdate();
    // Writes that copy back (atomically, and only when something changed).
    void EndUpdate();

private:
    struct TCache;
    std::string FFileName;
    std::unique_ptr<TCache> FCache;
};
