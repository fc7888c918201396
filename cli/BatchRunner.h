#pragma once
// Converts a list of jobs with several workers, each with its own engine.

#include <functional>
#include <string>
#include <vector>

#include "BatchJobs.h"
#include "OptionRecords.h"

struct TJobResult {
    enum class TOutcome { Converted, Failed, Skipped } Outcome = TOutcome::Failed;
    std::string OutputName;  // converted: the last file written
    std::string Message;     // failed, skipped: the reason
    double Milliseconds = 0; // the time the file took, load and save
};

// Called from the worker threads, one call at a time.
using TJobReport = std::function<void(const TBatchJob& job, const TJobResult& result)>;

struct TBatchTotals {
    int Tasks = 0;
    int Succeeded = 0;
    int Failed = 0;
    int Skipped = 0;
};

// Runs every job; workers take the next job in list order, writing the names
// of its plan. outputDir "" writes beside each source.
TBatchTotals RunBatch(const std::vector<TBatchJob>& jobs, const TConvertOptions& options, const std::string& outputDir,
                      unsigned workers, const TJobReport& report);
