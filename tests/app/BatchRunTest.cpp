// The batch run: "Convert" and "Stop", row states, counts, the progress bar,
// the summary window, and closing the window during a run. The files are
// small bitmaps written by the test; a gate holds the worker at a chosen row
// so that "Stop", closing and appending rows happen at a known point.

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QTreeWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "AppTestSupport.h"
#include "FormatTable.h"
#include "ImageListView.h"
#include "FailedFilesForm.h"
#include "NotifyForm.h"
#include "OptionsPage.h"
#include "SkinControls.h"

namespace {

// Tags from 200 upward number the toolbar and quick-bar "Convert to" items by table offset, as
// TagOfFormat computes, so 205 is the item at offset 5 and 201 the one at offset 1; these tests
// use them as the PNG and JPG targets.
constexpr int PngTag = 205;
constexpr int JpgTag = 201;
// Upper limit, in milliseconds, for each wait on the worker thread; a wait that runs out fails the
// check it guards.
constexpr int WaitMs = 20000;
// The exact texts the summary window and the stop question show; comparisons are made character
// for character.
const QString SameDirectoryText = "The Same Directory with Original Image Files...";
const QString TerminateQuestion = "The Convert Engine is working, terminate it or not ?";

// A 24-bit bottom-up BMP of one colour.
void WriteBmp(const QString& path, int width, int height, quint8 red, quint8 green, quint8 blue)
{
    // Each BMP pixel row is padded to a multiple of four bytes. For width 5 that is 15 bytes
    // rounded to 16, for width 6 it is 18 rounded to 20, and for width 7 it is 21 rounded to 24.
    const int rowSize = (width * 3 + 3) & ~3;
    const int dataSize = rowSize * height;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    // File header: total size is the 54 header bytes plus the pixel data, a zero reserved field,
    // then the offset of the pixels, which begin straight after the 14-byte file header and the
    // 40-byte info header.
    out << quint32(54 + dataSize) << quint32(0) << quint32(54);
    // Info header: a positive height means bottom-up rows; 1 plane, 24 bits a pixel, 0 for no
    // compression, the data size, equal horizontal and vertical resolution, and no palette counts.
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(24) << quint32(0)
        << quint32(dataSize) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    // Every pixel has the same colour, so the order in which rows are written does not change the
    // picture.
    for (int y = 0; y < height; ++y) {
        // BMP stores each pixel's channels as blue, green, red.
        for (int x = 0; x < width; ++x)
            out << blue << green << red;
        // Zero bytes fill each row from its pixel bytes up to rowSize.
        for (int pad = width * 3; pad < rowSize; ++pad)
            out << quint8(0);
    }
    QFile file(path);
    // On failure QVERIFY marks the test failed and returns from this helper only, so the caller
    // goes on without the file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Writes raw bytes, for files that must not decode as images or that stand in for an older output.
void WriteText(const QString& path, const char* text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Holds the worker before it converts one row until the test lets it go.
class TRowGate {
public:
    // Only the worker's visit to this row index blocks; every other row passes straight through.
    explicit TRowGate(int row) : FRow(row) {}
    // Releasing on destruction keeps a worker that is still held from waiting forever once the
    // test leaves its scope early.
    ~TRowGate() { Release(); }

    // The returned callable runs on the worker thread with the row index it is about to handle. It
    // holds a pointer to this gate, so it may only be called while the gate lives.
    std::function<void(int)> Hook()
    {
        return [this](int row) {
            std::unique_lock<std::mutex> lock(FLock);
            if (row != FRow)
                return;
            // Set under the lock before the wait, so Arrived() on the test thread sees it as soon
            // as the worker is held.
            FArrived = true;
            // The predicate guards against spurious wakeups and lets the worker pass at once if
            // Release came before it arrived.
            FChanged.wait(lock, [this] { return FReleased; });
        };
    }
    // Polled by qWaitFor on the test thread until the worker reaches the gated row.
    bool Arrived()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FArrived;
    }
    // FReleased is never reset, so once the gate is released any later visit to the same row
    // passes, and calling Release again does nothing more.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FReleased = true;
        }
        // Notified after the lock is dropped, so the woken worker can take the mutex at once.
        FChanged.notify_all();
    }

private:
    int FRow;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FReleased = false;
};

