#pragma once
// Every setting, described once: where the settings file keeps it and in what
// form, its range or choices, the converter's flag for it and its caption on
// the options page. The settings file's load, save and defaults and the
// converter's flags are all driven by this table; a new option is one row.
//
// Defaults are the initial values of the records (TSettings, TConvertOptions
// and the per-format records), so "Default" on the options page, the
// defaults written to a new settings file and a fresh engine agree.

#include <optional>
#include <string>
#include <vector>

#include "OptionRecords.h"

enum class TOptionKind {
    okBool,      // a check box; a --flag / --no-flag pair
    okInteger,   // a slider or a count; a number in [Minimum, Maximum]
    okColor,     // a colour box; #RRGGBB or a colour name
    okChoice,    // radio buttons; one of Choices
    okExtensions, // the JPEG extension set; a comma-separated list
    okText,      // the destination folder
};

// How a value is kept in the settings file.
enum class TStoredForm {
    sfPlain,          // the field's value
    sfLowByteClamped, // read: its low byte, then at most Maximum
    sfClamped,        // read: clamped to [Minimum, Maximum]
    sfChoice,         // the field minus Offset; a value outside [Minimum, Maximum] is ignored
    sfExtensionIndex, // an index 0..15 into the fixed table of JPEG extension sets
};

// A converter name for a choice, and the field value it stands for.
struct TOptionChoice {
    const char* Name;
    int Value;
};

struct TOptionInfo {
    const char* Section;
    const char* Key;
    TOptionKind Kind;
    TStoredForm Stored;
    int (*Get)(const TSettings& settings); // every kind but okText
    void (*Set)(TSettings& settings, int value);
    std::string TSettings::*Text = nullptr; // okText
    int Minimum = 0; // of the stored value
    int Maximum = 0;
    int Offset = 0;          // sfChoice: the field is the stored value plus this
    bool Saved = true;       // false: written only with the defaults ("Count")
    const char* Flag = "";   // the converter's flag without "--"; "" for none
    const char* Help = "";
    std::vector<TOptionChoice> Choices = {}; // okChoice: the converter's names
    const char* Caption = "";                // on the options page
    // The converter's bool flag that giving this one turns on, unless that
    // flag is given too ("png-background" implies "png-use-background").
    const char* Implies = "";
};

// The rows in the order of the settings file.
const std::vector<TOptionInfo>& OptionTable();
// The row of a settings key; raises std::out_of_range for a key not in the table.
const TOptionInfo& FindOption(const std::string& section, const std::string& key);

// The value the settings file keeps for a field value; nullopt when the
// field holds something the file cannot express (an unknown choice).
std::optional<int> StoredValue(const TOptionInfo& option, int fieldValue);
// The field value a stored value gives; nullopt when the stored value is
// ignored and the field keeps what it holds.
std::optional<int> FieldValue(const TOptionInfo& option, int storedValue);

// The "Ext" key stores the JPEG extension set as an index into a fixed table.
uint8_t JpegExtensionsFromIndex(int index); // index 0..15
int IndexFromJpegExtensions(uint8_t extensions);
// Parses "jpg,jpeg" (dots and letter case allowed) into extension bits;
// nullopt names the first unknown item in unknown.
std::optional<uint8_t> ParseJpegExtensionList(const std::string& list, std::string& unknown);
