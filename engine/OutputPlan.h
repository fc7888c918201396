#pragma once
// The output names of a run, settled before anything is written: where each
// file goes (beside its source, in the destination folder, or there under
// the source's path below a tree root), what happens to a name that is
// already taken (the ExistingFiles option), and which rows would write over
// a source of the run or over the output of an earlier row.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FormatCodes.h"
#include "OptionRecords.h"

// The output name of fileName with extension ext (".bmp"): in outputDir when
// that names an existing folder, else beside the source; the extension of
// the name part replaced (or appended when it has none).
std::string DefaultOutputName(const std::string& fileName, const std::string& ext, const std::string& outputDir);

// Where the outputs of the file in hand go: the run's planned names for its
// row when it has them (the one with the wanted extension), else the
// default name in Dir.
struct TOutputNames {
    std::string Dir;
    std::vector<std::string> Planned;

    std::string For(const std::string& fileName, const std::string& ext) const;
};

// The extensions a row of this target type writes, in the order it writes
// them; empty for a type that writes nothing.
std::vector<std::string> OutputExtensions(uint8_t targetType, const TConvertOptions& options);

struct TOutputPlanSettings {
    std::string OutputDir;               // "" (or not a folder): beside each source
    uint8_t ExistingFiles = efReplace;   // TExistingFiles
    bool AllowInPlace = false;           // an output may replace a source of the run
    std::string InPlaceAdvice;           // added to a refusal: "; use --in-place to allow it"
};

struct TPlannedRow {
    enum class TVerdict { Convert, Skip, Fail };
    TVerdict Verdict = TVerdict::Convert;
    std::vector<std::string> OutputNames; // Convert: the names the target writes, in order
    std::string Reason;                   // Skip, Fail: why, naming the files
    // An output is a file the run reads: refused unless AllowInPlace, and
    // marked on the row that was allowed.
    bool ReplacesSource = false;
};

// Plans the rows of one run in their order. Every source of the run is
// registered first, so that a row cannot write over a file a later row reads.
class TOutputPlanner {
public:
    TOutputPlanner(TOutputPlanSettings settings, const TConvertOptions& options);

    void AddSource(const std::string& fileName);
    // A skipped row when an output of fileName, as named before the
    // ExistingFiles policy, is the file itself (through any name): for a run
    // that comes upon the outputs of an earlier run among its sources (-r
    // without a destination of its own), which are no sources to convert.
    // nullopt for any other file, and when AllowInPlace.
    std::optional<TPlannedRow> SkipWhenItself(const std::string& fileName, std::optional<TFormatCode> format,
                                              const std::string& treeRoot = std::string()) const;
    // treeRoot: the output keeps the source's folder path below treeRoot,
    // under the destination folder ("" for none).
    TPlannedRow Plan(const std::string& fileName, std::optional<TFormatCode> format,
                     const std::string& treeRoot = std::string());

private:
    using TFileId = std::pair<uint64_t, uint64_t>; // device, inode

    std::optional<std::string> BaseName(const std::string& fileName, const std::string& ext,
                                        const std::string& treeRoot, std::string& failure) const;
    std::string FreeName(const std::string& base) const;
    bool Taken(const std::string& name) const;
    // Applies the policy to one output name; false when the row cannot convert.
    bool Settle(const std::string& fileName, std::string& name, TPlannedRow& row) const;

    TOutputPlanSettings FSettings;
    TConvertOptions FOptions;
    std::map<TFileId, std::string> FSources; // identity of each source file: its name
    std::map<std::string, std::string> FClaimed; // output path (absolute, normalised): the source writing it
};
