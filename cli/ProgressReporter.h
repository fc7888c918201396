#pragma once
// What the converter prints while it works: a progress bar on a terminal,
// one line per file otherwise, and a line on stderr for every failure.

#include <chrono>
#include <cstdio>
#include <string>

#include "BatchRunner.h"

class TProgressReporter {
public:
    TProgressReporter(int total, bool terminal, std::FILE* out, std::FILE* err);

    void Report(const TBatchJob& job, const TJobResult& result);
    // Clears the bar and prints the summary; failuresFile (when not "") is
    // named as the list of the failed files.
    void Finish(const TBatchTotals& totals, const std::string& destination, const std::string& failuresFile = "");

private:
    void DrawBar();
    void ClearBar();

    int FTotal;
    int FDone = 0;
    int FFailed = 0;
    bool FTerminal;
    std::FILE* FOut;
    std::FILE* FErr;
    std::chrono::steady_clock::time_point FStart;
};
