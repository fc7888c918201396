/*
 * Writes the --report file. ReportLine builds one JSON object per finished job from its outcome,
 * names and time. TReportWriter appends each line through a single file descriptor opened at
 * construction. Names go through JsonString, which accepts any bytes, and names that are not UTF-8
 * are given in base64 as well. WriteWhole loops until the whole line is written. After a failed
 * write, later lines are still attempted, but the error is printed only once, and Failed lets the
 * caller turn an incomplete report into a failing exit code.
 */
#include "ReportWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CliOptions.h"
#include "Exceptions.h"
#include "JsonText.h"

namespace {

// Any outcome not listed also falls through to "failed".
const char* StateName(TJobResult::TOutcome outcome)
{
    switch (outcome) {
    case TJobResult::TOutcome::Converted: return "converted";
    case TJobResult::TOutcome::Skipped: return "skipped";
    case TJobResult::TOutcome::Failed: break;
    }
    return "failed";
}

// Returns JSON text, not a C string: the bare literal null for a converted job, otherwise the
// message as a quoted string.
std::string ReasonOf(const TJobResult& result)
{
    switch (result.Outcome) {
    case TJobResult::TOutcome::Converted: return "null";
    case TJobResult::TOutcome::Skipped:
    case TJobResult::TOutcome::Failed: break;
    }
    return JsonString(result.Message);
}

// %.3f never writes an exponent, so the value stays a plain JSON number. Example: 12.34567 gives
// "12.346".
std::string MillisecondsText(double milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", milliseconds);
    return text;
}

} // namespace

std::string ReportLine(const TBatchJob& job, const TJobResult& result)
{
    const bool converted = result.Outcome == TJobResult::TOutcome::Converted;
    std::string line = "{\"source\":" + JsonString(job.FileName);
    if (!IsUtf8(job.FileName))
        line += ",\"source_base64\":\"" + Base64(job.FileName) + "\"";
    // The output name is written only for a converted job; for any other outcome the field holds
    // null.
    line += ",\"output\":" + (converted ? JsonString(result.OutputName) : std::string("null"));
    if (converted && !IsUtf8(result.OutputName))
        line += ",\"output_base64\":\"" + Base64(result.OutputName) + "\"";
    line += ",\"state\":\"" + std::string(StateName(result.Outcome)) + "\"";
    line += ",\"reason\":" + ReasonOf(result);
    line += ",\"milliseconds\":" + MillisecondsText(result.Milliseconds) + "}\n";
    return line;
}

TReportWriter::TReportWriter(const std::string& fileName) : FFileName(fileName)
{
    // O_APPEND with one write per line: runs on one machine that share the
    // file (GNU parallel's jobs) add whole lines and never cut into another's.
    FFile = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (FFile < 0)
        throw TUsageError{"--report: cannot open \"" + PrintableName(fileName) + "\": " + std::strerror(errno)};
}

TReportWriter::~TReportWriter()
{
    ::close(FFile);
}

void TReportWriter::Write(const TBatchJob& job, const TJobResult& result)
{
    // Each line is built whole before it is written, so the file receives it in one write call
    // unless the write comes back short.
    WriteWhole(ReportLine(job, result));
}

void TReportWriter::WriteWhole(const std::string& line)
{
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(FFile, line.data() + written, line.size() - written);
        // EINTR retries the same write. A short write carries on from where it stopped, and a
        // write of zero bytes is reported as EIO so the loop cannot spin forever.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (!FFailed)
                std::fprintf(stderr, "rastiva-convert: cannot write the report \"%s\": %s\n",
                             PrintableName(FFileName).c_str(), std::strerror(count < 0 ? errno : EIO));
            FFailed = true;
            return;
        }
        written += static_cast<size_t>(count);
    }
}
