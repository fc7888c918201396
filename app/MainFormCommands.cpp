// The command map of the main window: menu bar, toolbar, quick "Convert to"
// bar and the image list's popup menu. Every place has its own items (so a
// Tag tells the places apart); items of one command share its handler.

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "FormatTable.h"
#include "ImageListPictures.h"
#include "MainForm.h"

namespace {

// Pictures of the commands in the shared image list.
enum TCommandPicture {
    cpConvertTo = 0,
    cpNew = 15,
    cpLoad = 16,
    cpSave = 17,
    cpExit = 18,
    cpDelete = 19,
    cpClear = 20,
    cpSelectAll = 21,
    cpUnselectAll = 22,
    cpInvert = 23,
    cpPreview = 24,
    cpImageList = 25,
    cpOptions = 26,
    cpConvert = 27,
    cpStop = 28,
    cpHelp = 29,
    cpEmail = 30,
    cpWeb = 32,
    cpAbout = 34,
    cpPreviewShell = 37,
    cpPreviewLocal = 38,
    cpSupport = 39,
    cpSales = 40,
    cpWebRastiva = 41,
    cpWebLumivo = 42,
    cpNone = -1,
};

// The three bars are placed by fixed geometry and stacked without gaps: the menu bar spans y 29 to
// 52, the toolbar 52 to 78 and the quick bar 78 to 104. Each starts at x 3 and is 682 wide, so it
// ends at 685 and leaves 3 pixels free on each side of the 688-wide client area.
const QRect MenuBarRect(3, 29, 682, 23);
const QRect ToolbarRect(3, 52, 682, 26);
const QRect QuickConvertBarRect(3, 78, 682, 26);
// Format items get their table offset added to a base, so the same format is 103 in the menu and
// 203 on the toolbar at offset 3. The quick bar uses the toolbar base too, so its item for a
// format carries the same tag as the toolbar's item. This tag is all that tbBMPClick passes on to
// AddFilesAs.
constexpr int MenuTagBase = 100;
constexpr int ToolbarTagBase = 200;
// The last item before the separator in the format lists ("WAP").
constexpr int LastFormatBeforeSeparator = 13;

// Every command icon, and every format icon (by its code), comes from the one shared picture list.
QIcon Picture(int index)
{
    return TImageListPictures::Instance().Picture(index);
}

// The tag is a dynamic property. tbBMPClick reads it back with property("Tag").toInt(), so an
// action that never got one reads as 0.
void SetTag(QAction* item, int tag)
{
    item->setProperty("Tag", tag);
}

// The menu is owned by its parent. cpNone leaves it without an icon.
QMenu* NewSubmenu(QWidget* parent, const char* name, const QString& caption, int picture)
{
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(name);
    if (picture != cpNone)
        menu->setIcon(Picture(picture));
    return menu;
}

} // namespace

// Each place that shows a command calls this for its own action, owned by that place's parent.
// Every copy connects to the same member handler, so menu, toolbar and popup items of one command
// behave alike. The handlers take no arguments, so the checked flag that triggered carries is
// dropped.
QAction* TMainForm::NewCommand(QObject* parent, const char* name, const QString& caption, int picture,
                               void (TMainForm::*handler)())
{
    auto* item = new QAction(caption, parent);
    item->setObjectName(name);
    if (picture != cpNone)
        item->setIcon(Picture(picture));
    connect(item, &QAction::triggered, this, handler);
    return item;
}

// FMenuBar must exist before the three menu builders, which add to it; their call order is the
// left-to-right order of File, Edit and Help. setNativeMenuBar(false) keeps the bar inside this
// skinned window at MenuBarRect rather than in a platform-wide menu bar.
void TMainForm::BuildCommands()
{
    FMenuBar = new QMenuBar(this);
    FMenuBar->setObjectName("MenuBar");
    FMenuBar->setNativeMenuBar(false);
    FMenuBar->setGeometry(MenuBarRect);
    BuildFileMenu();
    BuildEditMenu();
    BuildHelpMenu();
    BuildToolbar();
    BuildQuickConvertBar();
    BuildListPopup();
}

