#pragma once
// --report FILE: one JSON line per finished file, for drivers that merge the
// results of several runs and retry the failures.

#include <string>

#include "BatchRunner.h"

// {"source":..,"output":..,"state":"converted"|"failed"|"skipped","reason":..,"milliseconds":..}
// output is null unless converted, reason null when converted. A source or
// output that is not UTF-8 shows U+FFFD for its stray bytes and also comes
// whole as "source_base64" or "output_base64".
std::string ReportLine(const TBatchJob& job, const TJobResult& result);

class TReportWriter {
public:
    // Opens fileName for appending, made when missing; raises TUsageError
    // when it cannot.
    explicit TReportWriter(const std::string& fileName);
    ~TReportWriter();
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    // Writes the job's line straight to the file, so that a run that is
    // killed keeps the lines of every file it finished.
    void Write(const TBatchJob& job, const TJobResult& result);
    // True once a line could not be written (told on stderr the first time).
    bool Failed() const { return FFailed; }

private:
    void WriteWhole(const std::string& line);

    std::string FFileName;
    int FFile = -1;
    bool FFailed = false;
};
