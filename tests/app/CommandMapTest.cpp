// The command map: every "Convert to" item in every place, the order and
// separators of the menus and bars, hints, and which controls a run disables.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

#include "AppTestSupport.h"
#include "FormatTable.h"
#include "ImageListPictures.h"
#include "ImageListView.h"

namespace {

// The items of a menu or bar by name, "|" for a separator, submenus by
// their menu's name.
QStringList Layout(const QList<QAction*>& items)
{
    // Names each item: "|" for a separator, the submenu's object name, the item's own object name,
    // or else the default widget's name for a widget item. An item with none of these is left out
    // of the result.
    QStringList names;
    for (QAction* item : items) {
        if (item->isSeparator())
            names << "|";
        else if (item->menu())
            names << item->menu()->objectName();
        else if (!item->objectName().isEmpty())
            names << item->objectName();
        else if (auto* widgetAction = qobject_cast<QWidgetAction*>(item))
            names << widgetAction->defaultWidget()->objectName();
    }
    return names;
}

// Separators give "|"; widgets other than tool buttons, such as a label, give their widget's name;
// a tool button whose default action is not this item (a drop-down button) gives the button's
// name; anything else gives the action's name.
QStringList ToolbarLayout(QToolBar* bar)
{
    QStringList names;
    for (QAction* item : bar->actions()) {
        if (item->isSeparator())
            names << "|";
        else if (QWidget* widget = bar->widgetForAction(item); widget && !qobject_cast<QToolButton*>(widget))
            names << widget->objectName();
        else if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(item));
                 button && button->defaultAction() != item)
            names << button->objectName();
        else
            names << item->objectName();
    }
    return names;
}

// The object-name prefix of one place's "Convert to" items and the first tag in that place.
struct TFormatPlace {
    const char* Prefix;
    int TagBase;
};

} // namespace

class CommandMapTest : public QObject {
    Q_OBJECT
private slots:
    void everyConvertToItemAddsRowsOfItsTableRow();
    void hiddenFormatItemsStayHidden();
    void quickBarHoldsTheThirteenShownFormats();
    void menusHaveTheirItemsAndSeparatorsInOrder();
    void toolbarHasItsItemsHintsAndSeparators();
    void runDisablesAllButStopAndTheConvertToPlaces();
    void tabsAndPageButtonsSwitchPages();
};

void CommandMapTest::everyConvertToItemAddsRowsOfItsTableRow()
{
    TTestForm test;
    TMainForm& form = test.Form();
    const auto& table = FormatTable();
    int triggered = 0;
    // Menu items are tagged 100 plus the table offset; toolbar and quick-bar items share 200 plus
    // the offset.
    for (const TFormatPlace place : {TFormatPlace{"mu", 100}, TFormatPlace{"tb", 200}, TFormatPlace{"qb", 200}}) {
        for (size_t offset = 0; offset < table.size(); ++offset) {
            const TFormatInfo& format = table[offset];
            auto* item = form.findChild<QAction*>(QString(place.Prefix) + format.Caption);
            // The quick bar has an item only for formats with a non-empty quick-bar hint; for the
            // rest no item may exist.
            if (QString(place.Prefix) == "qb" && format.QuickBarHint[0] == '\0') {
                QVERIFY2(item == nullptr, format.Caption);
                continue;
            }
            QVERIFY2(item != nullptr, format.Caption);
            QCOMPARE(item->text(), QString(format.Caption));
            QCOMPARE(item->property("Tag").toInt(), place.TagBase + static_cast<int>(offset));
            QVERIFY(SamePicture(item->icon(), TImageListPictures::Instance().Picture(format.Code)));

            // A distinct path for each trigger, so each new row can be traced to the item that
            // added it.
            const QString file = QString("/pictures/%1-%2.bmp").arg(place.Prefix).arg(offset);
            // The scripted file dialog returns this list on its next run, and each trigger runs
            // the dialog once.
            test.Desktop().NextFiles = {file};
            item->trigger();
            ++triggered;
            // A new row is appended at the end of the list.
            QTreeWidgetItem* row = form.lvImageList()->Row(form.lvImageList()->RowCount() - 1);
            // A row shows the file and the format's save-as text, and starts out waiting.
            QCOMPARE(RowTexts(row), QStringList({file, QString(format.SaveAsText)}));
            QCOMPARE(TImageListView::RowFormat(row), std::optional<int>(format.Code));
            QCOMPARE(TImageListView::RowState(row), static_cast<int>(rsWaiting));
        }
    }
    // Menus and toolbar each give one item per table row, 23 of them, and the quick bar 13.
    QCOMPARE(triggered, 23 + 23 + 13);
    QCOMPARE(form.lvImageList()->RowCount(), triggered);
    QCOMPARE(test.Desktop().DialogRuns, triggered);
    // "WAP" in the menus gives rows with the text "WBMP".
    QCOMPARE(form.findChild<QAction*>("muWAP")->text(), QString("WAP"));
}