// Linear search of the format table for the code. Returns 200 plus the row's offset, the numbering
// the toolbar items use, or -1 when no row has the code; a code found at offset 12 gives 212.
int TagOfFormat(TFormatCode code)
{
    const auto& table = FormatTable();
    for (size_t offset = 0; offset < table.size(); ++offset)
        if (table[offset].Code == code)
            return 200 + static_cast<int>(offset);
    return -1;
}

// Collects the row states in list order as plain ints, so they compare directly with lists of rs
// values.
QList<int> States(TMainForm& form)
{
    QList<int> states;
    for (int i = 0; i < form.lvImageList()->RowCount(); ++i)
        states << TImageListView::RowState(form.lvImageList()->Row(i));
    return states;
}

// Looks an action up by object name under the main toolbar; gives nullptr when none has that name.
QAction* ToolbarItem(TMainForm& form, const char* name)
{
    return form.Toolbar()->findChild<QAction*>(name);
}

// Both flags are needed because Running drops as soon as Stop is answered Yes, while the stopped
// worker may still be present until its current row ends.
bool RunOver(TMainForm& form)
{
    return !form.Running() && !form.WorkerPresent();
}

} // namespace

class BatchRunTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void threeFilesConvertThenASecondRunConvertsNothing();
    void failedRowsAreCountedAndTheRunGoesOn();
    void runUsesTheOptionsAndTheChosenFolder();
    void rowsAppendedDuringARunStayWaiting();
    void stopAnsweredNoGoesOn();
    void stopAnsweredYesShowsOneSummaryAndLeavesNoPartialOutput();
    void stopDuringAWriteDiscardsTheFileInHand();
    void emptyListAndIdleStop();
    void closingDuringARun();
    void summaryWindowLayout();
    void sourcesAreReplacedOnlyAfterOneYes();
    void existingOutputsFollowTheOptionAndFailuresAreListed();
    void otherDirectoryWithoutAFolderDoesNotStart();
    void pixelLimitRefusalNamesTheOptionsField();

private:
    // Adds the three sources and starts a run that the gate holds at its row.
    bool StartHeldRun(TTestForm& test, TRowGate& gate);

    // One folder for the whole test class; init empties it before each test so that directory
    // listings compare exactly.
    QTemporaryDir FFiles;
    QStringList FSources;
};

// The hook is set before the run starts, so the worker sees it from the first row on. Returns
// whether the worker reached the gated row within WaitMs.
bool BatchRunTest::StartHeldRun(TTestForm& test, TRowGate& gate)
{
    test.Form().SetBeforeRowHook(gate.Hook());
    test.AddFiles(PngTag, FSources);
    test.Form().tbConvertClick();
    // Waits with events running, so the window's queued updates from the worker are handled
    // meanwhile.
    return QTest::qWaitFor([&gate] { return gate.Arrived(); }, WaitMs);
}

void BatchRunTest::init()
{
    // Deleting every file also removes outputs earlier tests wrote beside the sources.
    QVERIFY(FFiles.isValid());
    QDir folder(FFiles.path());
    for (const QString& entry : folder.entryList(QDir::Files))
        folder.remove(entry);
    FSources.clear();
    // Red, green and blue, one for each source, as RGB triples.
    const quint8 colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 3; ++i) {
        FSources << folder.filePath(QString("picture%1.bmp").arg(i));
        // Widths 5, 6 and 7 with height 3 give 15, 18 and 21 pixels and let each output be matched
        // to its source by size.
        WriteBmp(FSources.last(), 5 + i, 3, colours[i][0], colours[i][1], colours[i][2]);
    }
}

