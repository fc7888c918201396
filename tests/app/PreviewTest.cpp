// The preview window: the commands that show and hide it with their check
// marks, loading rows' pictures (in the background, white behind
// transparency, empty on failure), zoom, flips, scrolling and the desktop's
// viewer.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include "AppTestSupport.h"
#include "Application.h"
#include "FormatTable.h"
#include "ImageListView.h"
#include "PreviewForm.h"
#include "PreviewView.h"
#include "SkinControls.h"

namespace {

constexpr int PngTag = 205;

// Writes a width x height picture whose pixel (x, y) has red x and green y.
QString WritePicture(const QTemporaryDir& folder, const QString& name, int width, int height)
{
    // Red follows x and green follows y, so a pixel read back names its own position. qRgb keeps
    // only the low eight bits, so beyond 255 the values repeat; the large pictures here are
    // checked only by size.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 128));
    const QString path = folder.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString WriteBytes(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    // A failed open or a short write stops the test program.
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QAction* Command(TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(name);
}

QList<bool> Marks(TMainForm& form)
{
    // Marks in this order: the toolbar button, the Preview menu's local item, the list's popup
    // item. Several tests compare only the first two.
    return {Command(form, "tbPreview")->isChecked(), Command(form, "muPreviewLocal")->isChecked(),
            Command(form, "pmPreview")->isChecked()};
}

// Waits until the preview has shown the result of its last load.
bool WaitForPicture(TPreviewForm& preview)
{
    // Returns at once when nothing is pending. Otherwise it runs the event loop for up to ten
    // seconds and reports whether the load finished.
    if (!preview.Loading())
        return true;
    return QTest::qWaitFor([&] { return !preview.Loading(); }, 10000);
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void toolbarAndLocalItemToggleThePreviewWithTheFirstSelectedPicture();
    void closeButtonCloseImageAndDoubleClickToggleItToo();
    void popupShowsAnEmptyPreviewThatALeftClickFills();
    void transparencyIsWhiteAndAFailedLoadEmptiesTheView();
    void photosAreShownUprightByTheOption();
    void onlyTheNewestOfQuickLoadsIsShown();
    void zoomStaysBetweenOneAndSix();
    void flipsMirrorThePictureAndLeaveAnEmptyViewEmpty();
    void wheelAndDragScrollTheView();
    void shellPreviewOpensOnlyExistingPictureFiles();
    void checkedItemsShowTheirMarkInTheProgramsLook();
};

void PreviewTest::toolbarAndLocalItemToggleThePreviewWithTheFirstSelectedPicture()
{
    QTemporaryDir folder;
    TTestForm test;
    TMainForm& form = test.Form();
    TPreviewForm& preview = test.Preview();

    // With an empty list the toolbar button does nothing, its mark included.
    Command(form, "tbPreview")->trigger();
    // With no rows, the toolbar button shows nothing and leaves all three marks off.
    QVERIFY(!preview.isVisible());
    QCOMPARE(Marks(form), QList<bool>({false, false, false}));

    // Two rows are added, and only the second, a 9 x 4 picture, is selected.
    test.AddFiles(PngTag, {WritePicture(folder, "a.png", 7, 5), WritePicture(folder, "b.bmp", 9, 4)});
    form.move(40, 30);
    form.lvImageList()->Row(1)->setSelected(true);
    Command(form, "tbPreview")->trigger();
    QVERIFY(preview.isVisible());
    // The preview opens at a fixed place relative to the main form, which was moved to (40, 30).
    QCOMPARE(preview.pos(), QPoint(490, 110));
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({true, true}));
    QVERIFY(WaitForPicture(preview));
    // The selected row's picture is shown: 9 x 4, with its last pixel (8, 3) holding the colour
    // WritePicture gave it.
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(9, 4));
    QCOMPARE(preview.iv32Preview()->Image().pixel(8, 3), qRgb(8, 3, 128));

    // The Local item hides it and empties the view.
    Command(form, "muPreviewLocal")->trigger();
    QVERIFY(!preview.isVisible());
    QVERIFY(preview.iv32Preview()->Image().isNull());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({false, false}));

