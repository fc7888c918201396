/*
 * Shows batch progress as a bar on a terminal and as one line per file otherwise. ProgressLine is
 * a pure function that fits the counts, the failures, the rate and a bar into the terminal width.
 * TProgressReporter counts finished jobs and failures; on a terminal it erases the bar before any
 * message and draws it again afterwards, so a message and the bar never share a line. Report is
 * called once per finished job, and Finish once at the end, which clears the bar before printing
 * the summary. The bar and the failure messages go to the error stream, while the per-file lines
 * and the summary go to the output stream.
 */
#include "ProgressReporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "Exceptions.h"

namespace {

constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 10;
constexpr int kUnknownColumns = 80;

std::string Bar(int done, int total, int width)
{
    // A total of 0 draws a full bar. done is clamped to 0..total and multiplied as long long, so
    // large counts cannot overflow. Example: done 7, total 20 and width 30 fill 10 places (210 /
    // 20, rounded down).
    const int filled =
        total > 0 ? static_cast<int>(static_cast<long long>(std::clamp(done, 0, total)) * width / total) : width;
    std::string bar(1, '[');
    bar.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(width - filled), '.') += ']';
    return bar;
}

// Asked at every draw rather than once: the window may be resized while a
// long batch runs.
int TerminalColumns(std::FILE* terminal)
{
    struct winsize size {};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace

std::string ProgressLine(int done, int total, int failed, double filesPerSecond, int columns)
{
    // One column is left free so that the line never reaches the last column; a width below 1 is
    // raised to 1, which leaves room 0. Example: 80 columns give room 79.
    const size_t room = static_cast<size_t>(std::max(columns > 0 ? columns : kUnknownColumns, 1) - 1);
    const std::string counts = Format("%d/%d", done, total);
    const std::string files = counts + " files";
    const std::string failures = Format(", %d failed", failed);
    const std::string rate = Format(", %.1f files/s", filesPerSecond);
    const std::string shortRate = Format(", %.0f/s", filesPerSecond);
    // What goes after the bar, the most complete first.
    for (const std::string& text :
         {files + failures + rate, files + failures + shortRate, files + failures, counts + failures}) {
        // Three places go to the two brackets and the space, and the bar is capped at 30. Example:
        // room 79 and the text "5/20 files, 0 failed, 2.5 files/s" (33 characters) leave 43, so
        // the bar is 30 wide.
        const size_t bar = std::min<size_t>(kWidestBar, room > text.size() + 3 ? room - text.size() - 3 : 0);
        if (bar >= kNarrowestBar)
            return Bar(done, total, static_cast<int>(bar)) + " " + text;
    }
    // When there is no room even for a ten-place bar, the bar is dropped and the counts with
    // failures are tried, then the counts alone; if neither fits, the line is empty.
    for (const std::string& text : {counts + failures, counts})
        if (text.size() <= room)
            return text;
    return std::string();
}

// On a terminal the bar is drawn at once, so it shows before the first job finishes.
TProgressReporter::TProgressReporter(int total, bool terminal, std::FILE* out, std::FILE* err)
    : FTotal(total), FTerminal(terminal), FOut(out), FErr(err), FStart(std::chrono::steady_clock::now())
{
    if (FTerminal)
        DrawBar();
}

void TProgressReporter::Report(const TBatchJob& job, const TJobResult& result)
{
    ++FDone;
    if (FTerminal)
        ClearBar();
    switch (result.Outcome) {
    case TJobResult::TOutcome::Failed:
        ++FFailed;
        // On a terminal, failures are printed between clearing the bar and drawing it again, so
        // they stay in the scroll-back above the bar.
        std::fprintf(FErr, "rastiva-convert: %s: %s\n", PrintableName(job.FileName).c_str(), result.Message.c_str());
        std::fflush(FErr);
        break;
    case TJobResult::TOutcome::Converted:
        if (!FTerminal)
            std::fprintf(FOut, "converted %s -> %s\n", PrintableName(job.FileName).c_str(),
                         PrintableName(result.OutputName).c_str());
        break;
    case TJobResult::TOutcome::Skipped:
        if (!FTerminal)
            std::fprintf(FOut, "skipped %s (%s)\n", job.FileName.c_str(), result.Message.c_str());
        break;
    }
    if (FTerminal)
        DrawBar();
    else
        std::fflush(FOut);
}

void TProgressReporter::DrawBar()
{
    // The rate is finished files divided by the time since construction; an elapsed time of zero
    // gives a rate of 0 rather than a division by zero.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const std::string line =
        ProgressLine(FDone, FTotal, FFailed, seconds > 0 ? FDone / seconds : 0.0, TerminalColumns(FErr));
    // Cleared after the text: a window made narrower leaves no tail of the
    // longer line before.
    std::fprintf(FErr, "\r%s\033[K", line.c_str());
    std::fflush(FErr);
}

void TProgressReporter::ClearBar()
{
    // Not flushed here: Report and Finish flush after whatever they print next.
    std::fprintf(FErr, "\r\033[K");
}

void TProgressReporter::Finish(const TBatchTotals& totals, const std::string& destination,
                               const std::string& failuresFile)
{
    if (FTerminal) {
        ClearBar();
        std::fflush(FErr);
    }
    std::fprintf(FOut, "Task Count:        %d  images\n", totals.Tasks);
    std::fprintf(FOut, "Succeeded:         %d  images\n", totals.Succeeded);
    std::fprintf(FOut, "Failed:            %d  images\n", totals.Failed);
    std::fprintf(FOut, "Skipped:           %d  images\n", totals.Skipped);
    std::fprintf(FOut, "Destination Path:  %s\n", PrintableName(destination).c_str());
    if (!failuresFile.empty())
        std::fprintf(FOut, "Failed files:      %s\n", PrintableName(failuresFile).c_str());
    std::fflush(FOut);
}
