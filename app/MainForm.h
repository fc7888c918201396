#pragma once
// The main window: the skinned, borderless frame with its title strip, the
// command map of menu bar, toolbar, quick "Convert to" bar and list popup,
// the tab strip over the image list and options pages, the progress bar and
// the status line.
//
// The window's pieces are split by role: MainForm.cpp builds the window and
// runs its lifecycle, MainFormCommands.cpp builds the command map, and
// MainFormImageList.cpp holds the image list's commands and mouse handling,
// MainFormOptions.cpp the options page's buttons and the settings file, and
// MainFormRun.cpp the batch run with its summary, MainFormPreview.cpp the
// preview commands, MainFormListFile.cpp the image list files and
// MainFormHelp.cpp the help, mail and web links and the About window.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "UserServices.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class TImageListView;
class TOptionsPage;
class TPreviewForm;
class TRunControl;
class TSkinTitleBar;
class TWorkThread;
struct TPlannedRow;
struct TRunReport;
struct TRunRow;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Where the window keeps its files and how it reaches the desktop; a test
    // gives its own.
    struct TEnvironment {
        std::string IniFileName;
        QString HelpFileName;
        TUserServices Services;
    };
    static TEnvironment DesktopEnvironment();

    static constexpr int ClientWidth = 688;
    static constexpr int ClientHeight = 468;

    explicit TMainForm(TEnvironment environment = DesktopEnvironment(), QWidget* parent = nullptr);
    ~TMainForm() override;

    // The controls, for the commands of the other windows and for tests.
    TImageListView* lvImageList() const { return FImageList; }
    QTabBar* TabSet() const { return FTabSet; }
    QStackedWidget* PageControl() const { return FPageControl; }
    QProgressBar* ProgressBar() const { return FProgressBar; }
    QLabel* StatusBarText() const { return FStatusBarText; }
    QMenuBar* MenuBar() const { return FMenuBar; }
    QToolBar* Toolbar() const { return FToolbar; }
    QToolBar* QuickConvertBar() const { return FQuickConvertBar; }
    QMenu* pmOnImageList() const { return FPopup; }
    TSkinTitleBar* TitleBar() const { return FTitleBar; }

    const std::string& IniFileName() const { return FEnvironment.IniFileName; }
    int StartCount() const { return FSettings.StartCount; }
    void SetStartCount(int count) { FSettings.StartCount = count; }
    bool Running() const { return FRunning; }
    // The option fields and destination the options page edits.
    const TSettings& Settings() const { return FSettings; }
    TOptionsPage* OptionsPage() const { return FOptionsPage; }
    // The worker of a run, or of a stopped run that has not left yet.
    bool WorkerPresent() const { return FWorkThread != nullptr; }
    int ProcessedCount() const;
    int FailedCount() const;
    // Called by the worker before it converts a row; tests hold it there.
    void SetBeforeRowHook(std::function<void(int rowIndex)> hook) { FBeforeRowHook = std::move(hook); }
    void SetBeforeCommitHook(std::function<void(int rowIndex)> hook) { FBeforeCommitHook = std::move(hook); }

    enum class TOptionsMode { Load, Save };

    // The preview window travels with this window and takes left clicks on
    // rows while it is showing.
    void SetPreviewForm(TPreviewForm* previewForm);
    bool PreviewShowing() const;