    // Showing it with no row selected shows an empty view.
    form.lvImageList()->clearSelection();
    Command(form, "muPreviewLocal")->trigger();
    QVERIFY(preview.isVisible());
    QVERIFY(WaitForPicture(preview));
    QVERIFY(preview.iv32Preview()->Image().isNull());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({true, true}));
}

void PreviewTest::closeButtonCloseImageAndDoubleClickToggleItToo()
{
    QTemporaryDir folder;
    TTestForm test;
    TMainForm& form = test.Form();
    TPreviewForm& preview = test.Preview();
    test.Desktop().Answers = {QMessageBox::No};
    test.AddFiles(PngTag, {WritePicture(folder, "a.png", 4, 4)});
    // The form must be on screen so the double click lands on a real row.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TImageListView* list = form.lvImageList();
    const QPoint row = list->visualItemRect(list->Row(0)).center();

    // A double click on the row's centre opens the preview with that row's picture.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    QVERIFY(preview.isVisible());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({true, true}));
    QVERIFY(WaitForPicture(preview));
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(4, 4));

    // The Close button hides the preview, empties the view and clears both marks.
    preview.btClose()->click();
    QVERIFY(!preview.isVisible());
    QVERIFY(preview.iv32Preview()->Image().isNull());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({false, false}));

    // The close image and a close from outside act as "Close"; the window
    // is kept for the next time.
    Command(form, "tbPreview")->trigger();
    QVERIFY(preview.isVisible());
    TSkinImage* closeImage = preview.TitleBar()->CloseButton();
    // A click at (7, 7) falls inside the title bar's close image.
    QTest::mouseClick(closeImage, Qt::LeftButton, {}, QPoint(7, 7));
    QVERIFY(!preview.isVisible());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({false, false}));
    Command(form, "tbPreview")->trigger();
    // close() returns false because the close is refused; the window is only hidden, and the marks
    // follow it.
    QVERIFY(!preview.close());
    QVERIFY(!preview.isVisible());
    QCOMPARE(Marks(form).mid(0, 2), QList<bool>({false, false}));
}

void PreviewTest::popupShowsAnEmptyPreviewThatALeftClickFills()
{
    QTemporaryDir folder;
    TTestForm test;
    TMainForm& form = test.Form();
    TPreviewForm& preview = test.Preview();
    test.Desktop().Answers = {QMessageBox::No};
    test.AddFiles(PngTag, {WritePicture(folder, "a.png", 3, 3), WritePicture(folder, "b.png", 6, 2)});
    form.lvImageList()->Row(0)->setSelected(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QAction* popupItem = Command(form, "pmPreview");
    // Opened from the popup item, the preview starts empty with no load pending, even though row 0
    // is selected, and all three marks are on.
    popupItem->trigger();
    QVERIFY(preview.isVisible());
    QVERIFY(!preview.Loading());
    QVERIFY(preview.iv32Preview()->Image().isNull());
    QCOMPARE(Marks(form), QList<bool>({true, true, true}));

    TImageListView* list = form.lvImageList();
    // A left click on a row then fills the view with that row's picture, here 6 x 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->Row(1)).center());
    QVERIFY(WaitForPicture(preview));
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(6, 2));

    // While a run holds the list, a click still shows its row, and the
    // selection stays.
    list->SetEditable(false);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->Row(0)).center());
    QVERIFY(WaitForPicture(preview));
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(3, 3));
    QVERIFY(!list->Row(0)->isSelected());
    QVERIFY(list->Row(1)->isSelected());
    list->SetEditable(true);

    // Triggering the popup item again hides the preview and clears all three marks.
    popupItem->trigger();
    QVERIFY(!preview.isVisible());
    QCOMPARE(Marks(form), QList<bool>({false, false, false}));

    // It works with an empty list too.
    form.muClearClick();
    // After the list is cleared, the popup item still opens the preview and sets all marks.
    popupItem->trigger();
    QVERIFY(preview.isVisible());
    QCOMPARE(Marks(form), QList<bool>({true, true, true}));
}