void BatchRunTest::threeFilesConvertThenASecondRunConvertsNothing()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, FSources);
    QList<int> progress;
    // Records every value the progress bar takes, in order, for the comparisons after each run.
    connect(form.ProgressBar(), &QProgressBar::valueChanged, [&progress](int value) { progress << value; });

    form.tbConvertClick();
    // These checks come straight after the click, before the run can end: the menu bar and Convert
    // are disabled at once while Stop and the quick bar stay enabled.
    QVERIFY(form.Running());
    QVERIFY(!form.MenuBar()->isEnabled());
    QVERIFY(!ToolbarItem(form, "tbConvert")->isEnabled());
    QVERIFY(ToolbarItem(form, "tbStop")->isEnabled());
    QVERIFY(form.QuickConvertBar()->isEnabled());
    // Waits until both the running flag and the worker are gone.
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);

    QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
    for (const QString& source : FSources) {
        // With the same-directory option each output sits beside its source, with only the
        // extension replaced.
        const QString output = QString(source).replace(".bmp", ".png");
        QVERIFY2(QFile::exists(output), qPrintable(output));
        QCOMPARE(QImage(output).size(), QImage(source).size());
    }
    // The bar steps once a row, 1, 2, 3, and goes back to 0 when the run ends.
    QCOMPARE(progress, QList<int>({1, 2, 3, 0}));
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    const TShownSummary first = test.Desktop().Summaries[0];
    // Counts are shown as the number, two spaces, then "images".
    QCOMPARE(first.TaskCount, QString("3  images"));
    QCOMPARE(first.Succeeded, QString("3  images"));
    QCOMPARE(first.Failed, QString("0  images"));
    QCOMPARE(first.Path, SameDirectoryText);
    QCOMPARE(first.PathHint, SameDirectoryText);
    QVERIFY(form.MenuBar()->isEnabled());
    QVERIFY(ToolbarItem(form, "tbConvert")->isEnabled());

    // Every row is done: nothing is converted, but the bar runs through all rows.
    progress.clear();
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(progress, QList<int>({1, 2, 3, 0}));
    QCOMPARE(test.Desktop().Summaries.size(), 2);
    QCOMPARE(test.Desktop().Summaries[1].TaskCount, QString("3  images"));
    QCOMPARE(test.Desktop().Summaries[1].Succeeded, QString("0  images"));
    QCOMPARE(test.Desktop().Summaries[1].Failed, QString("0  images"));
    QCOMPARE(test.Desktop().Summaries[1].Skipped, QString("3  images")); // the lines add up to the task count
}

void BatchRunTest::failedRowsAreCountedAndTheRunGoesOn()
{
    // Starts with the BMP signature but holds no valid headers, so reading it fails.
    const QString unreadable = QDir(FFiles.path()).filePath("broken.bmp");
    WriteText(unreadable, "BM this is not a bitmap");

    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {unreadable, FSources[0]});
    test.AddFiles(TagOfFormat(12), {FSources[1]});      // JNG writes nothing
    // Added straight to the list with no target format, so the run cannot convert it.
    form.lvImageList()->AddRow(FSources[2], rsWaiting); // a row without a format
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);

    // Rows in insertion order: the broken file, the good PNG source, the JNG row, and the row
    // without a format; only the second one succeeds.
    QCOMPARE(States(form), QList<int>({rsFailed, rsDone, rsFailed, rsFailed}));
    QVERIFY(QFile::exists(QString(FSources[0]).replace(".bmp", ".png")));
    QVERIFY(!QFile::exists(QString(FSources[1]).replace(".bmp", ".jng")));
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    QCOMPARE(test.Desktop().Summaries[0].TaskCount, QString("4  images"));
    QCOMPARE(test.Desktop().Summaries[0].Succeeded, QString("1  images"));
    QCOMPARE(test.Desktop().Summaries[0].Failed, QString("3  images"));
    // The reason is in the failed row's tooltip, after its file name.
    const QString hint = form.lvImageList()->Row(0)->toolTip(0);
    // A failed row's tooltip is its path, a newline, then a non-empty reason.
    QVERIFY2(hint.startsWith(unreadable + "\n") && hint.size() > unreadable.size() + 1, qPrintable(hint));
    QVERIFY(form.lvImageList()->Row(2)->toolTip(0).contains("No file was written"));
    // A converted row's tooltip holds only its path.
    QCOMPARE(form.lvImageList()->Row(1)->toolTip(0), FSources[0]);

    // Failed rows are tried again; the done row is skipped.
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    // Failed rows are retried and fail again; with nothing succeeding the second summary shows 0
    // succeeded and 3 failed.
    QCOMPARE(States(form), QList<int>({rsFailed, rsDone, rsFailed, rsFailed}));
    QCOMPARE(test.Desktop().Summaries[1].Succeeded, QString("0  images"));
    QCOMPARE(test.Desktop().Summaries[1].Failed, QString("3  images"));
}