// One item per format table row, pushed into items in table order, so items[offset] always matches
// table[offset], which SetExtraFormatsVisible relies on. With the "mu" prefix a caption such as
// BMP gives the name muBMP. The submenu is created without a name; each caller sets its own.
QMenu* TMainForm::BuildFormatMenu(QWidget* parent, const char* namePrefix, int firstTag, std::vector<QAction*>& items)
{
    QMenu* menu = NewSubmenu(parent, "", "&Convert to", cpConvertTo);
    const auto& table = FormatTable();
    for (size_t offset = 0; offset < table.size(); ++offset) {
        const TFormatInfo& format = table[offset];
        auto* item = new QAction(Picture(format.Code), format.Caption, menu);
        item->setObjectName(QString(namePrefix) + format.Caption);
        SetTag(item, firstTag + static_cast<int>(offset));
        // triggered carries no sender, so the lambda captures the item and passes the action
        // itself, whose Tag tells which format and which place was clicked.
        connect(item, &QAction::triggered, this, [this, item] { tbBMPClick(item); });
        menu->addAction(item);
        items.push_back(item);
        // Offset 13 is the fourteenth row, so the separator falls between the fourteenth and
        // fifteenth items; a table with fewer rows gets none.
        if (offset == LastFormatBeforeSeparator)
            menu->addSeparator();
    }
    return menu;
}

void TMainForm::BuildFileMenu()
{
    // File holds the Convert to submenu first, then New, Load and Save, a separator and Exit.
    QMenu* file = FMenuBar->addMenu("&File");
    file->setObjectName("muFile");
    QMenu* convertTo = BuildFormatMenu(file, "mu", MenuTagBase, FMenuFormatItems);
    convertTo->setObjectName("muConvertTo");
    file->addMenu(convertTo);
    file->addAction(NewCommand(file, "muNew", "&New", cpNew, &TMainForm::muNewClick));
    file->addAction(NewCommand(file, "muLoad", "&Load", cpLoad, &TMainForm::muLoadClick));
    file->addAction(NewCommand(file, "muSave", "&Save", cpSave, &TMainForm::muSaveClick));
    file->addSeparator();
    file->addAction(NewCommand(file, "muExit", "&Exit", cpExit, &TMainForm::muExitClick));
}

void TMainForm::BuildEditMenu()
{
    QMenu* edit = FMenuBar->addMenu("&Edit");
    edit->setObjectName("muEdit");
    // Del removes the selected rows while the list has the focus; the menu
    // shows the key.
    FmuDelete = NewCommand(edit, "muDelete", "&Delete", cpDelete, &TMainForm::muDeleteClick);
    FmuDelete->setShortcut(QKeySequence::Delete);
    FmuDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    edit->addAction(FmuDelete);
    edit->addAction(NewCommand(edit, "muClear", "&Clear", cpClear, &TMainForm::muClearClick));
    edit->addSeparator();
    edit->addAction(NewCommand(edit, "muSelectAll", "&Select All", cpSelectAll, &TMainForm::muSelectAllClick));
    edit->addAction(NewCommand(edit, "muUnselectAll", "&Unselect All", cpUnselectAll, &TMainForm::muUnselectAllClick));
    edit->addAction(NewCommand(edit, "muInvert", "&Invert", cpInvert, &TMainForm::muInvertClick));
    edit->addSeparator();
    QMenu* preview = NewSubmenu(edit, "muPreview", "&Preview", cpPreview);
    preview->addAction(
        NewCommand(preview, "muPreviewShell", "&Shell", cpPreviewShell, &TMainForm::muPreviewShellClick));
    // Kept in a field so MirrorPreviewChecks can set its check. The plain icon set by NewCommand
    // is replaced with the checkable variant.
    FmuPreviewLocal = NewCommand(preview, "muPreviewLocal", "&Local", cpPreviewLocal, &TMainForm::muPreviewLocalClick);
    FmuPreviewLocal->setCheckable(true);
    FmuPreviewLocal->setIcon(TImageListPictures::Instance().CheckablePicture(cpPreviewLocal));
    preview->addAction(FmuPreviewLocal);
    edit->addMenu(preview);
}

void TMainForm::BuildHelpMenu()
{
    QMenu* help = FMenuBar->addMenu("&Help");
    help->setObjectName("muHelp");
    // The toolbar's tbHelp routes to the same handler, so both open the help through OpenHelp.
    QAction* contents = NewCommand(help, "muContents", "&Contents", cpHelp, &TMainForm::muContentsClick);
    contents->setShortcut(QKeySequence::HelpContents); // F1
    help->addAction(contents);
    help->addSeparator();
    QMenu* email = NewSubmenu(help, "muEmail", "&Email", cpEmail);
    email->addAction(NewCommand(email, "muSupport", "&Support", cpSupport, &TMainForm::muSupportClick));
    email->addAction(NewCommand(email, "muOrder", "&Sales", cpSales, &TMainForm::muOrderClick));
    help->addMenu(email);
    QMenu* web = NewSubmenu(help, "muWeb", "&Web", cpWeb);
    web->addAction(NewCommand(web, "muRastiva", "&Rastiva", cpWebRastiva, &TMainForm::muRastivaClick));
    web->addAction(NewCommand(web, "muLumivo", "&Lumivo Lite", cpWebLumivo, &TMainForm::muLumivoClick));
    help->addMenu(web);
    help->addSeparator();
    help->addAction(NewCommand(help, "muAbout", "&About", cpAbout, &TMainForm::muAboutClick));
}

