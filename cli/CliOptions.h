#pragma once
// What the command line asked for, once parsed.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BatchShard.h"
#include "InputList.h"
#include "OptionTable.h"

struct TCliOptions {
    std::optional<std::string> TargetFormat; // --to, upper-cased SaveAs name
    std::string OutputDir;                   // --out, "" for beside each source
    std::optional<std::string> OptionsFile;  // --options
    unsigned Jobs = 0;                       // -j, 0 for one per core
    std::vector<TInputArgument> Inputs;      // files and --files-from lists, in the order given
    bool NulSeparated = false;               // --null: the lists' names end with NUL, not newline
    bool EscapedNames = false;               // --escaped: the lists' names are escaped, as --failures writes them
    std::optional<TBatchShard> Shard;        // --shard K/N
    std::optional<std::string> ReportFile;   // --report
    std::optional<std::string> FailuresFile; // --failures
    bool InPlace = false;                    // --in-place: an output may replace a source
    std::optional<std::string> TreeRoot;     // --keep-tree
    std::vector<std::string> Folders;        // -r, in the order given

    // Single option values given on the command line, as typed (a flag pair
    // gives "1" or "0"), by their row of the option table; each overrides the
    // settings file.
    std::map<const TOptionInfo*, std::string> OptionValues;
};

// Thrown for bad usage; the message is shown and the program exits with 2.
struct TUsageError {
    std::string Message;
};

// Parses argv; returns nullopt when --help or --version was answered (exit 0).
std::optional<TCliOptions> ParseCommandLine(int argc, char** argv);

// Applies the single option values to options; raises TUsageError for a bad value.
void ApplyOptionOverrides(const TCliOptions& cli, TConvertOptions& options);

// Parses "#RRGGBB" or a colour name of the colour boxes ("Sky blue", "clSkyBlue").
TColor ParseColorArgument(const std::string& text);
