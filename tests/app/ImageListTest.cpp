// The image list: adding files, the editing and selection commands, the
// status line, the row pictures, and the mouse on rows and on empty space.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QtTest>

#include "AppTestSupport.h"
#include "FormatTable.h"
#include "FormatCodes.h"
#include "ImageListPictures.h"
#include "ImageListView.h"

namespace {

// Drives the main window's image list through the test form and checks rows, pictures, selection,
// status line and mouse handling. AddFiles stands in for the add dialog with a command tag, and
// the tag alone picks each new row's format. Every test builds its own TTestForm, so no rows or
// selection carry over. The helpers read and set the selection by row index. Clicks go to the
// list's viewport at row centres, which is why the mouse tests first show the window and wait for
// it.
constexpr int PngTag = 205;
// Another add command tag; the first test doesn't use it, and the next one shows it setting the
// JPG format.
constexpr int JpgMenuTag = 101;
// The WAP toolbar tag; the first test shows it giving format 14 and the text "WBMP".
constexpr int WapToolbarTag = 213;

// Returns the indices of the selected rows in row order, so a comparison checks which rows are
// selected and not just how many.
QList<int> SelectedRows(TImageListView* list)
{
    QList<int> rows;
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->Row(i)->isSelected())
            rows << i;
    return rows;
}

// Clears the selection first, so exactly the given rows end up selected whatever was selected
// before.
void SelectRows(TImageListView* list, const QList<int>& rows)
{
    list->clearSelection();
    for (int i : rows)
        list->Row(i)->setSelected(true);
}

// Gives the point in viewport coordinates, which is what mouse events sent to list->viewport()
// expect.
QPoint RowCentre(TImageListView* list, int row)
{
    return list->visualItemRect(list->Row(row)).center();
}

QString StatusText(TMainForm& form)
{
    return form.StatusBarText()->text();
}

} // namespace

class ImageListTest : public QObject {
    Q_OBJECT
private slots:
    void addedFilesBecomeWaitingRowsWithTheirPictures();
    void addingAppendsAndACancelledDialogChangesNothing();
    void dialogOffersExactlyTheReadableExtensions();
    void deleteRemovesTheSelectedRows();
    void deleteKeyRemovesTheSelectedRowsButNotDuringARun();
    void clearAndNewEmptyTheList();
    void selectionCommandsChangeOnlyTheSelection();
    void stateWithoutPictureShowsNeutralPictureAndKeepsValue();
    void rightClickOnRowAddsItToSelectionAndOpensPopup();
    void rightClickOnEmptySpaceDoesNothing();
    void leftClickWithoutPreviewOnlySelects();
    void popupCommandsActOnTheList();
};

void ImageListTest::addedFilesBecomeWaitingRowsWithTheirPictures()
{
    TTestForm test;
    TMainForm& form = test.Form();
    QCOMPARE(StatusText(form), QString("0 Image Files"));
    // Every file gets the PNG target from the tag, including "/b/three.JPG": the target comes from
    // the command, not from the file's extension.
    test.AddFiles(PngTag, {"/a/one.bmp", "/a/two.gif", "/b/three.JPG"});

    TImageListView* list = form.lvImageList();
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(StatusText(form), QString("3 Image Files"));
    const auto& pictures = TImageListPictures::Instance();
    const QStringList files = {"/a/one.bmp", "/a/two.gif", "/b/three.JPG"};
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* row = list->Row(i);
        QCOMPARE(RowTexts(row), QStringList({files[i], "PNG"}));
        QCOMPARE(TImageListView::RowState(row), static_cast<int>(rsWaiting));
        QCOMPARE(TImageListView::RowFormat(row), std::optional<int>(6));
        // Column 0 shows the row's state picture and column 1 its format picture; the rsDone check
        // rules out a single picture passing for every state.
        QVERIFY(SamePicture(row->icon(0), pictures.Picture(rsWaiting)));
        QVERIFY(SamePicture(row->icon(1), pictures.Picture(6)));
        QVERIFY(!SamePicture(row->icon(0), pictures.Picture(rsDone)));
    }

    test.AddFiles(WapToolbarTag, {"/c/phone.png"});
    QTreeWidgetItem* wap = list->Row(3);
    QCOMPARE(RowTexts(wap), QStringList({"/c/phone.png", "WBMP"}));
    QCOMPARE(TImageListView::RowFormat(wap), std::optional<int>(14));
    QVERIFY(SamePicture(wap->icon(1), pictures.Picture(14)));
}