// The toolbar starts with a Convert to button that holds its own format menu (tags from 200),
// followed by the command buttons from the table.
void TMainForm::BuildToolbar()
{
    FToolbar = new QToolBar(this);
    FToolbar->setObjectName("Toolbar");
    FToolbar->setGeometry(ToolbarRect);
    FToolbar->setMovable(false);
    FToolbar->setFloatable(false);
    FToolbar->setIconSize({TImageListPictures::PictureSize, TImageListPictures::PictureSize});
    FToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    FConvertToButton = new QToolButton(FToolbar);
    FConvertToButton->setObjectName("tbConvertTo");
    FConvertToButton->setText("Convert to");
    FConvertToButton->setIcon(Picture(cpConvertTo));
    FConvertToButton->setToolTip("Convert to...");
    FConvertToButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup opens the menu on any click; the button has no command of its own.
    FConvertToButton->setPopupMode(QToolButton::InstantPopup);
    FConvertToButton->setMenu(BuildFormatMenu(FConvertToButton, "tb", ToolbarTagBase, FToolbarFormatItems));
    FToolbar->addWidget(FConvertToButton);
    FToolbar->addSeparator();

    struct TToolbarItem {
        const char* Name;
        const char* Caption;
        const char* Hint;
        int Picture;
        void (TMainForm::*Handler)();
        bool SeparatorAfter;
        bool ShowsCaption;
    };
    // Each row gives the name, caption, tooltip, picture and handler, then whether a separator
    // follows and whether the caption shows beside the icon. Several rows reuse the menu handlers,
    // e.g. tbHelp uses muContentsClick.
    static const TToolbarItem items[] = {
        {"tbNew", "&New", "Create New Image List", cpNew, &TMainForm::muNewClick, false, false},
        {"tbLoad", "&Load", "Load Image List from Disk", cpLoad, &TMainForm::muLoadClick, false, false},
        {"tbSave", "&Save", "Save Current Image List to Disk", cpSave, &TMainForm::muSaveClick, true, false},
        {"tbDelete", "&Delete", "Delete", cpDelete, &TMainForm::muDeleteClick, false, false},
        {"tbClear", "&Clear", "Clear", cpClear, &TMainForm::muClearClick, false, false},
        {"tbSelectAll", "&Select All", "Select All", cpSelectAll, &TMainForm::muSelectAllClick, false, false},
        {"tbUnselectAll", "&Unselect All", "Unselect All", cpUnselectAll, &TMainForm::muUnselectAllClick, false, false},
        {"tbInvert", "&Invert", "Invert", cpInvert, &TMainForm::muInvertClick, false, false},
        {"tbPreview", "&Preview", "Preview", cpPreview, &TMainForm::tbPreviewClick, true, false},
        {"tbImageList", "&Image List", "Image List", cpImageList, &TMainForm::tbImageListClick, false, false},
        {"tbOptions", "&Options", "Options", cpOptions, &TMainForm::tbOptionsClick, true, false},
        {"tbConvert", "&Convert", "Convert", cpConvert, &TMainForm::tbConvertClick, false, true},
        {"tbStop", "&Stop", "Stop", cpStop, &TMainForm::tbStopClick, true, true},
        {"tbHelp", "&Help", "Help", cpHelp, &TMainForm::muContentsClick, false, false},
        {"tbAbout", "&About", "About", cpAbout, &TMainForm::muAboutClick, false, false},
    };
    // A QActionGroup is exclusive by default. Only tbImageList and tbOptions join it after the
    // loop, so checking one page button unchecks the other.
    auto* pages = new QActionGroup(FToolbar);
    for (const TToolbarItem& entry : items) {
        QAction* item = NewCommand(FToolbar, entry.Name, entry.Caption, entry.Picture, entry.Handler);
        item->setToolTip(entry.Hint);
        FToolbar->addAction(item);
        // widgetForAction only returns the QToolButton that Qt made for the action after
        // addAction, so this must follow it. Only Convert and Stop show their caption.
        if (entry.ShowsCaption)
            qobject_cast<QToolButton*>(FToolbar->widgetForAction(item))
                ->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (entry.SeparatorAfter)
            FToolbar->addSeparator();
        // Every toolbar command except tbStop goes into the list that is enabled and disabled with
        // the run, so Stop keeps its own state.
        if (item->objectName() != "tbStop")
            FControlledToolbarItems.push_back(item);
    }
    // These lookups rely on NewCommand having parented each action to FToolbar under the table's
    // name; renaming a table entry without changing these lines would leave the pointer null.
    FtbPreview = FToolbar->findChild<QAction*>("tbPreview");
    FtbPreview->setCheckable(true);
    FtbImageList = FToolbar->findChild<QAction*>("tbImageList");
    FtbOptions = FToolbar->findChild<QAction*>("tbOptions");
    FtbConvert = FToolbar->findChild<QAction*>("tbConvert");
    for (QAction* page : {FtbImageList, FtbOptions}) {
        page->setCheckable(true);
        pages->addAction(page);
    }
}

