#pragma once
// The list of files a command line asks to convert.

#include <optional>
#include <string>
#include <vector>

#include "FormatCodes.h"

struct TBatchJob {
    std::string FileName;
    std::optional<TFormatCode> Format; // nullopt: a list row without a format
    bool Done = false;                 // a list row already converted: skipped
};

bool IsImageListFile(const std::string& fileName);

// Expands the inputs: image lists give their rows, other files get targetFormat.
// Raises TUsageError when a plain file comes without a target, or an image
// list cannot be read.
std::vector<TBatchJob> CollectJobs(const std::vector<std::string>& inputs, std::optional<TFormatCode> targetFormat);