void PreviewTest::transparencyIsWhiteAndAFailedLoadEmptiesTheView()
{
    QTemporaryDir folder;
    // Pixel 0 is fully transparent and pixel 1 opaque.
    QImage clear(2, 1, QImage::Format_ARGB32);
    clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
    clear.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const QString transparent = folder.filePath("clear.ico");
    QVERIFY(clear.save(transparent));
    const QString good = WritePicture(folder, "good.png", 5, 5);
    // A 20-byte file that holds no readable picture, so its load fails.
    const QString broken = WriteBytes(folder, "broken.png", QByteArray("\x89PNG\r\n\x1a\n not really", 20));

    TPreviewForm preview;
    preview.Load(transparent);
    QVERIFY(WaitForPicture(preview));
    // A transparent pixel is shown white, while an opaque one keeps its colour.
    QCOMPARE(preview.iv32Preview()->Image().pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(preview.iv32Preview()->Image().pixel(1, 0), qRgb(10, 20, 30));

    // Each bad input (broken bytes, a missing file, a folder) is loaded right after a good
    // picture. The check thus proves that a failure clears the view rather than keeping the
    // earlier picture.
    for (const QString& bad : {broken, folder.filePath("missing.png"), folder.path()}) {
        preview.Load(good);
        QVERIFY(WaitForPicture(preview));
        QVERIFY(!preview.iv32Preview()->Image().isNull());
        preview.Load(bad);
        QVERIFY(WaitForPicture(preview));
        QVERIFY2(preview.iv32Preview()->Image().isNull(), qPrintable(bad));
    }
}

void PreviewTest::photosAreShownUprightByTheOption()
{
    // The test skips when exiftool cannot be found, since it is needed to set the orientation tag.
    if (QProcess::execute("sh", {"-c", "command -v exiftool >/dev/null"}) != 0)
        RASTIVA_QSKIP_MISSING("exiftool is not installed");
    RegisterImageFormats(); // JPEG files are read through the picture registry
    QTemporaryDir folder;
    // Stored 16 x 8, red left half and blue right half; orientation 6 shows it
    // turned a quarter clockwise, red on top.
    QImage stored(16, 8, QImage::Format_RGB32);
    // Blue fills the picture, then the left 8 x 8 half is painted red.
    stored.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QString photo = folder.filePath("photo.jpg");
    // Quality 100 keeps the colours close; JPEG is lossy, hence the thresholds of 200 below.
    QVERIFY(stored.save(photo, "JPG", 100));
    QCOMPARE(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", photo}), 0);

    TPreviewForm preview;
    preview.Load(photo);
    QVERIFY(WaitForPicture(preview));
    // Shown upright, the picture is 8 x 16, with red in the top half at (4, 2) and blue in the
    // bottom half at (4, 13).
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(8, 16));
    QVERIFY(qRed(preview.iv32Preview()->Image().pixel(4, 2)) > 200);
    QVERIFY(qBlue(preview.iv32Preview()->Image().pixel(4, 13)) > 200);
    // Passing false as the third argument, with the default pixel limit, keeps the stored 16 x 8
    // layout.
    preview.Load(photo, TConvertOptions{}.MaxPixels, false);
    QVERIFY(WaitForPicture(preview));
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(16, 8));
}

void PreviewTest::onlyTheNewestOfQuickLoadsIsShown()
{
    QTemporaryDir folder;
    // The large picture gives the quick loads below time to overlap.
    const QString big = WritePicture(folder, "big.bmp", 1500, 1500);
    const QString small = WritePicture(folder, "small.png", 3, 2);
    TPreviewForm preview;
    QSignalSpy shown(&preview, &TPreviewForm::ImageShown);
    preview.Load(big);
    preview.Load(big);
    preview.Load(small);
    // Right after the calls, loading is still running in the background.
    QVERIFY(preview.Loading());
    QVERIFY(WaitForPicture(preview));
    // Only one picture reaches the view, and it is the last one asked for, the 3 x 2 picture.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(preview.iv32Preview()->Image().size(), QSize(3, 2));

    // Hiding drops a load still on its way.
    preview.Load(big);
    // HideAndClear while the large picture is loading: once the load ends, the view must still be
    // empty.
    preview.HideAndClear();
    QVERIFY(QTest::qWaitFor([&] { return !preview.Loading(); }, 10000));
    QVERIFY(preview.iv32Preview()->Image().isNull());
}

