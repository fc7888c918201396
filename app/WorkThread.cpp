/*
 * Runs a conversion batch on a worker thread and shares its progress with the window through a
 * single mutex-guarded TRunControl. The worker converts rows in order, queues TRunReports and
 * emits ReportsWaiting, and the window drains the queue with TakeReports. A pause blocks the
 * worker on a condition variable at fixed points. A stop makes every report call return false,
 * which ends the loop. Between ConfirmStop and ClaimSummaryForFinish, only one ever returns true,
 * and that caller shows the summary.
 */
#include "WorkThread.h"

#include "BatchStep.h"
#include "ConvertEngine.h"
#include "ImageLimits.h"
#include "SafeOutput.h"

namespace {

// The engine tells how to raise the pixel limit in the converter's words;
// here the user raises it on the options page.
std::string DesktopReason(std::string message)
{
    // Replaces only the first occurrence of the engine's advice and leaves the rest of the message
    // unchanged.
    static const std::string advice = kPixelLimitAdvice;
    const size_t at = message.find(advice);
    if (at != std::string::npos)
        message.replace(at, advice.size(), "raise \"Largest image to read\" under Global Options on the Options tab");
    return message;
}

} // namespace

void TRunControl::SetPauseRequested(bool pause)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FPauseRequested = pause;
    }
    // Notifies after the lock is released; a paused waiter wakes and either continues or waits
    // again if the pause is still set.
    FResume.notify_all();
}

bool TRunControl::PauseRequested() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FPauseRequested;
}

bool TRunControl::ConfirmStop(std::vector<TRunReport>& pending)
{
    bool claimed = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopRequested = true;
        FPauseRequested = false;
        // Hands every queued report to the caller; clear ensures the moved-from vector is empty.
        pending = std::move(FReports);
        FReports.clear();
        // Settles a row reported as converting but still without a result. If its rename already
        // ran, it is marked done and counted as processed; otherwise it goes back to waiting.
        if (FRowInHand >= 0) {
            pending.push_back({TRunReport::rkRowState, FRowInHand, FRowInHandWritten ? rsDone : rsWaiting, {}});
            if (FRowInHandWritten)
                ++FProcessedCount;
            FRowInHand = -1;
        }
        // True only for the first claim, whether made by this call or by ClaimSummaryForFinish.
        claimed = !FSummaryClaimed;
        FSummaryClaimed = true;
    }
    FResume.notify_all();
    return claimed;
}

bool TRunControl::StopRequested() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FStopRequested;
}

bool TRunControl::ClaimSummaryForFinish()
{
    std::lock_guard<std::mutex> guard(FLock);
    // After a stop or an earlier claim, the summary belongs to the other path.
    if (FSummaryClaimed || FStopRequested)
        return false;
    FSummaryClaimed = true;
    return true;
}

std::vector<TRunReport> TRunControl::TakeReports()
{
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<TRunReport> reports = std::move(FReports);
    FReports.clear();
    return reports;
}

bool TRunControl::Finished() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FFinished;
}

bool TRunControl::WaitWhilePaused()
{
    std::unique_lock<std::mutex> guard(FLock);
    // Blocks while paused, and a stop also wakes it; returns false once stopped.
    FResume.wait(guard, [this] { return !FPauseRequested || FStopRequested; });
    return !FStopRequested;
}

bool TRunControl::AppendUnlessStopped(TRunReport report)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopRequested)
        return false;
    FReports.push_back(std::move(report));
    return true;
}

bool TRunControl::ReportProgressStep()
{
    return AppendUnlessStopped({TRunReport::rkProgressStep, -1, 0, {}});
}

bool TRunControl::ReportRowState(int rowIndex, int state)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopRequested)
        return false;
    FReports.push_back({TRunReport::rkRowState, rowIndex, state, {}});
    // rsConverting marks the row in hand as not yet written, for ConfirmStop to settle.
    if (state == rsConverting) {
        FRowInHand = rowIndex;
        FRowInHandWritten = false;
    }
    return true;
}

