// Shows the main window with rows of several formats and saves a picture of
// the screen area it covers, for the documentation:
//   xvfb-run -s "-screen 0 1280x800x24" rastiva_screenshot docs/main-window.png [menu]
// With "menu", the toolbar's "Convert to" drop-down is open in the picture.
// (scripts/screenshot-main-window.sh does exactly this.)

#include <QDir>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "Application.h"
#include "FormatCodes.h"
#include "ImageListView.h"
#include "MainForm.h"

namespace {

struct TShotRow {
    int Tag;
    const char* File;
};

// One or two files for each of several "Convert to" commands.
constexpr TShotRow Rows[] = {
    {205, "/home/anna/Pictures/holiday/beach-sunset.jpg"},   {205, "/home/anna/Pictures/holiday/harbour-boats.jpg"},
    {201, "/home/anna/Pictures/scans/receipt-2024-03.tif"},  {202, "/home/anna/Pictures/web/logo-animated.png"},
    {208, "/home/anna/Pictures/scans/contract-page1.bmp"},   {209, "/home/anna/Pictures/icons/app-icon-256.png"},
    {200, "/home/anna/Pictures/old/screenshot-desktop.pcx"}, {207, "/home/anna/Pictures/textures/brick-wall.psd"},
    {213, "/home/anna/Pictures/phone/wallpaper-small.gif"},  {219, "/home/anna/Pictures/camera/IMG_0421.JPG"},
    {210, "/home/anna/Pictures/camera/IMG_0422.JPG"},
};

} // namespace

int main(int argc, char* argv[])
{
    TRastivaApplication application(argc, argv);
    ApplyRastivaLook(application);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("main-window.png");
    const bool withMenu = argc > 2 && QString(argv[2]) == "menu";

    QTemporaryDir settingsFolder;
    TMainForm::TEnvironment environment = TMainForm::DesktopEnvironment();
    environment.IniFileName = QDir(settingsFolder.path()).filePath("options.ini").toStdString();
    environment.Services.MessageBox = [](auto...) { return QMessageBox::No; };
    QStringList nextFiles;
    environment.Services.OpenPictureFiles = [&nextFiles](auto...) { return nextFiles; };

    TMainForm form(environment);
    for (const TShotRow& row : Rows) {
        nextFiles = {row.File};
        form.AddFilesAs(row.Tag);
    }
    auto* list = form.lvImageList();
    list->Row(2)->setSelected(true);
    list->Row(3)->setSelected(true);
    TImageListView::SetRowState(list->Row(0), rsDone);
    TImageListView::SetRowState(list->Row(1), rsDone);
    TImageListView::SetRowState(list->Row(2), rsFailed);
    TImageListView::SetRowState(list->Row(3), rsConverting);
    form.ProgressBar()->setRange(0, list->RowCount());
    form.ProgressBar()->setValue(4);
    form.show();
    if (withMenu)
        QTimer::singleShot(300, [&] { form.findChild<QToolButton*>("tbConvertTo")->showMenu(); });

    // Margin around the window so its rounded corners show.
    constexpr int Margin = 12;
    const int extraHeight = withMenu ? 120 : 0;
    QTimer::singleShot(800, [&] {
        const QRect area = form.geometry().adjusted(-Margin, -Margin, Margin, Margin + extraHeight);
        QScreen* screen = form.screen();
        const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        shot.save(output);
        application.quit();
    });
    return application.exec();
}
