// Pictures of the main window, the preview beside it and the About window,
// for the documentation, made from real image files in a folder:
//   xvfb-run -s "-screen 0 1280x800x24" rastiva_screenshot OUTPUT.png MODE FOLDER
// MODE is "main" (the list of the folder's files), "menu" (the same with the
// toolbar's "Convert to" drop-down open), "preview" (the preview beside the
// window showing the folder's first photo zoomed in) or "about".
// (scripts/screenshot-main-window.sh runs it.)

#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "AboutForm.h"
#include "Application.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "ImageListView.h"
#include "MainForm.h"
#include "PreviewForm.h"
#include "PreviewView.h"

namespace {

// Margin around the windows so their rounded corners show.
constexpr int Margin = 12;
// The "Convert to" commands the rows are added with, in turn.
constexpr int RowTags[] = {205, 201, 202, 208, 209, 200, 207, 213, 219, 210};

void Settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Grab(QScreen* screen, const QRect& area, const QString& fileName)
{
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(fileName);
}

void AddFolderRows(TMainForm& form, QStringList& nextFiles, const QString& folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    int next = 0;
    for (const QFileInfo& file : files) {
        nextFiles = {file.absoluteFilePath()};
        form.AddFilesAs(RowTags[next++ % std::size(RowTags)]);
    }
}

void ShowRunProgress(TMainForm& form)
{
    auto* list = form.lvImageList();
    const int states[] = {rsDone, rsDone, rsFailed, rsConverting};
    for (int i = 0; i < std::min<int>(list->RowCount(), std::size(states)); ++i)
        TImageListView::SetRowState(list->Row(i), states[i]);
    form.ProgressBar()->setRange(0, list->RowCount());
    form.ProgressBar()->setValue(std::min(4, list->RowCount()));
}

// Shows the first row whose name says it is a photo (else the first row),
// zoomed in twice, scrolled to the middle.
void ShowPreview(TMainForm& form, TPreviewForm& preview)
{
    auto* list = form.lvImageList();
    int photo = 0;
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->Row(i)->text(0).contains("photo")) {
            photo = i;
            break;
        }
    list->Row(photo)->setSelected(true);
    form.findChild<QAction*>("tbPreview")->trigger();
    for (int wait = 0; wait < 100 && preview.Loading(); ++wait)
        Settle(50);
    preview.btZoomin()->click();
    TPreviewView* view = preview.iv32Preview();
    Settle(100);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    RegisterImageFormats();
    TRastivaApplication application(argc, argv);
    ApplyRastivaLook(application);
    if (argc < 4) {
        qWarning("usage: rastiva_screenshot OUTPUT.png main|menu|preview|about FOLDER");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);

    QTemporaryDir settingsFolder;
    TMainForm::TEnvironment environment = TMainForm::DesktopEnvironment();
    environment.IniFileName = QDir(settingsFolder.path()).filePath("options.ini").toStdString();
    environment.Services.MessageBox = [](auto...) { return QMessageBox::No; };
    QStringList nextFiles;
    environment.Services.OpenPictureFiles = [&nextFiles](auto...) { return nextFiles; };

    TMainForm form(environment);
    TPreviewForm preview;
    form.SetPreviewForm(&preview);
    AddFolderRows(form, nextFiles, folder);
    QScreen* screen = form.screen();
    form.move(screen->availableGeometry().topLeft() + QPoint(40, 40));
    form.show();
    Settle(300);

    QRect area = form.geometry();
    if (mode == "main" || mode == "menu") {
        ShowRunProgress(form);
        form.lvImageList()->Row(2)->setSelected(true);
        form.lvImageList()->Row(3)->setSelected(true);
        if (mode == "menu") {
            QTimer::singleShot(300, [&] { form.findChild<QToolButton*>("tbConvertTo")->showMenu(); });
            area.setBottom(area.bottom() + 120);
        }
        Settle(800);
        Grab(screen, area.adjusted(-Margin, -Margin, Margin, Margin), output);
        return 0;
    }
    if (mode == "preview") {
        ShowPreview(form, preview);
        Settle(800);
        Grab(screen, area.united(preview.geometry()).adjusted(-Margin, -Margin, Margin, Margin), output);
        return 0;
    }
    if (mode == "about") {
        TAboutForm about(&form, environment.Services);
        about.show();
        Settle(800);
        Grab(screen, about.geometry().adjusted(-Margin, -Margin, Margin, Margin), output);
        return 0;
    }
    qWarning("unknown mode %s", qPrintable(mode));
    return 2;
}
