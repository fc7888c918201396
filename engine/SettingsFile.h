#pragma once
// The settings file: the destination, the start counter and every option
// value, in the sections and keys the desktop program has always used.

#include <cstdint>
#include <string>

#include "OptionRecords.h"

#include "OptionTable.h"

class TSettingsFile {
public:
    explicit TSettingsFile(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }

    bool Exists() const;
    // Writes every key with its default, in the file's fixed order.
    void WriteDefaults();
    // Reads the file into settings. A missing file is created with the
    // defaults and settings stay as they are (returns false). Quality values
    // take their low byte and are clamped to their range; enumerated values
    // out of range leave their field unchanged.
    bool Load(TSettings& settings);
    // Writes the current values (not "Count"); a missing file is first
    // created with the defaults.
    void Save(const TSettings& settings);
    void SaveStartCount(int count);

private:
    std::string FFileName;
};
