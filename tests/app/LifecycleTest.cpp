// Start-up, the first-start question, the start counter written at close,
// and the window's frame.

#include <QBitmap>
#include <QLabel>
#include <QtTest>

#include "AppTestSupport.h"
#include "SkinControls.h"

namespace {

// Checks the window's start-up and shutdown: the settings file and start counter, the first-start
// help question and its answers, and the fixed frameless window with its title bar buttons.
// TTestForm builds the form against a fake desktop, can be told whether a help file exists and
// which start count is stored, and records every message box and opened URL. The answers a test
// queues in Desktop().Answers reply to the message boxes in turn. StoredCount reads back what was
// written to the settings file, and the checks show the count is written only when the form
// closes.
const QString FirstStartQuestion = "It's the first startup of Rastiva on your computer,\n\n"
                                   "We strongly recommend that you read the [Getting Started] section of HELP "
                                   "documentation.\n\n"
                                   "Do you want to view the HELP documentation now?";

// The exact set of buttons the first-start question has to offer.
const QMessageBox::StandardButtons YesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void startCreatesTheSettingsFileAndShowsZeroRows();
    void firstStartQuestion_data();
    void firstStartQuestion();
    void yesWithoutHelpAsksAgainNextTime();
    void laterStartsOnlyCount();
    void showingTheWindowAsksOnce();
    void countIsWrittenAtCloseOnlyIntoAnExistingFile();
    void windowIsBorderlessWithRoundedTopCorners();
    void titleImagesCloseAndDoNothing();
};

void LifecycleTest::startCreatesTheSettingsFileAndShowsZeroRows()
{
    TTestForm test;
    // Building the test form already creates the settings file with a count of 0 and shows no
    // message; the question only comes with CheckFirstStart or showing the window.
    QVERIFY(QFile::exists(test.IniFileName()));
    QCOMPARE(test.StoredCount(), std::optional<int>(0));
    QCOMPARE(test.Form().StartCount(), 0);
    QCOMPARE(test.Form().StatusBarText()->text(), QString("0 Image Files"));
    QVERIFY(test.Desktop().Messages.isEmpty());
}

void LifecycleTest::firstStartQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("helpPresent");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<bool>("helpOpened");
    QTest::addColumn<bool>("missingHelpNotice");
    // The count rises to 1 in every case except Yes without a help file, where it stays 0 and an
    // extra notice appears.
    QTest::newRow("yes with help") << int(QMessageBox::Yes) << true << 1 << true << false;
    QTest::newRow("yes without help") << int(QMessageBox::Yes) << false << 0 << false << true;
    QTest::newRow("no") << int(QMessageBox::No) << true << 1 << false << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << true << 1 << false << false;
}

void LifecycleTest::firstStartQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, helpPresent);
    QFETCH(int, expectedCount);
    QFETCH(bool, helpOpened);
    QFETCH(bool, missingHelpNotice);

    TTestForm test(helpPresent);
    // The first answer replies to the question; the Ok is there for the missing-help notice when
    // that notice appears.
    test.Desktop().Answers = {static_cast<QMessageBox::StandardButton>(answer), QMessageBox::Ok};
    test.Form().CheckFirstStart();

    const auto& messages = test.Desktop().Messages;
    QCOMPARE(messages.size(), missingHelpNotice ? 2 : 1);
    QCOMPARE(messages[0].Icon, QMessageBox::Question);
    QCOMPARE(messages[0].Text, FirstStartQuestion);
    QCOMPARE(messages[0].Buttons, YesNoCancel);
    if (missingHelpNotice) {
        QCOMPARE(messages[1].Icon, QMessageBox::Information);
        QCOMPARE(messages[1].Text, QString("Can't find help file!"));
    }
    QCOMPARE(test.Form().StartCount(), expectedCount);
    if (helpOpened)
        QCOMPARE(test.Desktop().OpenedUrls, QList<QUrl>({QUrl::fromLocalFile(test.HelpFileName())}));
    else
        QVERIFY(test.Desktop().OpenedUrls.isEmpty());

    // The count reaches the settings file only when the form closes, so the stored value is
    // checked after close().
    test.Form().close();
    QCOMPARE(test.StoredCount(), std::optional<int>(expectedCount));
}

void LifecycleTest::yesWithoutHelpAsksAgainNextTime()
{
    // The inner scope destroys the first form before the second is built, so the next start sees
    // only the count that was stored.
    std::optional<int> stored;
    {
        TTestForm test(false);
        test.Desktop().Answers = {QMessageBox::Yes, QMessageBox::Ok};
        test.Form().CheckFirstStart();
        test.Form().close();
        stored = test.StoredCount();
    }
    QCOMPARE(stored, std::optional<int>(0));
    // Starting with the stored 0 counts as a first start again, so the question comes back.
    TTestForm next(false, stored);
    next.Form().CheckFirstStart();
    QCOMPARE(next.Desktop().Messages.size(), 1);
    QCOMPARE(next.Desktop().Messages[0].Text, FirstStartQuestion);
}