void BatchRunTest::runUsesTheOptionsAndTheChosenFolder()
{
    QTemporaryDir output;
    TTestForm test;
    TMainForm& form = test.Form();
    TOptionsPage* page = form.OptionsPage();
    // Choosing another directory; the scripted folder dialog returns NextFolder, so it is set
    // before btSelectDir is clicked.
    page->findChild<QRadioButton*>("rbOtherDir")->click();
    test.Desktop().NextFolder = output.path();
    page->findChild<QPushButton*>("btSelectDir")->click();
    // With these two boxes clicked the JPG output gets the .jpe extension checked below.
    page->findChild<QCheckBox*>("cbJPG")->click();
    page->findChild<QCheckBox*>("cbJPE")->click();

    test.AddFiles(JpgTag, {FSources[0]});
    form.tbConvertClick();
    // Options changed during the run do not reach it.
    page->findChild<QCheckBox*>("cbJFIF")->click();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);

    const QDir outputDir(output.path());
    QCOMPARE(outputDir.entryList(QDir::Files), QStringList({"picture0.jpe"}));
    // The format is named outright instead of being taken from the .jpe suffix; width 5 shows it
    // came from the first source.
    QCOMPARE(QImage(outputDir.filePath("picture0.jpe"), "JPG").width(), 5);
    // The summary shows the chosen folder with a trailing slash, in the field and its hint alike.
    const QString destination = output.path() + "/";
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    QCOMPARE(test.Desktop().Summaries[0].Path, destination);
    QCOMPARE(test.Desktop().Summaries[0].PathHint, destination);
}

void BatchRunTest::rowsAppendedDuringARunStayWaiting()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // The worker is held before the very first row, so the appended row arrives while the run is
    // known to be in progress.
    TRowGate gate(0);
    QVERIFY(StartHeldRun(test, gate));
    // The held row already shows as converting while the worker waits at the gate.
    QTRY_COMPARE_WITH_TIMEOUT(TImageListView::RowState(form.lvImageList()->Row(0)), int(rsConverting), WaitMs);

    test.AddFiles(PngTag, {FSources[0]});
    // The new row is in the list at once even though a run is going.
    QCOMPARE(form.lvImageList()->RowCount(), 4);
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);

    // The run converts only the rows that existed at its start; the appended fourth row stays
    // waiting, yet the task count includes it.
    QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone, rsWaiting}));
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    QCOMPARE(test.Desktop().Summaries[0].TaskCount, QString("4  images"));
    QCOMPARE(test.Desktop().Summaries[0].Succeeded, QString("3  images"));
}

