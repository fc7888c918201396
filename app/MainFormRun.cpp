// The batch run: "Convert" and "Stop", the worker's reports shown in the
// list and the progress bar, the end of a run and its summary, and closing
// the window while a run is under way.

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>

#include "ImageListView.h"
#include "MainForm.h"
#include "NotifyForm.h"
#include "WorkThread.h"

namespace {

const char* const EmptyListMessage = "Please select some image files to the image list!";
const char* const TerminateRunQuestion = "The Convert Engine is working, terminate it or not ?";
const char* const SameDirectoryText = "The Same Directory with Original Image Files...";
const char* const ReplaceSourcesQuestion = "%1 files would replace their own sources. Replace them?";
const char* const ReplaceSourceQuestion = "1 file would replace its own source. Replace it?";
const char* const NoOtherDirectoryMessage =
    "\"Other directory...\" is chosen, but no folder is set. Please choose the folder under Global Options on "
    "the Options tab, or save to the same directory with the original image files.";

std::vector<TRunRow> CopyRows(const TImageListView& list)
{
    std::vector<TRunRow> rows;
    rows.reserve(static_cast<size_t>(list.RowCount()));
    for (int index = 0; index < list.RowCount(); ++index) {
        const QTreeWidgetItem* row = list.Row(index);
        rows.push_back({row->text(0).toStdString(), TImageListView::RowFormat(row), TImageListView::RowState(row)});
    }
    return rows;
}

// Settles the output names of every row still to convert.
std::vector<TPlannedRow> PlanRows(const std::vector<TRunRow>& rows, const TOutputPlanSettings& settings,
                                  const TConvertOptions& options)
{
    TOutputPlanner planner(settings, options);
    for (const TRunRow& row : rows)
        planner.AddSource(row.FileName);
    std::vector<TPlannedRow> plans(rows.size());
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].State != rsDone)
            plans[index] = planner.Plan(rows[index].FileName, rows[index].Format);
    return plans;
}

} // namespace

std::vector<TPlannedRow> TMainForm::PlanRun(const std::vector<TRunRow>& rows)
{
    TOutputPlanSettings settings{FSettings.OutputPath, FSettings.Options.ExistingFiles, false, std::string()};
    std::vector<TPlannedRow> plans = PlanRows(rows, settings, FSettings.Options);
    const auto replacing = std::count_if(plans.begin(), plans.end(), [](const TPlannedRow& p) { return p.ReplacesSource; });
    if (replacing == 0)
        return plans;
    // Re-encoding a file over itself loses quality for good: asked once a run,
    // and Enter keeps the sources.
    const QString question =
        replacing == 1 ? QString(ReplaceSourceQuestion) : QString(ReplaceSourcesQuestion).arg(replacing);
    if (ConfirmDestructive(FEnvironment.Services, this, question)) {
        settings.AllowInPlace = true;
        return PlanRows(rows, settings, FSettings.Options);
    }
    for (TPlannedRow& plan : plans)
        if (plan.ReplacesSource)
            plan.Verdict = TPlannedRow::TVerdict::Skip;
    return plans;
}

TMainForm::~TMainForm()
{
    // The worker never waits for this thread, so waiting for it here cannot
    // deadlock; its reports are no longer wanted.
    if (FWorkThread != nullptr) {
        std::vector<TRunReport> unused;
        FRunControl->ConfirmStop(unused);
        FWorkThread->wait();
        delete FWorkThread;
    }
}

int TMainForm::ProcessedCount() const
{
    return FRunControl ? FRunControl->ProcessedCount() : 0;
}

int TMainForm::FailedCount() const
{
    return FRunControl ? FRunControl->FailedCount() : 0;
}

void TMainForm::tbConvertClick()
{
    if (FImageList->RowCount() == 0) {
        ShowNotice(FEnvironment.Services, this, EmptyListMessage);
        return;
    }
    if (FWorkThread != nullptr)
        return; // a stopped worker has not left yet
    // Writing beside the sources is not what the user chose.
    if (!FSettings.SameDirectory && FSettings.OutputPath.empty()) {
        ShowNotice(FEnvironment.Services, this, NoOtherDirectoryMessage);
        return;
    }
    // The run works on a copy of the rows and the options as they are now;
    // rows added and options changed later do not reach it.
    std::vector<TRunRow> rows = CopyRows(*FImageList);
    std::vector<TPlannedRow> plans = PlanRun(rows);
    FRunControl = std::make_shared<TRunControl>();
    FProgressBar->setMaximum(FImageList->RowCount());
    SetControlsEnabled(false);
    TWorkThread::TJob job{std::move(rows), FSettings.Options, FSettings.OutputPath, std::move(plans), FBeforeRowHook,
                          FBeforeCommitHook};
    FWorkThread = new TWorkThread(FRunControl, std::move(job));
    connect(FWorkThread, &TWorkThread::ReportsWaiting, this, &TMainForm::ApplyRunReports, Qt::QueuedConnection);
    connect(FWorkThread, &QThread::finished, this, &TMainForm::WorkerFinished, Qt::QueuedConnection);
    FRunning = true;
    FWorkThread->start();
}