void ImageListTest::addingAppendsAndACancelledDialogChangesNothing()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // The same path added twice gives two rows, each with the format of its own command, so
    // duplicates are kept and not merged.
    test.AddFiles(JpgMenuTag, {"/a/same.png"});
    test.AddFiles(PngTag, {"/a/same.png", "/a/other.png"});
    TImageListView* list = form.lvImageList();
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(RowTexts(list->Row(0)), QStringList({"/a/same.png", "JPG"}));
    QCOMPARE(RowTexts(list->Row(1)), QStringList({"/a/same.png", "PNG"}));

    // A marker text shows whether the cancelled add below rewrites the status line.
    form.StatusBarText()->setText("untouched");
    // An empty file list stands for a cancelled dialog: the dialog still ran, which makes the
    // third run counted, but no row is added and the status text keeps the marker.
    test.AddFiles(PngTag, {});
    QCOMPARE(test.Desktop().DialogRuns, 3);
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(StatusText(form), QString("untouched"));
}

void ImageListTest::dialogOffersExactlyTheReadableExtensions()
{
    // Registration comes before the form is built, so the JPEG 2000 entry is already in the filter
    // list when the dialog asks for it.
    RegisterImageFormats(); // the JPEG 2000 plug-in of the build folder included
    TTestForm test;
    test.AddFiles(PngTag, {"/x.png"});
    const QStringList& filters = test.Desktop().LastFilters;
    // Each entry shows its description and gives Qt its patterns, in the
    // order users know; rows of formats nothing reads are left out.
    QCOMPARE(filters.at(0), QString("All Files (*.*) (*)"));
    QCOMPARE(filters.at(3), QString("Device Independant Windows Bitmaps (*.dib) (*.dib)"));
    QCOMPARE(filters.at(5), QString("Windows Metafiles (*.wmf;*.emf) (*.wmf *.emf)"));
    QCOMPARE(filters.at(7), QString("Joint Photographic Experts Group Images (*.jpg;*.jpeg;*.jpe;*.jfif) "
                                    "(*.jpg *.jpeg *.jpe *.jfif)"));
    QVERIFY(filters.contains("JPEG-2000 Images (*.jp2;*.jpc;*.j2k;*.j2c) (*.jp2 *.jpc *.j2k *.j2c)"));
    QCOMPARE(filters.constLast(), QString("Wireless Bitmap (*.wbmp) (*.wbmp)"));
    // Turning the list into a set and comparing sizes proves that no entry appears twice.
    QCOMPARE(QSet<QString>(filters.begin(), filters.end()).size(), filters.size());
    QSet<QString> offered;
    // Entry 0, "All Files", is skipped. For the others the text after the last '(' without the
    // closing ')' holds Qt's patterns, and mid(2) strips "*." from each one: "(*.wmf *.emf)" gives
    // "wmf" and "emf".
    for (const QString& filter : filters.mid(1)) {
        const QString patterns = filter.mid(filter.lastIndexOf('(') + 1).chopped(1);
        for (const QString& pattern : patterns.split(' '))
            offered.insert(pattern.mid(2));
    }
    QSet<QString> readable;
    for (const std::string& extension : ReadableExtensions())
        readable.insert(QString::fromStdString(extension));
    // Comparing sets ignores order, so offered and readable extensions must match one for one: no
    // readable format left out and no unreadable one offered.
    QCOMPARE(offered, readable);
}

void ImageListTest::deleteRemovesTheSelectedRows()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2", "/3", "/4"});
    TImageListView* list = form.lvImageList();

    // With nothing selected, delete removes nothing.
    form.muDeleteClick();
    QCOMPARE(list->RowCount(), 5);

    // After rows 1 and 3 are removed the rest move up, so rows /0, /2 and /4 are now at indices 0,
    // 1 and 2.
    SelectRows(list, {1, 3});
    form.findChild<QAction*>("muDelete")->trigger();
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(list->Row(0)->text(0), QString("/0"));
    QCOMPARE(list->Row(1)->text(0), QString("/2"));
    QCOMPARE(list->Row(2)->text(0), QString("/4"));
    QCOMPARE(StatusText(form), QString("3 Image Files"));

    SelectRows(list, {0});
    form.findChild<QAction*>("tbDelete")->trigger();
    QCOMPARE(list->RowCount(), 2);
    QCOMPARE(StatusText(form), QString("2 Image Files"));
}

