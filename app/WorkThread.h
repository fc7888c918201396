#pragma once
// The worker of a batch run and the control block it shares with the main
// window.
//
// The worker converts a copy of the rows taken when the run starts and never
// touches a widget: it leaves its reports (progress steps and row states, by
// row index) in the control block and signals that some are waiting. It
// never waits for the main thread, so the main thread may wait for it.

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FailureList.h"
#include "FormatCodes.h"
#include "OptionRecords.h"
#include "OutputPlan.h"

// One row of the image list as the run found it at its start.
struct TRunRow {
    std::string FileName;
    std::optional<TFormatCode> Format;
    int State = rsWaiting;
};

// A change the worker asks the main window to show.
struct TRunReport {
    enum TKind { rkProgressStep, rkRowState };
    TKind Kind = rkProgressStep;
    int RowIndex = -1;
    int State = rsWaiting;
    std::string Message; // why a row failed or was skipped
    bool Skipped = false; // rkRowState: the row was left as it was, for Message
};


// Flags, counters and reports of one run. The main window owns it and the
// worker keeps a share, so neither side can write into freed memory.
class TRunControl {
public:
    // Main thread.
    void SetPauseRequested(bool pause);
    bool PauseRequested() const;
    // Stops the run for good. Hands back the reports the worker left before
    // the stop, so the window shows exactly what the counters count: the row
    // in hand goes back to waiting, unless a file of it was already written,
    // which makes it done. Returns whether the caller is the one to show the
    // summary.
    bool ConfirmStop(std::vector<TRunReport>& pending);
    bool StopRequested() const;
    // The end of the run claims the summary unless a stop has already.
    bool ClaimSummaryForFinish();
    std::vector<TRunReport> TakeReports();
    int ProcessedCount() const { return FProcessedCount; }
    int FailedCount() const { return FFailedCount; }
    // Rows handled and left as they were because their plan skipped them.
    int SkippedCount() const { return FSkippedCount; }
    // Rows passed over because an earlier run had converted them already.
    int AlreadyDoneCount() const { return FAlreadyDoneCount; }
    // The rows that failed so far, in the order they failed.
    std::vector<TFailedFile> FailedFiles() const;
    bool Finished() const;

    // Worker thread.
    // Waits while a pause is requested; false once a stop is requested.
    bool WaitWhilePaused();
    // Each returns false (and changes nothing) once a stop is requested.
    bool ReportProgressStep();
    bool ReportRowState(int rowIndex, int state);
    bool CountRowAlreadyDone();
    // The row's final state together with its count, in one step. A skipped
    // row goes back to its state before the run (waiting).
    bool ReportRowResult(int rowIndex, const std::string& fileName, const struct TRowOutcome& outcome);
    // Runs rename (an output file replacing its target) unless a stop is
    // requested, waiting while a pause is; false when it did not run.
    bool CommitUnlessStopped(const std::function<void()>& rename);
    void SetFinished();

private:
    bool AppendUnlessStopped(TRunReport report);

    mutable std::mutex FLock;
    std::condition_variable FResume;
    bool FPauseRequested = false;
    bool FStopRequested = false;
    bool FFinished = false;
    bool FSummaryClaimed = false;
    int FRowInHand = -1;            // reported converting, no result yet
    bool FRowInHandWritten = false; // a file of it has replaced its target
    std::atomic<int> FProcessedCount{0};
    std::atomic<int> FFailedCount{0};
    std::atomic<int> FSkippedCount{0};
    std::atomic<int> FAlreadyDoneCount{0};
    std::vector<TRunReport> FReports;
    std::vector<TFailedFile> FFailedFiles;
};

class TWorkThread : public QThread {
    Q_OBJECT
public:
    struct TJob {
        std::vector<TRunRow> Rows;
        TConvertOptions Options;
        std::string OutputDir;
        // The output names of each row (index as Rows); empty: every row
        // named as the engine names it, replacing what exists.
        std::vector<TPlannedRow> Plans;
        // Called by the worker before it converts a row (tests wait here).
        std::function<void(int rowIndex)> BeforeRow;
        // Called by the worker when a file of the row is complete, before it
        // may replace its target (tests wait here).
        std::function<void(int rowIndex)> BeforeCommit;
    };

    TWorkThread(std::shared_ptr<TRunControl> control, TJob job, QObject* parent = nullptr);

signals:
    // Reports wait in the control block.
    void ReportsWaiting();

protected:
    void run() override;

private:
    // Converts row index; false when the run was stopped meanwhile.
    bool ConvertOne(class TConvertEngine& engine, int index);

    std::shared_ptr<TRunControl> FControl;
    TJob FJob;
};