void TMainForm::tbStopClick()
{
    if (!FRunning)
        return;
    PauseRun();
    if (AskQuestion(FEnvironment.Services, this, TerminateRunQuestion) != QMessageBox::Yes) {
        ResumeRun();
        return;
    }
    const bool showSummary = RequestStop();
    FProgressBar->setValue(0);
    SetControlsEnabled(true);
    FRunning = false;
    if (showSummary)
        ShowSummary(QString());
}

void TMainForm::PauseRun()
{
    FAskingAboutStop = true;
    if (FRunControl)
        FRunControl->SetPauseRequested(true);
}

void TMainForm::ResumeRun()
{
    FAskingAboutStop = false;
    if (FRunControl)
        FRunControl->SetPauseRequested(false);
    // The worker may have ended while the question was open.
    FinishRunUnlessAsking();
}

bool TMainForm::RequestStop()
{
    FAskingAboutStop = false;
    std::vector<TRunReport> pending;
    const bool showSummary = FRunControl->ConfirmStop(pending);
    // What the worker did before the stop is shown, so that the rows agree
    // with the counts; nothing it does afterwards is.
    for (const TRunReport& report : pending)
        ApplyRunReport(report);
    return showSummary;
}

void TMainForm::ApplyRunReports()
{
    if (!FRunControl)
        return;
    for (const TRunReport& report : FRunControl->TakeReports())
        ApplyRunReport(report);
}

void TMainForm::ApplyRunReport(const TRunReport& report)
{
    if (report.Kind == TRunReport::rkProgressStep) {
        FProgressBar->setValue(FProgressBar->value() + 1);
        return;
    }
    QTreeWidgetItem* row = FImageList->Row(report.RowIndex);
    if (row == nullptr)
        return;
    TImageListView::SetRowState(row, report.State);
    // The row in hand stays in sight; the user may still scroll between rows.
    if (report.State == rsConverting)
        FImageList->scrollToItem(row);
    // A failed or skipped row tells why in its tooltip.
    const QString caption = row->text(0);
    const QString reason = QString::fromStdString(report.Message);
    if (report.Skipped)
        row->setToolTip(0, caption + "\nSkipped: " + reason);
    else
        row->setToolTip(0, report.State == rsFailed ? caption + "\n" + reason : caption);
}

void TMainForm::WorkerFinished()
{
    ApplyRunReports();
    FWorkThread->wait(); // it has left run(); this only lets the thread end
    delete FWorkThread;
    FWorkThread = nullptr;
    EnableConvertWhenFree();
    FinishRunUnlessAsking();
    emit WorkerLeft();
}

void TMainForm::EnableConvertWhenFree()
{
    if (!FRunning)
        FtbConvert->setEnabled(true);
}

void TMainForm::FinishRunUnlessAsking()
{
    // While a stop question is open its answer decides: a stop shows its own
    // summary, "No" lets the end of the run show it.
    if (FAskingAboutStop || !FRunning || FWorkThread != nullptr || !FRunControl)
        return;
    if (FRunControl->ClaimSummaryForFinish())
        RunFinished();
}

void TMainForm::RunFinished()
{
    FProgressBar->setValue(0);
    FRunning = false;
    SetControlsEnabled(true);
    ShowSummary(FSettings.OutputPath.empty() ? QString(SameDirectoryText)
                                             : QString::fromStdString(FSettings.OutputPath));
}

void TMainForm::ShowSummary(const QString& destination)
{
    TNotifyForm summary(this);
    const int processed = ProcessedCount();
    const int failed = FailedCount();
    const int skipped = FRunControl ? FRunControl->SkippedCount() : 0;
    // Rows converted by an earlier run count as skipped too, so that the
    // lines add up to the task count.
    const int alreadyDone = FRunControl ? FRunControl->AlreadyDoneCount() : 0;
    summary.SetCounts(FImageList->RowCount(), processed - failed - skipped, failed, skipped + alreadyDone);
    summary.SetDestination(destination);
    if (FRunControl)
        summary.SetFailedFiles(FRunControl->FailedFiles());
    summary.SetShowModal(FEnvironment.Services.ShowModal);
    FEnvironment.Services.ShowModal(summary);
}

void TMainForm::WaitForWorker()
{
    // Events keep running: the worker's last reports and its end arrive
    // through the event loop.
    while (FWorkThread != nullptr)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    SaveStartCount();
    if (FRunning) {
        PauseRun();
        if (AskQuestion(FEnvironment.Services, this, TerminateRunQuestion) != QMessageBox::Yes) {
            ResumeRun();
            event->ignore();
            return;
        }
        RequestStop(); // the program ends: no summary
        FRunning = false;
    }
    WaitForWorker();
    // The program ends with this window: the preview goes too.
    HidePreview();
    event->accept();
}
