#pragma once
// What the converter prints while it works: a progress bar on a terminal,
// one line per file otherwise, and a line on stderr for every failure.

#include <chrono>
#include <cstdio>
#include <string>

#include "BatchRunner.h"

// The progress bar's line for a terminal columns wide (0 or less: not known,
// taken as 80). It stays shorter than the terminal: a line that reaches the
// last column wraps on many terminals, and every redraw then leaves a line
// behind. What does not fit gives way in this order: the bar narrows to ten
// places, the rate shortens ("12.5 files/s" to "12/s") and goes, the word
// "files" goes, the bar goes, the failures go; the counts stay while they fit.
std::string ProgressLine(int done, int total, int failed, double filesPerSecond, int columns);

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