public slots:
    void CheckFirstStart();
    void SaveStartCount();
    void SetControlsEnabled(bool enabled);
    void SetExtraFormatsVisible(bool visible);
    void UpdateStatusText();
    void TabSetChange(int index);
    void tbImageListClick();
    void tbOptionsClick();
    void muExitClick();

    // The image list.
    void tbBMPClick(QObject* sender);
    void AddFilesAs(int tag);
    void muDeleteClick();
    void muClearClick();
    void muNewClick();
    void muSelectAllClick();
    void muUnselectAllClick();
    void muInvertClick();
    void ClearImageList();
    void lvImageListMouseDown(Qt::MouseButton button, const QPoint& pos);
    void lvImageListDblClick();

    // Commands whose behaviour comes with the list file, the preview, the
    // batch run and the help and About windows.
    void muLoadClick();
    void muSaveClick();
    void muPreviewShellClick();
    void muPreviewLocalClick();
    void tbPreviewClick();
    void pmPreviewClick();
    void tbConvertClick();
    void tbStopClick();
    void muContentsClick();
    void muSupportClick();
    void muOrderClick();
    void muRastivaClick();
    void muLumivoClick();
    void muAboutClick();

    // The options page and the settings file.
    void LoadSaveOptions(TOptionsMode mode);
    void btSaveClick();
    void btDefaultClick();
    void ResetOptionFields();

    // The batch run.
    void RunFinished();
    void ShowSummary(const QString& destination);
    // The output names of a run's rows; asks once before any output would
    // replace a source of the run (No skips those rows).
    std::vector<TPlannedRow> PlanRun(const std::vector<TRunRow>& rows);

signals:
    // The worker of a run has left and its thread object is gone.
    void WorkerLeft();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // MainForm.cpp
    void BuildWindow();
    void BuildMainPanel();
    void BuildProgressAndStatus();
    void WireTitleBar();
    void MinimizeApplication();
    void MovePreviewAlong(const QRect& windowRect);

    // MainFormHelp.cpp: opens the help document, or says it is missing.
    bool OpenHelp();

    // MainFormPreview.cpp
    void PreviewLoad(const QString& fileName);
    void TogglePreview();
    void ShowPreview();
    void HidePreview();
    QTreeWidgetItem* FirstSelectedRow() const;

    // MainFormListFile.cpp
    void SaveImageList(const QString& fileName);
    void LoadImageList(const QString& fileName);

    // MainFormRun.cpp
    void PauseRun();
    void ResumeRun();
    // Stops the run for good; true when the caller is to show the summary.
    bool RequestStop();
    void ApplyRunReports();
    void ApplyRunReport(const TRunReport& report);
    void WorkerFinished();
    void FinishRunUnlessAsking();
    void WaitForWorker();
    void EnableConvertWhenFree();

    // MainFormCommands.cpp
    void BuildCommands();
    void BuildFileMenu();
    void BuildEditMenu();
    void BuildHelpMenu();
    void BuildToolbar();
    void BuildQuickConvertBar();
    void BuildListPopup();
    QMenu* BuildFormatMenu(QWidget* parent, const char* namePrefix, int firstTag, std::vector<QAction*>& items);
    QAction* NewCommand(QObject* parent, const char* name, const QString& caption, int picture,
                        void (TMainForm::*handler)());
    void MirrorPreviewChecks();

    TEnvironment FEnvironment;
    TSettings FSettings;
    bool FRunning = false;
    std::shared_ptr<TRunControl> FRunControl;
    TWorkThread* FWorkThread = nullptr;
    bool FAskingAboutStop = false;
    std::function<void(int)> FBeforeRowHook;
    std::function<void(int)> FBeforeCommitHook;
    TOptionsPage* FOptionsPage = nullptr;
    TPreviewForm* FPreviewForm = nullptr;

    TSkinTitleBar* FTitleBar = nullptr;
    QMenuBar* FMenuBar = nullptr;
    QToolBar* FToolbar = nullptr;
    QToolBar* FQuickConvertBar = nullptr;
    QTabBar* FTabSet = nullptr;
    QStackedWidget* FPageControl = nullptr;
    TImageListView* FImageList = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QLabel* FStatusBarText = nullptr;
    QMenu* FPopup = nullptr;
    QToolButton* FConvertToButton = nullptr;

    // Items named in the command map that other commands act on.
    QAction* FtbPreview = nullptr;
    QAction* FmuDelete = nullptr;
    QAction* FmuPreviewLocal = nullptr;
    QAction* FpmPreview = nullptr;
    QAction* FtbImageList = nullptr;
    QAction* FtbOptions = nullptr;
    QAction* FtbConvert = nullptr;
    std::vector<QAction*> FControlledToolbarItems; // enabled and disabled with the run
    std::vector<QAction*> FMenuFormatItems;        // muBMP .. muXPM
    std::vector<QAction*> FToolbarFormatItems;     // tbBMP .. tbXPM
};
