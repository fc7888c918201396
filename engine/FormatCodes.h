#pragma once
// The codes of an image-list row: its state and its target format. Both are
// indices into the shared picture list and are stored in image list files,
// so their values are fixed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum TRowState : int {
    rsDone = 31,
    rsFailed = 19,
    rsWaiting = 35,
    rsConverting = 36,
};

using TFormatCode = int;

// One row of the "Convert to" table: Tag offset is the index in FormatTable().
struct TFormatInfo {
    const char* Caption;      // menu caption ("WAP")
    TFormatCode Code;         // format code and picture index
    const char* SaveAsText;   // text of the row's SaveAs column ("WBMP")
    bool Shown;               // visible in the menus at start
    const char* QuickBarHint; // hint of the quick-bar button, "" when not on the bar
};

const std::vector<TFormatInfo>& FormatTable();
// The table row of a menu Tag (100..122) or toolbar Tag (200..222); nullptr otherwise.
const TFormatInfo* FormatForTag(int tag);
const TFormatInfo* FormatForCode(TFormatCode code);

// Engine target types.
enum TTargetType : uint8_t {
    ttBMP = 0, ttJPEG = 1, ttGIF = 2, ttWMF = 3, ttEMF = 4, ttPNG = 5, ttTGA = 6, ttPCX = 7, ttTIFF = 8,
    ttPBM = 9, ttPGM = 10, ttPPM = 11, ttICO = 12, ttJP2 = 13, ttJNG = 15, ttMNG = 16, ttWBMP = 25,
};

// The target type a row of this format converts to; nullopt for a code the
// batch run does not know (a row without a format).
std::optional<uint8_t> TargetTypeForFormat(TFormatCode code);

// The SaveAs text an image list file's format byte gives a row ("WAP" for 14),
// nullopt for a byte outside the table.
std::optional<std::string> SaveAsTextForListByte(int formatByte);