void BatchRunTest::stopAnsweredNoGoesOn()
{
    TTestForm test;
    TMainForm& form = test.Form();
    TRowGate gate(1);
    QVERIFY(StartHeldRun(test, gate));

    // The scripted desktop answers message boxes from this list in order, so the answer is queued
    // before Stop asks.
    test.Desktop().Answers = {QMessageBox::No};
    form.tbStopClick();
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Text, TerminateQuestion);
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Question);
    QCOMPARE(test.Desktop().Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // With No the run goes on, and no summary is shown until it ends.
    QVERIFY(form.Running());
    QVERIFY(test.Desktop().Summaries.isEmpty());

    // Only after release does the held worker carry on through rows 1 and 2.
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    QCOMPARE(test.Desktop().Summaries[0].Succeeded, QString("3  images"));
    QCOMPARE(test.Desktop().Summaries[0].Path, SameDirectoryText);
}

void BatchRunTest::stopAnsweredYesShowsOneSummaryAndLeavesNoPartialOutput()
{
    TTestForm test;
    TMainForm& form = test.Form();
    TRowGate gate(1);
    QVERIFY(StartHeldRun(test, gate));

    test.Desktop().Answers = {QMessageBox::Yes};
    // Yes ends the run at once on the window's side: the running flag drops, the bar resets and
    // the menus come back while the worker is still held at row 1.
    form.tbStopClick();
    QVERIFY(!form.Running());
    QCOMPARE(form.ProgressBar()->value(), 0);
    QVERIFY(form.MenuBar()->isEnabled());
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    const TShownSummary summary = test.Desktop().Summaries[0];
    QCOMPARE(summary.TaskCount, QString("3  images"));
    // Only row 0 finished before the worker was held, hence 1 succeeded; the path field is empty
    // for a stopped run.
    QCOMPARE(summary.Succeeded, QString("1  images"));
    QCOMPARE(summary.Failed, QString("0  images"));
    QCOMPARE(summary.Path, QString());
    // No new run before the stopped worker has left.
    QVERIFY(form.WorkerPresent());
    QVERIFY(!ToolbarItem(form, "tbConvert")->isEnabled());

    gate.Release();
    // Once released, the worker must leave without converting row 1; the wait ends when it is
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(!form.WorkerPresent(), WaitMs);
    QVERIFY(ToolbarItem(form, "tbConvert")->isEnabled());
    QCOMPARE(test.Desktop().Summaries.size(), 1);
    // Rows the stopped run did not finish go back to waiting, and releasing the worker adds no
    // second summary.
    QCOMPARE(States(form), QList<int>({rsDone, rsWaiting, rsWaiting}));
    QCOMPARE(form.ProgressBar()->value(), 0);
    // Only the sources and the first row's complete output are there.
    QStringList expected = {"picture0.bmp", "picture0.png", "picture1.bmp", "picture2.bmp"};
    // Hidden files are listed too, so any leftover temporary file from the stopped row would show
    // up here.
    QCOMPARE(QDir(FFiles.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(QImage(QDir(FFiles.path()).filePath("picture0.png")).width(), 5);
}

void BatchRunTest::stopDuringAWriteDiscardsTheFileInHand()
{
    // The worker holds row 1's finished file while the question is asked:
    // "No" lets it replace its target, "Yes" discards it and the row waits again.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // Both passes run inside one test function, so init is called by hand to reset the folder
        // and sources before each.
        init();
        TTestForm test;
        TMainForm& form = test.Form();
        TRowGate gate(1);
        // The commit hook holds the worker after row 1's output is made but before it is put in
        // place at its target.
        form.SetBeforeCommitHook(gate.Hook());
        test.AddFiles(PngTag, FSources);
        form.tbConvertClick();
        QVERIFY(QTest::qWaitFor([&gate] { return gate.Arrived(); }, WaitMs));

        test.Desktop().Answers = {answer};
        form.tbStopClick();
        // Released right after the question is answered, so the worker resumes knowing the answer.
        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
        QCOMPARE(test.Desktop().Summaries.size(), 1);
        QStringList files = QDir(FFiles.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (answer == QMessageBox::No) {
            QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
            // Three sources plus three PNG outputs.
            QCOMPARE(files.size(), 6);
            continue;
        }
        QCOMPARE(States(form), QList<int>({rsDone, rsWaiting, rsWaiting}));
        QCOMPARE(test.Desktop().Summaries[0].Succeeded, QString("1  images"));
        QCOMPARE(files, QStringList({"picture0.bmp", "picture0.png", "picture1.bmp", "picture2.bmp"}));
        // The next run converts what the stopped one left.
        form.tbConvertClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
        QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
        QCOMPARE(QDir(FFiles.path()).entryList(QDir::Files | QDir::Hidden).size(), 6);
    }
}

void BatchRunTest::emptyListAndIdleStop()
{
    TTestForm test;
    // Stop with no run going asks nothing.
    test.Form().tbStopClick();
    QVERIFY(test.Desktop().Messages.isEmpty());
    // Convert on an empty list does not start and shows one information message.
    test.Form().tbConvertClick();
    QVERIFY(!test.Form().Running());
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Information);
    QCOMPARE(test.Desktop().Messages[0].Text, QString("Please select some image files to the image list!"));
}

void BatchRunTest::closingDuringARun()
{
    TTestForm test(true, 1); // not a first start: showing asks nothing
    TMainForm& form = test.Form();
    // Shown so that close() acts on a visible window and its refusal can be seen.
    form.show();
    TRowGate gate(1);
    QVERIFY(StartHeldRun(test, gate));

    // Cancel refuses the close: the window stays open and the run goes on.
    test.Desktop().Answers = {QMessageBox::Cancel};
    QVERIFY(!form.close());
    QVERIFY(form.Running());
    QVERIFY(form.isVisible());

    // Yes: the worker is stopped and waited for with events running (the
    // gate opens from the event loop), and no summary appears.
    test.Desktop().Answers = {QMessageBox::Yes};
    // The release is queued on the event loop; closing with Yes waits for the worker with events
    // running, so this is what lets the held worker end during the close.
    QTimer::singleShot(0, [&gate] { gate.Release(); });
    // close() returns only after the worker has gone, which the next check confirms.
    QVERIFY(form.close());
    QVERIFY(!form.WorkerPresent());
    QVERIFY(test.Desktop().Summaries.isEmpty());
    // Row 1's output never appears, and the two closes asked one question each.
    QVERIFY(!QFile::exists(QString(FSources[1]).replace(".bmp", ".png")));
    QCOMPARE(test.Desktop().Messages.size(), 2);
}

void BatchRunTest::summaryWindowLayout()
{
    // A parent widget for the summary window, which is built without a run.
    QWidget owner;
    TNotifyForm summary(&owner);
    // Taller than the window has always been by the skipped row and the failed-files button.
    QCOMPARE(summary.size(), QSize(518, 236));
    QVERIFY(summary.windowFlags() & Qt::FramelessWindowHint);
    // Before SetCounts the label shows a bare "0".
    QCOMPARE(summary.lbTaskCount()->text(), QString("0"));
    // Arguments are task, succeeded, failed and skipped counts, matching the labels checked next.
    summary.SetCounts(12, 9, 2, 1);
    QCOMPARE(summary.lbTaskCount()->text(), QString("12  images"));
    QCOMPARE(summary.lbSucceeded()->text(), QString("9  images"));
    QCOMPARE(summary.lbFailed()->text(), QString("2  images"));
    QCOMPARE(summary.lbSkipped()->text(), QString("1  images"));
    // The failed-files button is disabled until a list of failed files is given.
    QVERIFY(!summary.btShowFailed()->isEnabled());
    summary.SetDestination("/data/out/");
    QCOMPARE(summary.etPath()->toolTip(), QString("/data/out/"));
    QVERIFY(summary.etPath()->isReadOnly());
    QCOMPARE(summary.lbTaskCount()->font().bold(), true);
    summary.show();
    // The title bar's close button hides the window.
    emit summary.TitleBar()->CloseButton()->Clicked();
    QVERIFY(!summary.isVisible());

    // The failed files list copies one line a file: path, tab, reason on one line.
    summary.SetFailedFiles({{"/data/a.bmp", "Bitmap image is not valid"}, {"/data/b c.gif", "two\nlines\there"}});
    QVERIFY(summary.btShowFailed()->isEnabled());
    // Built straight from the same pairs, without going through the button.
    TFailedFilesForm list(&summary, {{"/data/a.bmp", "Bitmap image is not valid"}, {"/data/b c.gif", "two\nlines\there"}});
    QCOMPARE(list.lvFailedFiles()->topLevelItemCount(), 2);
    QCOMPARE(list.lvFailedFiles()->topLevelItem(1)->text(0), QString("/data/b c.gif"));
    list.CopyList();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("/data/a.bmp\tBitmap image is not valid\n/data/b c.gif\ttwo lines here\n"));
}