void CommandMapTest::hiddenFormatItemsStayHidden()
{
    TTestForm test;
    // Visibility is checked on a shown window, where isVisible reflects what the user sees.
    test.Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&test.Form()));
    const QStringList hidden = {"JNG", "MNG", "PSD", "PCD", "PDF", "PBM", "PGM", "PNM", "XBM", "XPM"};
    for (const TFormatInfo& format : FormatTable()) {
        for (const char* prefix : {"mu", "tb"}) {
            auto* item = test.Form().findChild<QAction*>(QString(prefix) + format.Caption);
            // The fixed list of hidden captions and the table's Shown flag must agree for every
            // format in both places.
            QCOMPARE(item->isVisible(), !hidden.contains(format.Caption));
            QCOMPARE(item->isVisible(), format.Shown);
        }
    }
}

void CommandMapTest::quickBarHoldsTheThirteenShownFormats()
{
    TTestForm test;
    QToolBar* bar = test.Form().QuickConvertBar();
    // The label comes first, then the thirteen formats in this order.
    QStringList expected = {"QuickConvertLabel"};
    for (const char* caption :
         {"BMP", "JPG", "GIF", "WMF", "EMF", "PNG", "PCX", "TGA", "TIF", "ICO", "JP2", "WAP", "PPM"})
        expected << QString("qb") + caption;
    QCOMPARE(ToolbarLayout(bar), expected);
    QCOMPARE(bar->findChild<QLabel*>("QuickConvertLabel")->text(), QString(" Convert to "));
    QCOMPARE(bar->findChild<QAction*>("qbWAP")->toolTip(), QString("Convert to WBMP"));
    // Quick-bar items use the same tags as the toolbar, 200 plus the table offset.
    QCOMPARE(bar->findChild<QAction*>("qbPPM")->property("Tag").toInt(), 219);
    QCOMPARE(bar->findChild<QAction*>("qbPNG")->toolTip(), QString("Convert to PNG"));
}

void CommandMapTest::menusHaveTheirItemsAndSeparatorsInOrder()
{
    TTestForm test;
    TMainForm& form = test.Form();
    QStringList menus;
    for (QAction* item : form.MenuBar()->actions())
        menus << item->text();
    // The menu bar holds only these three menus, in this order.
    QCOMPARE(menus, QStringList({"&File", "&Edit", "&Help"}));

    QCOMPARE(Layout(form.findChild<QMenu*>("muFile")->actions()),
             QStringList({"muConvertTo", "muNew", "muLoad", "muSave", "|", "muExit"}));
    QCOMPARE(Layout(form.findChild<QMenu*>("muEdit")->actions()),
             QStringList({"muDelete", "muClear", "|", "muSelectAll", "muUnselectAll", "muInvert", "|", "muPreview"}));
    QCOMPARE(Layout(form.findChild<QMenu*>("muPreview")->actions()), QStringList({"muPreviewShell", "muPreviewLocal"}));
    QCOMPARE(Layout(form.findChild<QMenu*>("muHelp")->actions()),
             QStringList({"muContents", "|", "muEmail", "muWeb", "|", "muAbout"}));
    QCOMPARE(Layout(form.findChild<QMenu*>("muEmail")->actions()), QStringList({"muSupport", "muOrder"}));
    QCOMPARE(Layout(form.findChild<QMenu*>("muWeb")->actions()), QStringList({"muRastiva", "muLumivo"}));
    QCOMPARE(Layout(form.pmOnImageList()->actions()),
             QStringList({"pmDelete", "pmClear", "pmSelectAll", "pmUnselectAll", "pmInvert", "|", "pmPreview"}));

    const QStringList formats = Layout(form.findChild<QMenu*>("muConvertTo")->actions());
    // The 23 formats plus one separator, which comes straight after the WAP item at index 13.
    QCOMPARE(formats.size(), 24);
    QCOMPARE(formats.at(13), QString("muWAP"));
    QCOMPARE(formats.at(14), QString("|"));
    QCOMPARE(formats.count("|"), 1);

    const QList<QPair<QString, QString>> captions = {
        {"muNew", "&New"},           {"muLoad", "&Load"},          {"muSave", "&Save"},
        {"muExit", "&Exit"},         {"muPreviewShell", "&Shell"}, {"muPreviewLocal", "&Local"},
        {"muContents", "&Contents"}, {"muSupport", "&Support"},    {"muOrder", "&Sales"},
        {"muRastiva", "&Rastiva"},   {"muLumivo", "&Lumivo Lite"}, {"muAbout", "&About"},
    };
    // Captions carry their keyboard mnemonics.
    for (const auto& [name, caption] : captions)
        QCOMPARE(form.findChild<QAction*>(name)->text(), caption);
    QVERIFY(form.findChild<QAction*>("muPreviewLocal")->isCheckable());
    QVERIFY(form.findChild<QAction*>("pmPreview")->isCheckable());
}

