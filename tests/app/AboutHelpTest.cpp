// The Help menu and the About window: the guide or the missing-guide notice,
// the exact mail links, the web pages, and the About window's contents,
// links and ways of closing.

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include "AboutForm.h"
#include "AppTestSupport.h"
#include "SkinControls.h"
#include "WebLinks.h"

namespace {

// findChild returns null when no child has this object name, and the tests call the result without
// checking it.
QAction* Command(TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(name);
}

// Each URL is turned into its percent-encoded bytes, so the comparison sees exactly what reached
// the desktop: "%20" in a mail subject, not a decoded space.
QStringList Encoded(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& url : urls)
        texts << QString::fromLatin1(url.toEncoded());
    return texts;
}

} // namespace

class AboutHelpTest : public QObject {
    Q_OBJECT
private slots:
    void contentsAndToolbarHelpOpenTheGuide();
    void missingGuideIsReportedAndNothingOpens();
    void mailAndWebLinks();
    void aDesktopThatCannotOpenALinkSaysWhatToOpen();
    void f1OpensTheGuide();
    void aboutWindowShowsItsTextsAndLinks();
    void aboutWindowClosesByOkEnterOrCloseImage();
};

// The Contents menu item and the toolbar Help button must each send the same local-file URL for
// the guide. When the file exists, no message box may appear.
void AboutHelpTest::contentsAndToolbarHelpOpenTheGuide()
{
    TTestForm test;
    Command(test.Form(), "muContents")->trigger();
    Command(test.Form(), "tbHelp")->trigger();
    const QUrl guide = QUrl::fromLocalFile(test.HelpFileName());
    // The two triggers give two identical entries, in trigger order.
    QCOMPARE(test.Desktop().OpenedUrls, QList<QUrl>({guide, guide}));
    QVERIFY(test.Desktop().Messages.isEmpty());
}

void AboutHelpTest::missingGuideIsReportedAndNothingOpens()
{
    // Passing false keeps TTestForm from writing help.html, so the guide is missing when the
    // action runs.
    TTestForm test(false);
    Command(test.Form(), "tbHelp")->trigger();
    QVERIFY(test.Desktop().OpenedUrls.isEmpty());
    QCOMPARE(test.Desktop().Messages.size(), 1);
    QCOMPARE(test.Desktop().Messages[0].Text, QString("Can't find help file!"));
    QCOMPARE(test.Desktop().Messages[0].Icon, QMessageBox::Information);
}

void AboutHelpTest::mailAndWebLinks()
{
    TTestForm test;
    // OpenedUrls keeps trigger order, so the expected list runs in this order: the support mail,
    // the sales mail, the product page, then the Lumivo page.
    for (const char* item : {"muSupport", "muOrder", "muRastiva", "muLumivo"})
        Command(test.Form(), item)->trigger();
    const TWebLinks& links = WebLinks();
    QCOMPARE(Encoded(test.Desktop().OpenedUrls),
             QStringList({"mailto:" + links.SupportEmail + "?subject=Rastiva%20Support",
                          "mailto:" + links.SalesEmail + "?subject=Rastiva%20Order", links.ProductPage,
                          links.LumivoPage}));
    // A subject that is already encoded must come back as "A%20B", not encoded a second time into
    // "A%2520B".
    QCOMPARE(MailLink("help@example.org", "A%20B").toEncoded(), QByteArray("mailto:help@example.org?subject=A%20B"));
}

void AboutHelpTest::aDesktopThatCannotOpenALinkSaysWhatToOpen()
{
    TTestForm test;
    // OpenUrl still records each URL but now reports failure, so every open must be followed by a
    // message telling the user what to open.
    test.Desktop().DesktopOpensUrls = false;
    Command(test.Form(), "muContents")->trigger();
    Command(test.Form(), "muRastiva")->trigger();
    const QList<TShownMessage>& messages = test.Desktop().Messages;
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].Icon, QMessageBox::Information);
    QCOMPARE(messages[0].Text, "The desktop has no program to open \"" + test.HelpFileName() +
                                   "\". Please open it by hand.");
    // Only the quoted product page is checked here; the rest of this message's wording is left
    // free.
    QVERIFY2(messages[1].Text.contains("\"" + WebLinks().ProductPage + "\""), qPrintable(messages[1].Text));

    // The first start's "Yes" goes the same way.
    TTestForm first;
    first.Desktop().DesktopOpensUrls = false;
    // The scripted message box hands these out front first: Yes for the first-start question, Ok
    // for the notice that follows. Any further box gets Cancel. So Messages[1] is the failed-open
    // notice for the guide.
    first.Desktop().Answers = {QMessageBox::Yes, QMessageBox::Ok};
    first.Form().CheckFirstStart();
    QCOMPARE(first.Desktop().Messages.size(), 2);
    QCOMPARE(first.Desktop().Messages[1].Text, "The desktop has no program to open \"" + first.HelpFileName() +
                                                   "\". Please open it by hand.");
}