void LifecycleTest::laterStartsOnlyCount()
{
    // A stored count of 4 is past the first start: CheckFirstStart asks nothing and only adds one.
    TTestForm test(true, 4);
    QCOMPARE(test.Form().StartCount(), 4);
    test.Form().CheckFirstStart();
    QVERIFY(test.Desktop().Messages.isEmpty());
    QCOMPARE(test.Form().StartCount(), 5);
    test.Form().close();
    QCOMPARE(test.StoredCount(), std::optional<int>(5));
}

void LifecycleTest::showingTheWindowAsksOnce()
{
    TTestForm test;
    test.Desktop().Answers = {QMessageBox::No};
    test.Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&test.Form()));
    // QTRY_COMPARE waits for the question that showing the window brings up. The 20 ms wait after
    // it gives a second question time to appear, and the next check proves none does.
    QTRY_COMPARE(test.Desktop().Messages.size(), 1);
    QTest::qWait(20);
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Form().StartCount(), 1);
}

void LifecycleTest::countIsWrittenAtCloseOnlyIntoAnExistingFile()
{
    TTestForm test;
    test.Form().SetStartCount(7);
    // muExit closes the form, and closing writes the count.
    test.Form().findChild<QAction*>("muExit")->trigger();
    QCOMPARE(test.StoredCount(), std::optional<int>(7));

    TTestForm missing;
    // With the settings file removed before closing, closing must not create a new one.
    QVERIFY(QFile::remove(missing.IniFileName()));
    missing.Form().SetStartCount(3);
    missing.Form().close();
    QVERIFY(!QFile::exists(missing.IniFileName()));
}

void LifecycleTest::windowIsBorderlessWithRoundedTopCorners()
{
    TTestForm test;
    TMainForm& form = test.Form();
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.size(), QSize(688, 468));
    // Equal minimum and maximum sizes keep the window at 688 by 468.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("Rastiva"));
    const QRegion mask = form.mask();
    // The mask leaves out the two top corner pixels but keeps the middle of the top edge, the left
    // edge at y 29 and both bottom corners, so only the top corners are cut.
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(687, 0)));
    QVERIFY(mask.contains(QPoint(344, 0)));
    QVERIFY(mask.contains(QPoint(0, 29)));
    QVERIFY(mask.contains(QPoint(0, 467)));
    QVERIFY(mask.contains(QPoint(687, 467)));
    QCOMPARE(form.TitleBar()->Label1()->geometry(), QRect(24, 0, 600, 29));
}

void LifecycleTest::titleImagesCloseAndDoNothing()
{
    TTestForm test;
    TMainForm& form = test.Form();
    test.Desktop().Answers = {QMessageBox::No};
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Waiting until the question has been answered No and the count is 1 keeps the message box out
    // of the title bar clicks below.
    QTRY_COMPARE(form.StartCount(), 1);
    TSkinTitleBar* title = form.TitleBar();
    QCOMPARE(title->MinButton()->geometry(), QRect(625, 7, 14, 14));
    QCOMPARE(title->MaxButton()->geometry(), QRect(646, 7, 14, 14));
    QCOMPARE(title->CloseButton()->geometry(), QRect(667, 7, 14, 14));
    QCOMPARE(title->MinButton()->toolTip(), QString("Minimize"));
    QCOMPARE(title->MaxButton()->toolTip(), QString("Maximize"));
    QCOMPARE(title->CloseButton()->toolTip(), QString("Close"));

    // The maximize button does nothing: the window stays visible, keeps its size and stays in its
    // normal state.
    QTest::mouseClick(title->MaxButton(), Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(form.size(), QSize(688, 468));
    QCOMPARE(form.windowState(), Qt::WindowNoState);

    // Pressing and leaving before the release is no click.
    QTest::mousePress(title->CloseButton(), Qt::LeftButton);
    // The release lands at (40, 40), outside the 14 by 14 button, so the press does not count as a
    // click and the window stays open.
    QTest::mouseRelease(title->CloseButton(), Qt::LeftButton, {}, QPoint(40, 40));
    QVERIFY(form.isVisible());

    QTest::mouseClick(title->CloseButton(), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // Closing from the title bar also writes the count, which is 1 after the answered first start.
    QCOMPARE(test.StoredCount(), std::optional<int>(1));
}

QTEST_MAIN(LifecycleTest)
#include "LifecycleTest.moc"