bool TRunControl::CountRowAlreadyDone()
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopRequested)
        return false;
    ++FAlreadyDoneCount;
    return true;
}

bool TRunControl::ReportRowResult(int rowIndex, const std::string& fileName, const TRowOutcome& outcome)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopRequested)
        return false;
    // Skipped takes precedence over Failed. A skipped row goes back to waiting but still counts as
    // processed.
    const int state = outcome.Skipped ? rsWaiting : outcome.Failed ? rsFailed : rsDone;
    const std::string reason = DesktopReason(outcome.Message);
    FReports.push_back({TRunReport::rkRowState, rowIndex, state, reason, outcome.Skipped});
    if (outcome.Failed) {
        ++FFailedCount;
        FFailedFiles.push_back({fileName, reason});
    }
    if (outcome.Skipped)
        ++FSkippedCount;
    ++FProcessedCount;
    // The row now has a result, so ConfirmStop no longer settles it.
    FRowInHand = -1;
    return true;
}

std::vector<TFailedFile> TRunControl::FailedFiles() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FFailedFiles;
}

bool TRunControl::CommitUnlessStopped(const std::function<void()>& rename)
{
    std::unique_lock<std::mutex> guard(FLock);
    // The rename runs under the lock, so a stop and a commit never interleave. Either the rename
    // ran and the row is marked written, or the stop came first and the rename never runs.
    FResume.wait(guard, [this] { return !FPauseRequested || FStopRequested; });
    if (FStopRequested)
        return false;
    rename();
    FRowInHandWritten = true;
    return true;
}

void TRunControl::SetFinished()
{
    std::lock_guard<std::mutex> guard(FLock);
    FFinished = true;
}

// ---------------------------------------------------------------------------

TWorkThread::TWorkThread(std::shared_ptr<TRunControl> control, TJob job, QObject* parent)
    : QThread(parent), FControl(std::move(control)), FJob(std::move(job))
{
}

void TWorkThread::run()
{
    {
        // The engine lives in this block, so it is destroyed before the control is marked
        // finished.
        TConvertEngine engine;
        engine.SetOutputDir(FJob.OutputDir);
        engine.SetOptions(FJob.Options);
        for (int index = 0; index < static_cast<int>(FJob.Rows.size()); ++index) {
            if (!FControl->WaitWhilePaused() || !ConvertOne(engine, index))
                break;
        }
    }
    FControl->SetFinished();
    // A last signal, so the window drains any reports made since the previous one.
    emit ReportsWaiting();
}

bool TWorkThread::ConvertOne(TConvertEngine& engine, int index)
{
    const TRunRow& row = FJob.Rows[static_cast<size_t>(index)];
    // Every row, done or not, produces one progress step.
    if (!FControl->ReportProgressStep())
        return false;
    emit ReportsWaiting();
    // A row already done is counted but not converted again.
    if (row.State == rsDone)
        return FControl->CountRowAlreadyDone();
    if (!FControl->ReportRowState(index, rsConverting))
        return false;
    emit ReportsWaiting();
    if (FJob.BeforeRow)
        FJob.BeforeRow(index);
    // A pause requested while BeforeRow ran takes effect before the conversion starts.
    if (!FControl->WaitWhilePaused())
        return false;
    // A stop confirmed before a file of the row replaces its target abandons
    // it: the temporary file goes, and the row goes back to waiting.
    engine.SetCommitGuard([this, index](const std::function<void()>& rename) {
        if (FJob.BeforeCommit)
            FJob.BeforeCommit(index);
        return FControl->CommitUnlessStopped(rename);
    });
    // Without plans, the engine gets no plan; otherwise Plans is indexed in the same way as Rows.
    const TPlannedRow* plan = FJob.Plans.empty() ? nullptr : &FJob.Plans[static_cast<size_t>(index)];
    const TRowOutcome outcome = ConvertRowCaught(engine, row.FileName, row.Format, plan);
    const bool reported = FControl->ReportRowResult(index, row.FileName, outcome);
    emit ReportsWaiting();
    // Returns false after a stop, which ends the loop in run.
    return reported;
}