void ImageListTest::deleteKeyRemovesTheSelectedRowsButNotDuringARun()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2"});
    TImageListView* list = form.lvImageList();
    QCOMPARE(form.findChild<QAction*>("muDelete")->shortcut(), QKeySequence(QKeySequence::Delete));
    form.show();
    // Key events only reach the Delete shortcut once the window is active, so the test waits for
    // activation, not just for exposure.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    list->setFocus();

    SelectRows(list, {1});
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->RowCount(), 2);
    QCOMPARE(list->Row(1)->text(0), QString("/2"));
    QCOMPARE(StatusText(form), QString("2 Image Files"));

    // During a run the list takes neither keys nor clicks, but it scrolls.
    SelectRows(list, {0});
    // SetControlsEnabled(false) stands in for a running conversion.
    form.SetControlsEnabled(false);
    QTest::keyClick(list, Qt::Key_Delete);
    // Had the click gone through, it would have selected row 1 and cleared row 0; the checks below
    // show both selections unchanged.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->Row(1)).center());
    QCOMPARE(list->RowCount(), 2);
    QVERIFY(list->Row(0)->isSelected());
    QVERIFY(!list->Row(1)->isSelected());
    // The scroll bar stays enabled so the list can still scroll while it takes no input.
    QVERIFY(list->verticalScrollBar()->isEnabled());
    form.SetControlsEnabled(true);
    // Row 0 is still selected from before the run, so the next Delete removes it once the controls
    // are back.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->RowCount(), 1);
}

void ImageListTest::clearAndNewEmptyTheList()
{
    // Each command gets a fresh form with two rows, so no command acts on a list that an earlier
    // one already emptied.
    for (const char* command : {"muClear", "tbClear", "muNew", "tbNew"}) {
        TTestForm test;
        test.AddFiles(PngTag, {"/a", "/b"});
        test.Form().findChild<QAction*>(command)->trigger();
        QCOMPARE(test.Form().lvImageList()->RowCount(), 0);
        QCOMPARE(StatusText(test.Form()), QString("0 Image Files"));
    }
}

void ImageListTest::selectionCommandsChangeOnlyTheSelection()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2", "/3"});
    TImageListView* list = form.lvImageList();
    form.StatusBarText()->setText("untouched");

    form.findChild<QAction*>("muSelectAll")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>({0, 1, 2, 3}));
    form.findChild<QAction*>("tbUnselectAll")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>());
    SelectRows(list, {0, 2});
    // Invert flips every row: {0, 2} out of four rows becomes {1, 3}, and inverting again brings
    // back {0, 2}.
    form.findChild<QAction*>("muInvert")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>({1, 3}));
    form.findChild<QAction*>("tbInvert")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>({0, 2}));

    QCOMPARE(list->RowCount(), 4);
    QCOMPARE(StatusText(form), QString("untouched"));

    // The same commands on an empty list leave it with no rows.
    form.muClearClick();
    form.muInvertClick();
    form.muSelectAllClick();
    QCOMPARE(list->RowCount(), 0);
}

void ImageListTest::stateWithoutPictureShowsNeutralPictureAndKeepsValue()
{
    TTestForm test;
    TImageListView* list = test.Form().lvImageList();
    const auto& pictures = TImageListPictures::Instance();
    // 200 is beyond the pictures; 2 is the JPG picture, which is no state.
    for (const int state : {200, 2, 0, -1}) {
        // AddRow with only a state gives no format and an empty column 1 text.
        QTreeWidgetItem* row = list->AddRow("/damaged.png", state);
        // The stored state is the value passed in, even when no picture matches it; only the
        // picture falls back to the neutral one.
        QCOMPARE(TImageListView::RowState(row), state);
        QVERIFY(SamePicture(row->icon(0), pictures.NeutralPicture()));
        QCOMPARE(TImageListView::RowFormat(row), std::nullopt);
        QCOMPARE(row->text(1), QString());
    }
    for (const int state : {rsWaiting, rsConverting, rsDone, rsFailed}) {
        QTreeWidgetItem* row = list->AddRow("/fine.png", state);
        QVERIFY(SamePicture(row->icon(0), pictures.Picture(state)));
        QVERIFY(!SamePicture(row->icon(0), pictures.NeutralPicture()));
    }
}