void BatchRunTest::sourcesAreReplacedOnlyAfterOneYes()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // BMP is also the sources' own format, so with the same-directory option each output would
    // land on its source.
    test.AddFiles(TagOfFormat(FormatForTargetName("BMP")->Code), FSources);
    QFile first(FSources[0]);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    first.close();

    // The answer covers the whole run; No skips every row that would replace its source.
    test.Desktop().Answers = {QMessageBox::No};
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Text, QString("3 files would replace their own sources. Replace them?"));
    QCOMPARE(test.Desktop().Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(test.Desktop().Messages[0].DefaultButton, QMessageBox::No); // Enter keeps the sources
    QCOMPARE(States(form), QList<int>({rsWaiting, rsWaiting, rsWaiting}));
    QVERIFY(first.open(QIODevice::ReadOnly));
    // The source bytes are unchanged after No.
    QCOMPARE(first.readAll(), before);
    first.close();
    QCOMPARE(test.Desktop().Summaries[0].Skipped, QString("3  images"));
    QCOMPARE(test.Desktop().Summaries[0].Succeeded, QString("0  images"));
    // Each skipped row's tooltip names the file and why it was skipped.
    QVERIFY(form.lvImageList()->Row(0)->toolTip(0).contains("Skipped: picture0.bmp would replace its own source"));

    test.Desktop().Answers = {QMessageBox::Yes};
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    // Yes is asked once for the run, so only one more message box appears for all three rows.
    QCOMPARE(test.Desktop().Messages.size(), 2); // asked once for the whole run
    QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
    QCOMPARE(test.Desktop().Summaries[1].Succeeded, QString("3  images"));
    // The third source, 7 by 3, is still a readable picture of the same size after it is replaced.
    QCOMPARE(QImage(FSources[2]).size(), QSize(7, 3));

    // One file is asked about in the singular.
    TTestForm single;
    single.AddFiles(TagOfFormat(FormatForTargetName("BMP")->Code), {FSources[0]});
    single.Desktop().Answers = {QMessageBox::No};
    single.Form().tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(single.Form()), WaitMs);
    QCOMPARE(single.Desktop().Messages[0].Text, QString("1 file would replace its own source. Replace it?"));
    QCOMPARE(single.Desktop().Messages[0].DefaultButton, QMessageBox::No);
}

