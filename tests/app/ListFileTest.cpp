// Image list files from the window: saving and loading rows with their
// states and formats, the ".ild" name rule, appending, the messages, a
// failed save keeping the old list and a name too long for its record.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

#include "AppTestSupport.h"
#include "FormatCodes.h"
#include "ImageListView.h"

namespace {

// Saves and loads image list files through the window's commands and checks both the file bytes
// and the rows they give back. Rows are plain TRow values that AddRows puts into a form and Rows
// reads back out, so a save from one form can be compared with a load into another. Each saved row
// takes a fixed 258-byte record. Save and Load first set the name the fake dialog will return and
// then trigger the command; an empty name stands for a cancelled dialog.
const QString Filter = "Image List Data File (*.ild)";

// One row as the tests see it: the file name, the state, the optional format and the column 1
// text.
struct TRow {
    QString Name;
    int State;
    std::optional<int> Format;
    QString SaveAs;
};

// A row without a format goes through the state-only AddRow. The status line is refreshed once
// after all rows are added, because tests compare it.
void AddRows(TMainForm& form, const QList<TRow>& rows)
{
    for (const TRow& row : rows) {
        if (row.Format)
            form.lvImageList()->AddRow(row.Name, row.State, *row.Format, row.SaveAs);
        else
            form.lvImageList()->AddRow(row.Name, row.State);
    }
    form.UpdateStatusText();
}

QList<TRow> Rows(TMainForm& form)
{
    QList<TRow> rows;
    for (int i = 0; i < form.lvImageList()->RowCount(); ++i) {
        const QTreeWidgetItem* row = form.lvImageList()->Row(i);
        rows.append({row->text(0), TImageListView::RowState(row), TImageListView::RowFormat(row), row->text(1)});
    }
    return rows;
}

// QList's == compares elements with this operator; it lives in the same anonymous namespace as
// TRow, so argument-dependent lookup finds it.
bool operator==(const TRow& a, const TRow& b)
{
    return a.Name == b.Name && a.State == b.State && a.Format == b.Format && a.SaveAs == b.SaveAs;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    // A file that can't be opened gives an empty array, so a missing file compares as having no
    // bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Save(TTestForm& test, const QString& chosen)
{
    test.Desktop().NextListFile = chosen;
    test.Form().findChild<QAction*>("tbSave")->trigger();
}

void Load(TTestForm& test, const QString& chosen)
{
    test.Desktop().NextListFile = chosen;
    test.Form().findChild<QAction*>("muLoad")->trigger();
}

} // namespace

class ListFileTest : public QObject {
    Q_OBJECT
private slots:
    void rowsStatesAndFormatsComeBackInOrder();
    void saveNamesAndDialogs();
    void loadAppendsWholeRecordsAndReportsFailure();
    void failedSaveLeavesTheOldList();
    void nameTooLongForItsRecordIsRefused();
};

void ListFileTest::rowsStatesAndFormatsComeBackInOrder()
{
    QTemporaryDir folder;
    const QList<TRow> rows = {
        {"/pictures/one.png", rsDone, 6, "PNG"},
        {"/pictures/zwei-größe.gif", rsWaiting, 14, "WAP"},
        {"/pictures/three.tif", rsFailed, 48, "PPM"},
        {"/pictures/four.bmp", 43, std::nullopt, ""},
    };
    TTestForm saving;
    AddRows(saving.Form(), rows);
    Save(saving, folder.filePath("list"));
    const QString listFile = folder.filePath("list.ild");
    // Four rows at 258 bytes each make 1032 bytes.
    QCOMPARE(FileBytes(listFile).size(), 4 * 258);
    // Byte 3 * 258 + 257 = 1031, the last byte of the fourth record, is 255 for the row that has
    // no format.
    QCOMPARE(FileBytes(listFile).at(3 * 258 + 257), char(255));

    TTestForm loading;
    Load(loading, listFile);
    // Non-ASCII names, the format-less row and the unusual state 43 all come back in order.
    QVERIFY(Rows(loading.Form()) == rows);
    QCOMPARE(loading.Form().StatusBarText()->text(), QString("4 Image Files"));
    // A state without a picture shows the neutral one and keeps its value.
    QVERIFY(!loading.Form().lvImageList()->Row(3)->icon(0).isNull());

    // Loading again appends the same rows; saving them again gives the same bytes.
    Load(loading, listFile);
    QCOMPARE(loading.Form().lvImageList()->RowCount(), 8);
    QVERIFY(Rows(loading.Form()).mid(4) == rows);
    // Removing the four appended rows leaves the original four, and saving those must give the
    // same bytes, padding included.
    loading.Form().lvImageList()->model()->removeRows(4, 4);
    Save(loading, folder.filePath("again.ild"));
    QCOMPARE(FileBytes(folder.filePath("again.ild")), FileBytes(listFile));
}

void ListFileTest::saveNamesAndDialogs()
{
    QTemporaryDir folder;
    TTestForm test;
    // No rows: no dialog, no file.
    Save(test, folder.filePath("empty"));
    QVERIFY(test.Desktop().ListDialogs.isEmpty());

    AddRows(test.Form(), {{"/a.png", rsWaiting, 6, "PNG"}});
    const QList<QPair<QString, QString>> names = {
        {"list", "list.ild"},
        {"list.ild", "list.ild"},
        {"list.ILD", "list.ILD.ild"},
        {"dotted.name", "dotted.name.ild"},
    };
    for (const auto& [chosen, written] : names) {
        Save(test, folder.filePath(chosen));
        // "list.ild" keeps its name, but "list.ILD" gets ".ild" added, so the suffix test is
        // case-sensitive.
        QVERIFY2(QFile::exists(folder.filePath(written)), qPrintable(written));
    }
    // Three files in all: list.ild is written twice under the same name.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
    QCOMPARE(test.Desktop().ListDialogs.first(), "save: " + Filter);

    // A cancelled dialog does nothing.
    Save(test, "");
    Load(test, "");
    QCOMPARE(test.Desktop().ListDialogs.last(), "open: " + Filter);
    QCOMPARE(test.Form().lvImageList()->RowCount(), 1);
    QVERIFY(test.Desktop().Messages.isEmpty());
}

void ListFileTest::loadAppendsWholeRecordsAndReportsFailure()
{
    QTemporaryDir folder;
    // Builds one record by hand: state at byte 0, byte 1 set to 6, matching the six bytes of the
    // name written from byte 2, and byte 257 set to 2, which loads as the JPG format.
    QByteArray record(258, '\0');
    record[0] = char(rsDone);
    record[1] = 6;
    record.replace(2, 6, "/x.jpg");
    record[257] = 2;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The 42 bytes after the whole record are too few for a second one and add no row.
    write("partial.ild", record + QByteArray(42, 'x'));
    write("empty.ild", {});

    TTestForm test;
    AddRows(test.Form(), {{"/kept.png", rsWaiting, 6, "PNG"}});
    Load(test, folder.filePath("partial.ild"));
    QVERIFY(Rows(test.Form()).last() == TRow({"/x.jpg", rsDone, 2, "JPG"}));
    // An empty file adds nothing and shows no message; the only message below comes from the
    // missing file.
    Load(test, folder.filePath("empty.ild"));
    QCOMPARE(test.Form().lvImageList()->RowCount(), 2);
    QCOMPARE(test.Form().StatusBarText()->text(), QString("2 Image Files"));

    Load(test, folder.filePath("missing.ild"));
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Text, QString("Can not open the list file !"));
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Critical);
    QCOMPARE(test.Form().lvImageList()->RowCount(), 2);
}