void CommandMapTest::toolbarHasItsItemsHintsAndSeparators()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // tbConvertTo is a drop-down tool button, so it is listed by its button name.
    QCOMPARE(
        ToolbarLayout(form.Toolbar()),
        QStringList({"tbConvertTo", "|",           "tbNew",         "tbLoad",   "tbSave",    "|",      "tbDelete",
                     "tbClear",     "tbSelectAll", "tbUnselectAll", "tbInvert", "tbPreview", "|",      "tbImageList",
                     "tbOptions",   "|",           "tbConvert",     "tbStop",   "|",         "tbHelp", "tbAbout"}));
    QCOMPARE(form.findChild<QToolButton*>("tbConvertTo")->toolTip(), QString("Convert to..."));
    QCOMPARE(form.findChild<QAction*>("tbNew")->toolTip(), QString("Create New Image List"));
    QCOMPARE(form.findChild<QAction*>("tbLoad")->toolTip(), QString("Load Image List from Disk"));
    QCOMPARE(form.findChild<QAction*>("tbSave")->toolTip(), QString("Save Current Image List to Disk"));
    QCOMPARE(form.findChild<QAction*>("tbHelp")->text(), QString("&Help"));
    QVERIFY(form.findChild<QAction*>("tbPreview")->isCheckable());
    // The drop-down's format menu has the same order and single separator as the menu's "Convert
    // to" list.
    const QStringList dropDown = Layout(form.findChild<QToolButton*>("tbConvertTo")->menu()->actions());
    QCOMPARE(dropDown.at(0), QString("tbBMP"));
    QCOMPARE(dropDown.at(14), QString("|"));
    QCOMPARE(dropDown.at(23), QString("tbXPM"));
}

void CommandMapTest::runDisablesAllButStopAndTheConvertToPlaces()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // The toolbar actions that a run disables and that come back when it ends.
    const QStringList controlled = {"tbConvert",   "tbNew",       "tbLoad",        "tbSave",   "tbDelete",
                                    "tbClear",     "tbSelectAll", "tbUnselectAll", "tbInvert", "tbPreview",
                                    "tbImageList", "tbOptions",   "tbHelp",        "tbAbout"};
    // Both states are checked, so enabling again is shown to restore everything.
    for (const bool enabled : {false, true}) {
        form.SetControlsEnabled(enabled);
        QCOMPARE(form.MenuBar()->isEnabled(), enabled);
        QCOMPARE(form.TabSet()->isEnabled(), enabled);
        // The list stays enabled so that it scrolls; it only stops taking edits.
        QCOMPARE(form.lvImageList()->Editable(), enabled);
        for (const QString& name : controlled)
            QVERIFY2(form.findChild<QAction*>(name)->isEnabled() == enabled, qPrintable(name));
        // Stop, the Convert-to button and the quick bar stay enabled in both states.
        QVERIFY(form.findChild<QAction*>("tbStop")->isEnabled());
        QVERIFY(form.findChild<QToolButton*>("tbConvertTo")->isEnabled());
        QVERIFY(form.QuickConvertBar()->isEnabled());
        QVERIFY(form.findChild<QAction*>("qbPNG")->isEnabled());
    }
    // The quick bar appends rows while the list is disabled.
    form.SetControlsEnabled(false);
    test.Desktop().NextFiles = {"/during/run.png"};
    // The quick-bar item still opens the dialog and appends its row while the other controls are
    // disabled.
    form.findChild<QAction*>("qbGIF")->trigger();
    QCOMPARE(form.lvImageList()->RowCount(), 1);
}

void CommandMapTest::tabsAndPageButtonsSwitchPages()
{
    TTestForm test;
    TMainForm& form = test.Form();
    auto* tbImageList = form.findChild<QAction*>("tbImageList");
    auto* tbOptions = form.findChild<QAction*>("tbOptions");
    // Two tabs, and the list page is shown first with its toolbar button checked.
    QCOMPARE(form.TabSet()->count(), 2);
    QCOMPARE(form.TabSet()->tabText(0), QString("Image List"));
    QCOMPARE(form.TabSet()->tabText(1), QString("Options"));
    QCOMPARE(form.PageControl()->currentIndex(), 0);
    QVERIFY(tbImageList->isChecked());

    // The page toolbar buttons switch tab and page together, and only one of the two is checked at
    // a time.
    tbOptions->trigger();
    QCOMPARE(form.TabSet()->currentIndex(), 1);
    QCOMPARE(form.PageControl()->currentWidget()->objectName(), QString("Options"));
    QVERIFY(tbOptions->isChecked() && !tbImageList->isChecked());

    // Changing the tab moves the page and the toolbar check along with it.
    form.TabSet()->setCurrentIndex(0);
    QCOMPARE(form.PageControl()->currentWidget()->objectName(), QString("ImageList"));
    QVERIFY(tbImageList->isChecked() && !tbOptions->isChecked());

    form.TabSet()->setCurrentIndex(1);
    QVERIFY(tbOptions->isChecked());
    tbImageList->trigger();
    QCOMPARE(form.TabSet()->currentIndex(), 0);
    QCOMPARE(form.PageControl()->currentIndex(), 0);
}

// Creates the application and runs each private slot as a test.
QTEST_MAIN(CommandMapTest)
#include "CommandMapTest.moc"