void AboutHelpTest::f1OpensTheGuide()
{
    TTestForm test;
    test.Form().show();
    // The F1 shortcut reaches the form only once its window is exposed and active, hence both
    // waits before the key click.
    QVERIFY(QTest::qWaitForWindowExposed(&test.Form()));
    test.Form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&test.Form()));
    QTest::keyClick(&test.Form(), Qt::Key_F1);
    QCOMPARE(test.Desktop().OpenedUrls, QList<QUrl>({QUrl::fromLocalFile(test.HelpFileName())}));
}

void AboutHelpTest::aboutWindowShowsItsTextsAndLinks()
{
    TTestForm test;
    QStringList shown;
    // ShowModal passes every dialog not named "Form3" to this hook, so these checks run while the
    // About window is "shown", before trigger returns.
    test.Desktop().OnOtherModal = [&](QDialog& window) {
        auto* about = qobject_cast<TAboutForm*>(&window);
        QVERIFY(about != nullptr);
        QCOMPARE(about->size(), QSize(500, 309));
        for (const char* name : {"lbAboutTitle", "Label2", "Label3", "Label5", "Label7"})
            shown << about->findChild<QLabel*>(name)->text();
        QLabel* title = about->findChild<QLabel*>("lbAboutTitle");
        QVERIFY(title->font().bold());
        QCOMPARE(title->font().pointSize(), 16);
        for (TLinkLabel* link : {about->lbWebSite(), about->lbSupportEmail()}) {
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(link->font().underline());
        }
        QCOMPARE(about->lbWebSite()->text(), WebLinks().WebSite);
        QCOMPARE(about->lbSupportEmail()->text(), WebLinks().SupportEmail);
        // These clicks should open the web site and a support mail link; the URLs are checked
        // after the action returns.
        QTest::mouseClick(about->lbWebSite(), Qt::LeftButton);
        QTest::mouseClick(about->lbSupportEmail(), Qt::LeftButton);
    };
    Command(test.Form(), "tbAbout")->trigger();
    // Exactly one modal window other than a summary may run, and that window is the About window.
    QCOMPARE(test.Desktop().OtherModalRuns, 1);
    QCOMPARE(shown, QStringList({"Rastiva", "Version: 3.0.0.1", "Visit Our Web Site", "Support Email",
                                 "Convert your image files to bmp,jpg,gif,png..."}));
    QCOMPARE(Encoded(test.Desktop().OpenedUrls),
             QStringList({WebLinks().WebSite, "mailto:" + WebLinks().SupportEmail + "?subject=Rastiva%20Support"}));
}

void AboutHelpTest::aboutWindowClosesByOkEnterOrCloseImage()
{
    TTestForm test;
    const TUserServices services = test.Desktop().Services();
    // The only button is "Ok", the default one: no cancel.
    {
        TAboutForm about(&test.Form(), services);
        QCOMPARE(about.findChildren<QPushButton*>().size(), 1);
        QVERIFY(about.btOk()->isDefault());
    }
    // Each way must hide the window with result Accepted: the Ok button, Enter on the default
    // button, or a click 7,7 pixels inside the title bar's close button.
    const QList<std::function<void(TAboutForm&)>> ways = {
        [](TAboutForm& about) { about.btOk()->click(); },
        [](TAboutForm& about) { QTest::keyClick(&about, Qt::Key_Return); },
        [](TAboutForm& about) { QTest::mouseClick(about.TitleBar()->CloseButton(), Qt::LeftButton, {}, {7, 7}); },
    };
    // A fresh window is built for each way, so no earlier close leaves its visibility or result
    // behind.
    for (const auto& close : ways) {
        TAboutForm about(&test.Form(), services);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        close(about);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
    // With no cancel button, Escape leaves it open.
    TAboutForm about(&test.Form(), services);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(about.isVisible());
}

QTEST_MAIN(AboutHelpTest)
#include "AboutHelpTest.moc"