void ImageListTest::rightClickOnRowAddsItToSelectionAndOpensPopup()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2"});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TImageListView* list = form.lvImageList();
    SelectRows(list, {0});

    // A right click adds its row to the existing selection instead of replacing it: {0} becomes
    // {0, 2}.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, RowCentre(list, 2));
    QCOMPARE(SelectedRows(list), QList<int>({0, 2}));
    QVERIFY(form.pmOnImageList()->isVisible());
    QCOMPARE(form.findChild<QAction*>("pmPreview")->isChecked(), form.findChild<QAction*>("tbPreview")->isChecked());
    // The popup is hidden again so the next click isn't taken by an open menu.
    form.pmOnImageList()->hide();

    // The popup's Preview mark follows the toolbar's.
    form.findChild<QAction*>("tbPreview")->setChecked(true);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, RowCentre(list, 1));
    QVERIFY(form.findChild<QAction*>("pmPreview")->isChecked());
    QCOMPARE(SelectedRows(list), QList<int>({0, 1, 2}));
    form.pmOnImageList()->hide();
}

void ImageListTest::rightClickOnEmptySpaceDoesNothing()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1"});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TImageListView* list = form.lvImageList();
    SelectRows(list, {1});
    // A point 20 pixels in and 5 pixels above the viewport's bottom; the next line checks that it
    // lies below the last of the two rows before it is used as empty space.
    const QPoint belowLastRow(20, list->viewport()->height() - 5);
    QVERIFY(list->RowAt(belowLastRow) == nullptr);

    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, belowLastRow);
    QVERIFY(!form.pmOnImageList()->isVisible());
    QCOMPARE(SelectedRows(list), QList<int>({1}));
    QCOMPARE(list->RowCount(), 2);
}

void ImageListTest::leftClickWithoutPreviewOnlySelects()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2"});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TImageListView* list = form.lvImageList();
    SelectRows(list, {0, 1});

    // Unlike the right click, a plain left click replaces the selection, so only row 2 stays
    // selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 2));
    QCOMPARE(SelectedRows(list), QList<int>({2}));
    QVERIFY(!form.pmOnImageList()->isVisible());

    // Ctrl adds to the selection, as the list itself does it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(list, 0));
    QCOMPARE(SelectedRows(list), QList<int>({0, 2}));

    // Empty space: the list's own handling clears the selection; no menu.
    const QPoint belowLastRow(20, list->viewport()->height() - 5);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, belowLastRow);
    QCOMPARE(SelectedRows(list), QList<int>());
    QVERIFY(!form.pmOnImageList()->isVisible());

    // A double click with no preview window leaves the preview marks off.
    form.SetPreviewForm(nullptr);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    QVERIFY(!form.findChild<QAction*>("tbPreview")->isChecked());
    QVERIFY(!form.pmOnImageList()->isVisible());
    QCOMPARE(list->RowCount(), 3);
}

void ImageListTest::popupCommandsActOnTheList()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.AddFiles(PngTag, {"/0", "/1", "/2"});
    TImageListView* list = form.lvImageList();
    form.findChild<QAction*>("pmSelectAll")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>({0, 1, 2}));
    form.findChild<QAction*>("pmUnselectAll")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>());
    // Inverting an empty selection selects every row.
    form.findChild<QAction*>("pmInvert")->trigger();
    QCOMPARE(SelectedRows(list), QList<int>({0, 1, 2}));
    SelectRows(list, {1});
    form.findChild<QAction*>("pmDelete")->trigger();
    QCOMPARE(list->RowCount(), 2);
    form.findChild<QAction*>("pmClear")->trigger();
    QCOMPARE(list->RowCount(), 0);
    QCOMPARE(StatusText(form), QString("0 Image Files"));
}

QTEST_MAIN(ImageListTest)
#include "ImageListTest.moc"