void BatchRunTest::otherDirectoryWithoutAFolderDoesNotStart()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, FSources);
    // Another directory is chosen but no folder is set, so the run must refuse to start.
    form.OptionsPage()->findChild<QRadioButton*>("rbOtherDir")->click();
    form.tbConvertClick();
    QVERIFY(!form.Running());
    QVERIFY(!form.WorkerPresent());
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Information);
    // The message points to the Options tab; nothing is converted or written, and no summary
    // appears.
    QVERIFY2(test.Desktop().Messages[0].Text.contains("Options tab"), qPrintable(test.Desktop().Messages[0].Text));
    QCOMPARE(States(form), QList<int>({rsWaiting, rsWaiting, rsWaiting}));
    QVERIFY(!QFile::exists(QString(FSources[0]).replace(".bmp", ".png")));
    QVERIFY(test.Desktop().Summaries.isEmpty());

    // Once a folder is chosen the run writes there.
    QTemporaryDir destination;
    // The scripted folder dialog returns this folder when btSelectDir is clicked.
    test.Desktop().NextFolder = destination.path();
    form.OptionsPage()->findChild<QPushButton*>("btSelectDir")->click();
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(States(form), QList<int>({rsDone, rsDone, rsDone}));
    QVERIFY(QFile::exists(QDir(destination.path()).filePath("picture0.png")));
}

