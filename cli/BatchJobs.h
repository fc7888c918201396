#pragma once
// The list of files a command line asks to convert.

#include <optional>
#include <string>
#include <vector>

#include "FormatCodes.h"
#include "OutputPlan.h"

struct TBatchJob {
    std::string FileName;
    std::optional<TFormatCode> Format; // nullopt: a list row without a format
    bool Done = false;                 // a list row already converted: skipped
    std::string TreeRoot;              // the output keeps the path below this folder ("" for none)
    TPlannedRow Plan;                  // its output names, settled before the run
    bool Found = false;                // found under a -r folder rather than named
};

bool IsImageListFile(const std::string& fileName);

// Expands the inputs: image lists give their rows, other files get targetFormat.
// Raises TUsageError when a plain file comes without a target, or an image
// list cannot be read.
std::vector<TBatchJob> CollectJobs(const std::vector<std::string>& inputs, std::optional<TFormatCode> targetFormat);

// Every file under folder, at any depth, with an extension the picture
// registry reads (register the formats first), in name order, each with
// folder as its tree root. Files under skipFolder (the destination, when it
// lies below folder) are left out, so that a second run does not convert the
// first one's outputs. Raises TUsageError when folder is not a folder.
std::vector<TBatchJob> CollectFolderJobs(const std::string& folder, TFormatCode targetFormat,
                                         const std::string& skipFolder);

// Settles every job's output names in list order (TOutputPlanner); rows
// already done keep their sources protected but plan nothing. A found file
// that would replace itself is skipped (an output of an earlier run, beside
// its source) and is no source of the run; a named one is refused.
void PlanJobs(std::vector<TBatchJob>& jobs, const TOutputPlanSettings& settings, const TConvertOptions& options);