void PreviewTest::zoomStaysBetweenOneAndSix()
{
    TPreviewForm preview;
    TPreviewView* view = preview.iv32Preview();
    // Each zoom-in adds one to the scale and stops at 6; each zoom-out takes one away and stops at
    // 1.
    QCOMPARE(view->Scale(), 1.0f);
    const QList<float> afterZoomIn = {2, 3, 4, 5, 6, 6};
    for (float expected : afterZoomIn) {
        preview.btZoomin()->click();
        QCOMPARE(view->Scale(), expected);
    }
    const QList<float> afterZoomOut = {5, 4, 3, 2, 1, 1};
    for (float expected : afterZoomOut) {
        preview.btZoomout()->click();
        QCOMPARE(view->Scale(), expected);
    }
    // The filter box chooses smoothed or nearest-neighbour drawing.
    QVERIFY(!view->Smooth());
    // The box starts unticked, and each click toggles smoothing.
    preview.cbAntialiased()->click();
    QVERIFY(view->Smooth());
    preview.cbAntialiased()->click();
    QVERIFY(!view->Smooth());
}

void PreviewTest::flipsMirrorThePictureAndLeaveAnEmptyViewEmpty()
{
    TPreviewForm preview;
    TPreviewView* view = preview.iv32Preview();
    // Flipping an empty view keeps it empty.
    preview.btFliph()->click();
    preview.btFlipv()->click();
    QVERIFY(view->Image().isNull());

    QImage picture(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, qRgb(x, y, 0));
    // Pixel (x, y) holds red x and green y, so a colour read back shows where it came from.
    view->SetImage(picture);
    // A horizontal flip moves (2, 0) to (0, 0) and (0, 1) to (2, 1).
    preview.btFliph()->click();
    QCOMPARE(view->Image().pixel(0, 0), qRgb(2, 0, 0));
    QCOMPARE(view->Image().pixel(2, 1), qRgb(0, 1, 0));
    // Adding a vertical flip brings the original (2, 1) to (0, 0) and the original (0, 0) to (2,
    // 1).
    preview.btFlipv()->click();
    QCOMPARE(view->Image().pixel(0, 0), qRgb(2, 1, 0));
    QCOMPARE(view->Image().pixel(2, 1), qRgb(0, 0, 0));
}

void PreviewTest::wheelAndDragScrollTheView()
{
    TPreviewForm preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    TPreviewView* view = preview.iv32Preview();
    // A 400 x 400 picture at scale 6 is larger than the window, so both scroll bars have room to
    // move.
    view->SetImage(QImage(400, 400, QImage::Format_RGB32));
    view->SetScale(6);
    QWidget* surface = view->viewport();
    const QPoint middle = surface->rect().center();
    // The number of pixels one wheel notch scrolls.
    const int wheelStep = TPreviewView::WheelUnits * TPreviewView::ScrollUnit;

    // Sends a vertical wheel event to the middle of the viewport with the given modifiers.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(middle, surface->mapToGlobal(middle), {}, {0, delta}, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &event);
    };
    // A notch down scrolls down one step, with Control held it scrolls sideways instead, and a
    // notch up returns to the top.
    wheel(-120, Qt::NoModifier);
    QCOMPARE(view->ScrollPosition(), QPoint(0, wheelStep));
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(view->ScrollPosition(), QPoint(wheelStep, wheelStep));
    wheel(120, Qt::NoModifier);
    QCOMPARE(view->ScrollPosition(), QPoint(wheelStep, 0));

    // Dragging: the picture follows the pointer, with the closed hand.
    QCOMPARE(surface->cursor().shape(), Qt::OpenHandCursor);
    // Pressing starts a drag and shows the closed hand.
    QTest::mousePress(surface, Qt::LeftButton, {}, middle);
    QVERIFY(view->Dragging());
    QCOMPARE(surface->cursor().shape(), Qt::ClosedHandCursor);
    // Moving the pointer 30 left and 50 up scrolls 30 right and 50 down from (wheelStep, 0).
    QTest::mouseMove(surface, middle - QPoint(30, 50));
    QCOMPARE(view->ScrollPosition(), QPoint(wheelStep + 30, 50));
    // Releasing ends the drag and shows the open hand again.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, middle - QPoint(30, 50));
    QVERIFY(!view->Dragging());
    QCOMPARE(surface->cursor().shape(), Qt::OpenHandCursor);
}

