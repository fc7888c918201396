#include "ProgressReporter.h"

#include <algorithm>

#include "Exceptions.h"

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
            std::fprintf(FOut, "skipped %s (%s)\n", PrintableName(job.FileName).c_str(), result.Message.c_str());
        break;
    }
    if (FTerminal)
        DrawBar();
    else
        std::fflush(FOut);
}

void TProgressReporter::DrawBar()
{
    constexpr int kWidth = 30;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const int filled = FTotal > 0 ? FDone * kWidth / FTotal : kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(FErr, "\r[%s] %d/%d files, %d failed, %.1f files/s", bar.c_str(), FDone, FTotal, FFailed,
                 seconds > 0 ? FDone / seconds : 0.0);
    std::fflush(FErr);
}

void TProgressReporter::ClearBar()
{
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