void ListFileTest::failedSaveLeavesTheOldList()
{
    QTemporaryDir folder;
    const QString listFile = folder.filePath("list.ild");
    TTestForm test;
    AddRows(test.Form(), {{"/old.png", rsDone, 6, "PNG"}});
    Save(test, listFile);
    const QByteArray oldList = FileBytes(listFile);
    QCOMPARE(oldList.size(), 258);

    // A file size limit below the new list makes its writing fail part way.
    for (int i = 0; i < 40; ++i)
        test.Form().lvImageList()->AddRow(QString("/new-%1.png").arg(i), rsWaiting, 6, "PNG");
    rlimit previous{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &previous) == 0);
    // SIGXFSZ is ignored so that going past the size limit makes the write fail and doesn't end
    // the test process. The old limit and handler are restored right after the save.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    Save(test, listFile);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Critical);
    QCOMPARE(FileBytes(listFile), oldList);
    // Only the old list file may be left in the folder afterwards.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"list.ild"}));
}

void ListFileTest::nameTooLongForItsRecordIsRefused()
{
    QTemporaryDir folder;
    const QString listFile = folder.filePath("list.ild");
    // 255 bytes of UTF-8 fit exactly; one more byte does not.
    const QString fits = "/" + QString(127, QChar(0x00E9));
    const QString tooLong = fits + "x";
    QCOMPARE(fits.toUtf8().size(), 255);

    TTestForm test;
    AddRows(test.Form(), {{fits, rsWaiting, 6, "PNG"}});
    Save(test, listFile);
    TTestForm loading;
    Load(loading, listFile);
    QCOMPARE(loading.Form().lvImageList()->Row(0)->text(0), fits);
    const QByteArray saved = FileBytes(listFile);

    AddRows(test.Form(), {{tooLong, rsWaiting, 6, "PNG"}});
    Save(test, listFile);
    QCOMPARE(test.Desktop().Messages.size(), 1);
    // The message names the refused row, the second one, counting from 1, and shows its full name.
    QVERIFY(test.Desktop().Messages[0].Text.contains("row 2"));
    QVERIFY(test.Desktop().Messages[0].Text.contains(tooLong));
    // The refused save leaves the file as the earlier save wrote it.
    QCOMPARE(FileBytes(listFile), saved);
}

QTEST_MAIN(ListFileTest)
#include "ListFileTest.moc"
