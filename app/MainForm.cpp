/*
 * Builds the frameless main window from fixed rectangles: a title bar, the commands, a tab strip
 * over a stack of two pages (the image list and the options page), a progress bar and a status
 * line. The constructor builds everything, wires the title bar, then resets the option fields and
 * loads the options before the first status update. The tab strip, the page stack and the toolbar
 * toggles are kept in step by TabSetChange and the toolbar handlers. The start count in FSettings
 * drives the first-start question, asked after the first show and stored by SaveStartCount, and
 * SetControlsEnabled locks editing while a run goes on.
 */
#include "MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Exceptions.h"
#include "ImageListPictures.h"
#include "ImageListView.h"
#include "OptionsPage.h"
#include "PreviewForm.h"
#include "SettingsLocation.h"
#include "SkinControls.h"
#include "SkinWindow.h"
#include "SvgPictures.h"

namespace {

constexpr int SkinRadius = 5;
const QColor FormColor(0xE8, 0xE8, 0xE8);
const QColor StatusTextColor(0x18, 0x4D, 0x8B);

// Pictures of the two tabs in the shared image list.
constexpr int ImageListTabPicture = 25;
constexpr int OptionsTabPicture = 26;

const QRect MainPanelRect(5, 105, 678, 314);
const QRect ProgressPanelRect(5, 421, 678, 19);
const QRect StatusBarRect(SkinBorderWidth, 440, TMainForm::ClientWidth - 2 * SkinBorderWidth, 25);
const QRect StatusTextRect(8, 5, 193, 13);
constexpr int TabSetHeight = 23;
constexpr int TabSeparatorHeight = 2;

const char* const FirstStartQuestion = "It's the first startup of Rastiva on your computer,\n\n"
                                       "We strongly recommend that you read the [Getting Started] section of HELP "
                                       "documentation.\n\n"
                                       "Do you want to view the HELP documentation now?";

} // namespace

TMainForm::TEnvironment TMainForm::DesktopEnvironment()
{
    const std::string folder = ProgramFolder();
    // The folder string is joined directly to "help.html", so it is expected to end with a
    // separator.
    return {SettingsFileName(folder), QString::fromStdString(folder + "help.html"), DesktopUserServices()};
}

TMainForm::TMainForm(TEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FEnvironment(std::move(environment))
{
    setObjectName("Form1");
    setWindowTitle(ApplicationTitle);
    setWindowIcon(QIcon(RenderSvg(":/rastiva.svg", {64, 64})));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(QFont("DejaVu Sans", 8));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    setPalette(colours);
    setAutoFillBackground(true);

    BuildWindow();
    WireTitleBar();
    ShapeSkinWindow(this, ClientWidth, ClientHeight, SkinRadius);
    FtbImageList->setChecked(true);
    FPageControl->setCurrentIndex(0);
    FTabSet->setCurrentIndex(0);
    SetExtraFormatsVisible(false);
    ResetOptionFields();
    // Zero before the options are loaded; CheckFirstStart treats a count still at zero as the
    // first start.
    FSettings.StartCount = 0;
    LoadSaveOptions(TOptionsMode::Load);
    UpdateStatusText();

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::BuildWindow()
{
    FTitleBar = new TSkinTitleBar(this, ClientWidth);
    // BuildCommands runs before BuildMainPanel because the image list takes FmuDelete as one of
    // its actions.
    BuildCommands();
    BuildMainPanel();
    BuildProgressAndStatus();
}

void TMainForm::BuildMainPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName("MainPanel");
    panel->setGeometry(MainPanelRect);

    FTabSet = new QTabBar(panel);
    FTabSet->setObjectName("TabSet");
    FTabSet->setGeometry(0, 0, MainPanelRect.width(), TabSetHeight);
    FTabSet->setDrawBase(false);
    FTabSet->setExpanding(false);
    FTabSet->setIconSize({TImageListPictures::PictureSize, TImageListPictures::PictureSize});
    FTabSet->addTab(TImageListPictures::Instance().Picture(ImageListTabPicture), "Image List");
    FTabSet->addTab(TImageListPictures::Instance().Picture(OptionsTabPicture), "Options");

    auto* separator = new QWidget(panel);
    separator->setObjectName("TabSeparator");
    separator->setGeometry(0, TabSetHeight, MainPanelRect.width(), TabSeparatorHeight);

    FPageControl = new QStackedWidget(panel);
    FPageControl->setObjectName("PageControl");
    // The pages start below the 23 px tabs and the 2 px separator, at 25, and take the remaining
    // 314 - 25 = 289 px.
    const int pagesTop = TabSetHeight + TabSeparatorHeight;
    FPageControl->setGeometry(0, pagesTop, MainPanelRect.width(), MainPanelRect.height() - pagesTop);

    auto* imageListPage = new QWidget;
    imageListPage->setObjectName("ImageList");
    auto* pageLayout = new QVBoxLayout(imageListPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    FImageList = new TImageListView(imageListPage);
    FImageList->setObjectName("lvImageList");
    FImageList->addAction(FmuDelete);
    pageLayout->addWidget(FImageList);
    FPageControl->addWidget(imageListPage);

    FOptionsPage = new TOptionsPage(FSettings, FEnvironment.Services);
    FOptionsPage->setObjectName("Options");
    FPageControl->addWidget(FOptionsPage);
    // Save and Default on the options page are handled by the main form, not by TOptionsPage.
    connect(FOptionsPage->btSave(), &QPushButton::clicked, this, &TMainForm::btSaveClick);
    connect(FOptionsPage->btDefault(), &QPushButton::clicked, this, &TMainForm::btDefaultClick);

    connect(FTabSet, &QTabBar::currentChanged, this, &TMainForm::TabSetChange);
    connect(FImageList, &TImageListView::MouseDown, this, &TMainForm::lvImageListMouseDown);
    connect(FImageList, &TImageListView::DoubleClicked, this, &TMainForm::lvImageListDblClick);
}

void TMainForm::BuildProgressAndStatus()
{
    FProgressBar = new QProgressBar(this);
    FProgressBar->setObjectName("ProgressBar");
    FProgressBar->setGeometry(ProgressPanelRect);
    // The bar shows a percentage: a value of 37 in the 0..100 range reads "37%".
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(true);
    FProgressBar->setFormat("%p%");
    FProgressBar->setAlignment(Qt::AlignCenter);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName("StatusBar");
    statusBar->setGeometry(StatusBarRect);
    FStatusBarText = new QLabel(statusBar);
    FStatusBarText->setObjectName("StatusBarText");
    FStatusBarText->setGeometry(StatusTextRect);
    QPalette colours = FStatusBarText->palette();
    colours.setColor(QPalette::WindowText, StatusTextColor);
    FStatusBarText->setPalette(colours);
}

void TMainForm::WireTitleBar()
{
    // Dragging by the title label moves the window, and the preview window is moved along with it.
    connect(FTitleBar->Label1(), &TTitleDragLabel::WindowMoved, this, &TMainForm::MovePreviewAlong);
    connect(FTitleBar->MinButton(), &TSkinImage::Clicked, this, &TMainForm::MinimizeApplication);
    // The maximise image has no action: the window has one size.
    connect(FTitleBar->CloseButton(), &TSkinImage::Clicked, this, &QWidget::close);
}

void TMainForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintSkinBorders(painter, size());
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked once the window is on the screen, not before it appears.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &TMainForm::CheckFirstStart);
}

