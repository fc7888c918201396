// Pictures of the options pages and of the summary after a run, for the
// documentation:
//   xvfb-run -s "-screen 0 1280x800x24" rastiva_screenshot_run docs
// writes docs/options-jpeg.png, docs/options-png.png, docs/options-global.png
// and docs/summary.png. (scripts/screenshot-main-window.sh runs it too.)

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "Application.h"
#include "ImageListView.h"
#include "MainForm.h"
#include "OptionsPage.h"

namespace {

// Pixels added on each side of a grabbed window's geometry, so the picture includes a border
// around the window.
constexpr int Margin = 12;

// Runs a local event loop for the given time so pending paints, layouts and timers take effect
// before a grab; the caller blocks meanwhile.
void Settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Grab(const QWidget& window, const QString& fileName)
{
    const QRect area = window.geometry().adjusted(-Margin, -Margin, Margin, Margin);
    // Window id 0 grabs from the whole screen, so anything drawn over the area, such as a dialog,
    // is included too.
    window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(fileName);
}

// A small picture with a colour gradient, so the converted files are real.
void WritePicture(const QString& fileName, int hue)
{
    QImage picture(48, 32, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 48, 32);
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 250));
    // The end hue wraps at 360, so hue 290 ends at 350, and the five hues 10 to 290 used below
    // give five distinct gradients.
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 120));
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    picture.save(fileName, "BMP");
}

} // namespace

int main(int argc, char* argv[])
{
    TRastivaApplication application(argc, argv);
    ApplyRastivaLook(application);
    // With no argument the pictures go to the current directory.
    const QDir output(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));

    // The settings file, pictures and output folder live in this folder, which is removed when it
    // goes out of scope.
    QTemporaryDir work;
    const QDir pictures(work.path());
    TMainForm::TEnvironment environment = TMainForm::DesktopEnvironment();
    environment.IniFileName = pictures.filePath("options.ini").toStdString();
    environment.Services.MessageBox = [](auto...) { return QMessageBox::No; };
    QStringList nextFiles;
    // Captured by reference, so whatever nextFiles holds when AddFilesAs runs is the file that
    // call adds.
    environment.Services.OpenPictureFiles = [&nextFiles](auto...) { return nextFiles; };
    // The folder "picked" is a real one, beside the pictures of the run.
    pictures.mkdir("converted");
    const QString converted = pictures.filePath("converted");
    environment.Services.SelectFolder = [converted](auto...) { return converted; };
    TMainForm* shownForm = nullptr;
    // Instead of blocking, the summary is shown, grabbed over the main window and closed;
    // shownForm must be set before this can run, which it is right after the form is built.
    environment.Services.ShowModal = [&](QDialog& summary) {
        summary.show();
        Settle(600);
        // The summary over the main window it belongs to.
        const QRect area = shownForm->geometry().adjusted(-Margin, -Margin, Margin, Margin);
        shownForm->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(output.filePath("summary.png"));
        summary.close();
    };

    TMainForm form(environment);
    shownForm = &form;
    form.SetStartCount(1);
    form.show();
    Settle(500);

    TOptionsPage* page = form.OptionsPage();
    form.tbOptionsClick();
    page->findChild<QRadioButton*>("rbOtherDir")->click();
    // This picks the folder returned by SelectFolder above, so the options page shows the real
    // "converted" path.
    page->btSelectDirClick();
    page->findChild<QSlider*>("sdJPEGQuality")->setValue(85);
    const struct {
        int Entry;
        const char* File;
    } shots[] = {{3, "options-jpeg.png"}, {5, "options-png.png"}, {0, "options-global.png"}};
    for (const auto& shot : shots) {
        page->lvOptions()->setCurrentItem(page->lvOptions()->topLevelItem(shot.Entry));
        Settle(300);
        Grab(form, output.filePath(shot.File));
    }
    page->findChild<QRadioButton*>("rbSameDir")->click();

    // A run over five files, one of them damaged.
    const char* names[] = {"beach-sunset.bmp", "harbour-boats.bmp", "receipt-scan.bmp", "logo-draft.bmp",
                           "wallpaper.bmp"};
    int hue = 10;
    for (const char* name : names) {
        WritePicture(pictures.filePath(name), hue);
        hue += 70;
    }
    // Overwriting one picture with a few bytes keeps the BMP signature but leaves the file
    // unreadable, so the run reports it as failed.
    QFile damaged(pictures.filePath("receipt-scan.bmp"));
    damaged.open(QIODevice::WriteOnly | QIODevice::Truncate);
    damaged.write("BM damaged");
    damaged.close();
    for (const char* name : names) {
        // One file per AddFilesAs call, each added with the same command 205.
        nextFiles = {pictures.filePath(name)};
        form.AddFilesAs(205);
    }
    form.tbImageListClick();
    form.tbConvertClick();
    // Polls every 50 ms until the run and its worker are gone; there is no time limit.
    while (form.Running() || form.WorkerPresent())
        Settle(50);
    return 0;
}