void BatchRunTest::pixelLimitRefusalNamesTheOptionsField()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // A limit of 10 is below even the smallest source's 15 pixels.
    form.OptionsPage()->findChild<QSpinBox*>("seMaxPixels")->setValue(10); // the pictures have 15 to 21 pixels
    test.AddFiles(PngTag, {FSources[0]});
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(States(form), QList<int>({rsFailed}));
    // The reason names the image size, the limit and the field on the Options tab to raise it.
    const QString tip = form.lvImageList()->Row(0)->toolTip(0);
    QVERIFY2(tip.contains("Image too large (5 x 3): the limit is 10 pixels; raise \"Largest image to read\" under "
                          "Global Options on the Options tab"),
             qPrintable(tip));
    // The command-line option name appears neither in the tooltip nor in the failed-files list.
    QVERIFY(!tip.contains("--max-pixels"));
    QCOMPARE(test.Desktop().Summaries[0].FailedFiles.size(), 1);
    QVERIFY(!test.Desktop().Summaries[0].FailedFiles[0].contains("--max-pixels"));
}

void BatchRunTest::existingOutputsFollowTheOptionAndFailuresAreListed()
{
    // An older file already at the first source's output path.
    const QString taken = QString(FSources[0]).replace(".bmp", ".png");
    WriteText(taken, "an older picture");
    const QString broken = QDir(FFiles.path()).filePath("broken.bmp");
    WriteText(broken, "BM this is not a bitmap");

    TTestForm test;
    TMainForm& form = test.Form();
    // With the skip option an existing output leaves its row waiting, and it is counted as skipped
    // rather than failed.
    form.OptionsPage()->findChild<QRadioButton*>("rbSkip")->click();
    test.AddFiles(PngTag, {FSources[0], broken, FSources[1]});
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    QCOMPARE(States(form), QList<int>({rsWaiting, rsFailed, rsDone}));
    const TShownSummary skipped = test.Desktop().Summaries[0];
    QCOMPARE(skipped.Skipped, QString("1  images"));
    QCOMPARE(skipped.Failed, QString("1  images"));
    QCOMPARE(skipped.Succeeded, QString("1  images"));
    QCOMPARE(skipped.FailedFiles.size(), 1);
    // Each failed-files entry is the path, a tab, then a non-empty reason.
    QVERIFY2(skipped.FailedFiles[0].startsWith(broken + "\t") && skipped.FailedFiles[0].size() > broken.size() + 1,
             qPrintable(skipped.FailedFiles[0]));
    QCOMPARE(form.lvImageList()->Row(0)->toolTip(0), FSources[0] + "\nSkipped: " + taken + " already exists");

    // Rename writes beside the older picture and leaves it alone.
    form.OptionsPage()->findChild<QRadioButton*>("rbRename")->click();
    form.tbConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(RunOver(form), WaitMs);
    // Row 0 converts now, the broken file fails again, and the already done row 2 is not redone.
    QCOMPARE(States(form), QList<int>({rsDone, rsFailed, rsDone}));
    QCOMPARE(QImage(QString(taken).replace(".png", " (1).png")).size(), QSize(5, 3));
    QFile old(taken);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The older picture keeps its bytes.
    QCOMPARE(old.readAll(), QByteArray("an older picture"));
}

// Creates the application and runs each private slot as a test, with init before each.
QTEST_MAIN(BatchRunTest)
#include "BatchRunTest.moc"
