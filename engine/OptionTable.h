#pragma once
// Every setting, described once: where the settings file keeps it and in what
// form, its range or choices, the converter's flag and help for it, and its
// control on the desktop program's options pages. The settings file's load,
// save and defaults, the converter's flags and help and the options pages
// are all driven by this table; a new option is one row.
//
// Defaults are the initial values of the records (TSettings, TConvertOptions
// and the per-format records), so "Default" on the options page, the
// defaults written to a new settings file and a fresh engine agree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OptionRecords.h"

enum class TOptionKind {
    okBool,       // a check box; a --flag / --no-flag pair
    okInteger,    // a slider or a count; a number in [Minimum, Maximum]
    okColor,      // a colour box; #RRGGBB or a colour name
    okChoice,     // radio buttons; one of Choices
    okExtensions, // the JPEG extension set; a comma-separated list
    okText,       // the destination folder
};

// How a value is kept in the settings file.
enum class TStoredForm {
    sfPlain,          // the field's value
    sfLowByteClamped, // read: its low byte, then at most Maximum
    sfClamped,        // read: clamped to [Minimum, Maximum]
    sfChoice,         // the field minus Offset; a value outside [Minimum, Maximum] is ignored
    sfExtensionIndex, // an index 0..15 into the fixed table of JPEG extension sets
};

// One value of an okChoice row (or of an okBool row shown as radio buttons).
struct TOptionChoice {
    const char* Name;         // the converter's name for it; "" for none
    int Value;                // the field value it stands for
    const char* Caption = ""; // its radio button on the options page
    const char* Control = ""; // that radio button's object name
};

// How a row's control sits on its options page. A line is indented under
// the page's heading; the caption of each control in it that is no check
// box (whose caption is its text) stands as a heading above the line.
enum class TControlLine : uint8_t {
    clOwn,    // a line of its own
    clSpread, // a line of its own, a little further down, its controls as far apart as radio buttons
    clBeside, // in the line of the row placed before it on the page
    clColumn, // a line of its own whose radio buttons stand one under the other
};

// The desktop program's control of a row. Its kind says which control:
// okBool a check box (radio buttons when the row has Choices), okInteger a
// slider (with Edit) or a count box, okColor a colour box, okChoice radio
// buttons, okExtensions one check box per JPEG extension, okText the
// destination folder's edit and "Select" button.
struct TOptionControl {
    const char* Page = ""; // the object name of its page ("jpeg"); "": the row has no control
    const char* Name = ""; // the object name of the check box, slider, count box, colour box or edit
    TControlLine Line = TControlLine::clOwn;
    int Order = 0;           // rows of a page go by Order, rows of one Order in the table's order
    const char* Edit = "";   // a slider's read-only edit that shows its number
    const char* LowEnd = ""; // the words at a slider's ends
    const char* HighEnd = "";
    int Step = 1;                 // a count box's step
    const char* MinimumText = ""; // what a count box shows at its minimum
    // okText: the key of the okBool row of its section that, while on, leaves
    // the text unused; a click on that row's control forgets the text.
    const char* UnusedWhen = "";
};

// A row: the fields are given by name (designated initializers) and those
// not given keep the defaults here.
struct TOptionInfo {
    const char* Section;
    const char* Key;
    TOptionKind Kind;
    TStoredForm Stored;
    int (*Get)(const TSettings& settings) = nullptr; // every kind but okText
    void (*Set)(TSettings& settings, int value) = nullptr;
    std::string TSettings::*Text = nullptr; // okText
    int Minimum = 0;                        // of the stored value
    int Maximum = 0;
    int Offset = 0;        // sfChoice: the field is the stored value plus this
    bool Saved = true;     // false: written only with the defaults ("Count")
    const char* Flag = ""; // the converter's flag without "--"; "" for none
    // The converter's help; OptionHelp() fills in {default} (the default
    // record's value, as DefaultText() gives it), {range} ("0..100"),
    // {maximum}, {choices} ("lzw or rle"), {extensions} ("jpg,jpeg,jpe,jfif")
    // and {flag}, and adds the colour syntax to an okColor row's help.
    const char* Help = "";
    // The converter's bool flag that giving this one turns on, unless that
    // flag is given too ("png-background" implies "png-use-background").
    const char* Implies = "";
    std::vector<TOptionChoice> Choices = {}; // okChoice: the converter's names
    // On the options page: a check box's text; okText: the edit's text while
    // the folder is unused, and the folder dialog's title; any other
    // control's heading.
    const char* Caption = "";
    TOptionControl Control = {};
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

// The row's value in the default record (TSettings{}), as the converter
// names it: a number, on or off, a choice's name, #RRGGBB or an extension list.
std::string DefaultText(const TOptionInfo& option);
// The converter's help of the row, with its placeholders filled in.
std::string OptionHelp(const TOptionInfo& option);
// Copies the row's field from one record into another.
void CopyOption(const TOptionInfo& option, const TSettings& from, TSettings& to);

// The "Ext" key stores the JPEG extension set as an index into a fixed table.
uint8_t JpegExtensionsFromIndex(int index); // index 0..15
int IndexFromJpegExtensions(uint8_t extensions);
// The JPEG extensions without their dots, in file order: "jpg,jpeg,jpe,jfif".
std::string JpegExtensionList(const char* separator);
// Parses "jpg,jpeg" (dots and letter case allowed) into extension bits;
// nullopt names the first unknown item in unknown.
std::optional<uint8_t> ParseJpegExtensionList(const std::string& list, std::string& unknown);