void TMainForm::CheckFirstStart()
{
    // A start that is not the first only increments the count.
    if (FSettings.StartCount != 0) {
        ++FSettings.StartCount;
        return;
    }
    // A No answer still counts the start, so the question is asked only once.
    if (AskQuestion(FEnvironment.Services, this, FirstStartQuestion) != QMessageBox::Yes) {
        ++FSettings.StartCount;
        return;
    }
    // Without the help document the question comes again at the next start.
    if (OpenHelp())
        ++FSettings.StartCount;
}

void TMainForm::SaveStartCount()
{
    TSettingsFile settingsFile(FEnvironment.IniFileName);
    // The count is written only into an existing settings file; when there is none, nothing is
    // stored.
    if (settingsFile.Exists())
        settingsFile.SaveStartCount(FSettings.StartCount);
}

void TMainForm::SetControlsEnabled(bool enabled)
{
    // "Stop", the "Convert to" drop-down and the quick bar stay usable
    // during a run.
    FMenuBar->setEnabled(enabled);
    for (QAction* item : FControlledToolbarItems)
        item->setEnabled(enabled);
    // A stopped worker may still be finishing its file: no new run before it
    // has left.
    FtbConvert->setEnabled(enabled && FWorkThread == nullptr);
    FTabSet->setEnabled(enabled);
    // The list only stops taking edits: it still scrolls, and follows the row
    // being converted.
    FImageList->SetEditable(enabled);
}

void TMainForm::UpdateStatusText()
{
    // Counts every row of the list whatever its state, e.g. three rows give "3 Image Files".
    FStatusBarText->setText(QString::asprintf("%d Image Files", FImageList->RowCount()));
}

void TMainForm::TabSetChange(int index)
{
    FPageControl->setCurrentIndex(index);
    // Indices 0 and 1 are the Image List and Options tabs added in BuildMainPanel; the matching
    // toolbar toggle is checked.
    if (index == 0)
        FtbImageList->setChecked(true);
    else if (index == 1)
        FtbOptions->setChecked(true);
}

void TMainForm::tbImageListClick()
{
    // The tab bar emits currentChanged only when its index changes, so the page is also set
    // directly for the case where the tab was already current.
    FTabSet->setCurrentIndex(0);
    FPageControl->setCurrentIndex(0);
}

void TMainForm::tbOptionsClick()
{
    FTabSet->setCurrentIndex(1);
    FPageControl->setCurrentIndex(1);
}

void TMainForm::muExitClick()
{
    close();
}

void TMainForm::MinimizeApplication()
{
    showMinimized();
    // The preview is minimised along with the main window only when it is on screen.
    if (PreviewShowing())
        FPreviewForm->showMinimized();
}