// Only formats with a non-empty QuickBarHint get a button. The tag still uses the table offset,
// not the position on the bar, so skipped rows leave gaps in the tags. These items go into no
// vector, so SetExtraFormatsVisible never hides them.
void TMainForm::BuildQuickConvertBar()
{
    FQuickConvertBar = new QToolBar(this);
    FQuickConvertBar->setObjectName("QuickConvertBar");
    FQuickConvertBar->setGeometry(QuickConvertBarRect);
    FQuickConvertBar->setMovable(false);
    FQuickConvertBar->setFloatable(false);
    FQuickConvertBar->setIconSize({TImageListPictures::PictureSize, TImageListPictures::PictureSize});
    FQuickConvertBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* label = new QLabel(" Convert to ", FQuickConvertBar);
    label->setObjectName("QuickConvertLabel");
    FQuickConvertBar->addWidget(label);

    const auto& table = FormatTable();
    for (size_t offset = 0; offset < table.size(); ++offset) {
        const TFormatInfo& format = table[offset];
        if (format.QuickBarHint[0] == '\0')
            continue;
        auto* item = new QAction(Picture(format.Code), format.Caption, FQuickConvertBar);
        item->setObjectName(QString("qb") + format.Caption);
        item->setToolTip(format.QuickBarHint);
        SetTag(item, ToolbarTagBase + static_cast<int>(offset));
        connect(item, &QAction::triggered, this, [this, item] { tbBMPClick(item); });
        FQuickConvertBar->addAction(item);
    }
}

// The popup has its own items on the shared handlers. lvImageListMouseDown copies tbPreview's
// check into pmPreview before showing it.
void TMainForm::BuildListPopup()
{
    FPopup = new QMenu(this);
    FPopup->setObjectName("pmOnImageList");
    FPopup->addAction(NewCommand(FPopup, "pmDelete", "&Delete", cpDelete, &TMainForm::muDeleteClick));
    FPopup->addAction(NewCommand(FPopup, "pmClear", "&Clear", cpClear, &TMainForm::muClearClick));
    FPopup->addAction(NewCommand(FPopup, "pmSelectAll", "&Select All", cpSelectAll, &TMainForm::muSelectAllClick));
    FPopup->addAction(
        NewCommand(FPopup, "pmUnselectAll", "&Unselect All", cpUnselectAll, &TMainForm::muUnselectAllClick));
    FPopup->addAction(NewCommand(FPopup, "pmInvert", "&Invert", cpInvert, &TMainForm::muInvertClick));
    FPopup->addSeparator();
    FpmPreview = NewCommand(FPopup, "pmPreview", "&Preview", cpPreview, &TMainForm::pmPreviewClick);
    FpmPreview->setCheckable(true);
    FpmPreview->setIcon(TImageListPictures::Instance().CheckablePicture(cpPreview));
    FPopup->addAction(FpmPreview);
}

// Only rows whose Shown is false are touched, in both the menu and toolbar copies. Indexing by
// offset needs both vectors filled with every table row in order, so this must run after
// BuildCommands.
void TMainForm::SetExtraFormatsVisible(bool visible)
{
    const auto& table = FormatTable();
    for (size_t offset = 0; offset < table.size(); ++offset) {
        if (table[offset].Shown)
            continue;
        FMenuFormatItems[offset]->setVisible(visible);
        FToolbarFormatItems[offset]->setVisible(visible);
    }
}

// All three preview items are set from PreviewShowing, so they agree whichever one was used.
// setChecked emits toggled, not triggered, so no handler runs again.
void TMainForm::MirrorPreviewChecks()
{
    const bool showing = PreviewShowing();
    for (QAction* item : {FtbPreview, FmuPreviewLocal, FpmPreview})
        item->setChecked(showing);
}