void PreviewTest::shellPreviewOpensOnlyExistingPictureFiles()
{
    QTemporaryDir folder;
    // An upper-case extension still counts as a picture.
    const QString picture = WritePicture(folder, "photo.JPG", 2, 2);
    const QString script = WriteBytes(folder, "run.sh", "#!/bin/sh\n");
    const QString launcher = WriteBytes(folder, "app.desktop", "[Desktop Entry]\n");
    // A folder and a link to a script, both named like PNG files, must be refused, along with the
    // missing file, the script and the launcher.
    QVERIFY(QDir(folder.path()).mkdir("folder.png"));
    QVERIFY(QFile::link(script, folder.filePath("disguised.png")));

    struct TCase {
        QString File;
        bool Opens;
    };
    const QList<TCase> cases = {
        {picture, true},
        {folder.filePath("missing.png"), false},
        {script, false},
        {launcher, false},
        {folder.filePath("folder.png"), false},
        {folder.filePath("disguised.png"), false},
    };
    // Each case uses a fresh form whose first row names a file that is never written.
    for (const TCase& entry : cases) {
        TTestForm test;
        test.AddFiles(PngTag, {folder.filePath("other.png"), entry.File});
        TMainForm& form = test.Form();
        form.muPreviewShellClick(); // nothing selected: nothing happens
        form.lvImageList()->Row(1)->setSelected(true);
        Command(form, "muPreviewShell")->trigger();
        // Only an existing picture file is handed to the desktop, as a local file URL; refused
        // files open nothing and show no message.
        const QList<QUrl> expected = entry.Opens ? QList<QUrl>{QUrl::fromLocalFile(entry.File)} : QList<QUrl>{};
        QVERIFY2(test.Desktop().OpenedUrls == expected, qPrintable(entry.File));
        QVERIFY(test.Desktop().Messages.isEmpty());
    }
}

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"

// The program's style sheet draws a checked menu item that has a picture by
// its picture alone: the checked picture must differ from the plain one.
void PreviewTest::checkedItemsShowTheirMarkInTheProgramsLook()
{
    // The current style's name is kept so the style can be restored after the program's look is
    // applied.
    const QString previousStyle = qApp->style()->name();
    ApplyRastivaLook(*qApp);
    TTestForm test;
    TMainForm& form = test.Form();
    // Sets the item's mark, lays the menu out and renders the menu to an image.
    auto drawn = [&form](const char* menuName, const char* item, bool checked) {
        Command(form, item)->setChecked(checked);
        auto* menu = form.findChild<QMenu*>(menuName);
        menu->adjustSize();
        return menu->grab().toImage();
    };
    const QImage localOff = drawn("muPreview", "muPreviewLocal", false);
    const QImage localOn = drawn("muPreview", "muPreviewLocal", true);
    const QImage popupOff = drawn("pmOnImageList", "pmPreview", false);
    const QImage popupOn = drawn("pmOnImageList", "pmPreview", true);
    // The look is taken off before the comparisons, since a failing QCOMPARE returns at once and
    // would leave it in place for later tests.
    qApp->setStyleSheet(QString());
    qApp->setStyle(QStyleFactory::create(previousStyle));
    // Equal sizes show the layout is unchanged, so the difference lies in what is drawn.
    QCOMPARE(localOn.size(), localOff.size());
    QVERIFY(localOn != localOff);
    QVERIFY(popupOn != popupOff);
}
