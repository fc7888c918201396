/*
 * Sets up the application object and the look shared by its windows. The constructor names the
 * application and gives it an icon rendered from an SVG resource, and notify wraps every event
 * delivery so that a std::exception thrown by a handler ends in an error message instead of ending
 * the program. ApplyRastivaLook is a separate call the caller makes on the application: it picks
 * the Fusion style when available, sets the default font and installs one style sheet whose
 * selectors match widgets by class and object name.
 */
#include "Application.h"

#include <QStyleFactory>
#include <exception>

#include "SvgPictures.h"
#include "UserServices.h"

namespace {

// Tahoma 8 pt on the platform the program comes from; DejaVu Sans is the
// closest face every Debian desktop has.
const char* const FormFontFamily = "DejaVu Sans";
constexpr int FormFontPoints = 8;

// Many rules select by object name (MenuBar, lvImageList, ProgressBar, TabSet, TabSeparator and
// others), so a widget's setObjectName must match its rule here; renaming either side silently
// drops that styling.
const char* const StyleSheet = R"(
QMenuBar#MenuBar { background: #F4F5F7; border-bottom: 1px solid #D3D8DE; padding: 0px 2px; }
QMenuBar#MenuBar::item { padding: 3px 8px; margin: 1px 0px; background: transparent; border-radius: 3px; }
QMenuBar#MenuBar::item:selected { background: #DCE8F6; }
QMenuBar#MenuBar::item:pressed { background: #C9DCF2; }
QMenu { background: #FFFFFF; border: 1px solid #B9C3CE; padding: 3px 0px; }
QMenu::item { padding: 3px 22px 3px 6px; border: 1px solid transparent; }
QMenu::item:selected { background: #DCE8F6; border-color: #B5CDEA; color: #101820; }
QMenu::item:disabled { color: #9AA3AD; }
QMenu::icon { padding-left: 6px; }
QMenu::icon:checked { background: #C9DCF2; border: 1px solid #8DB2DE; border-radius: 2px; }
QMenu::separator { height: 1px; background: #E1E5EA; margin: 3px 6px; }
QToolBar { background: #F4F5F7; border: none; border-bottom: 1px solid #D3D8DE; spacing: 1px; padding: 1px 3px; }
QToolBar#QuickConvertBar { background: #ECEFF3; }
QToolBar::separator { width: 1px; background: #C9D0D8; margin: 4px 4px; }
QToolBar QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 1px 3px; background: transparent;
    color: #1F2D3D; }
QToolBar QToolButton:hover { background: #DCE8F6; border-color: #A9C6E8; }
QToolBar QToolButton:pressed, QToolBar QToolButton:checked { background: #C9DCF2; border-color: #8DB2DE; }
QToolBar QToolButton:disabled { color: #9AA3AD; }
QToolBar QToolButton::menu-indicator { subcontrol-position: right center; subcontrol-origin: padding; left: -1px; }
QToolBar QToolButton[popupMode="2"] { padding-right: 14px; }
QLabel#QuickConvertLabel { color: #3A4654; font-weight: bold; }
QTabBar#TabSet::tab { background: #DDE1E6; color: #3A4654; border: 1px solid #C3CAD2; border-bottom: none;
    border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 2px 12px 2px 8px; margin-right: 2px;
    margin-top: 2px; }
QTabBar#TabSet::tab:selected { background: #2D7DD2; color: #FFFFFF; border-color: #2D7DD2; margin-top: 0px; }
QTabBar#TabSet::tab:hover:!selected { background: #E9EEF4; }
QTabBar#TabSet::tab:disabled { color: #9AA3AD; }
#TabSeparator { background: #2D7DD2; }
QTreeWidget#lvImageList { background: #FFFFFF; color: #000000; selection-background-color: #CFE2F8;
    selection-color: #000000; outline: 0; }
QTreeWidget#lvImageList::item { height: 20px; }
QTreeWidget#lvImageList::item:selected { background: #CFE2F8; color: #000000; }
QProgressBar#ProgressBar { border: 1px solid #AEB8C3; border-radius: 3px; background: #FFFFFF; color: #1F2D3D;
    text-align: center; }
QProgressBar#ProgressBar::chunk { background: #2D7DD2; border-radius: 2px; }
QTreeWidget#lvOptions { background: #F4F5F7; color: #1F2D3D; border: 1px solid #C3CAD2; outline: 0; }
QTreeWidget#lvOptions::item { height: 22px; }
QTreeWidget#lvOptions::item:selected { background: #2D7DD2; color: #FFFFFF; }
QWidget#OptionsRight { background: #FFFFFF; border: 1px solid #C3CAD2; border-left: none; }
QStackedWidget#PageControl2 > QWidget { background: #FFFFFF; }
QWidget#OptionsButtonBar { background: #F4F5F7; border-top: 1px solid #D3D8DE; }
QLabel#PageHeading { color: #184D8B; font-weight: bold; font-size: 9pt; }
QLabel#SubHeading { color: #3A4654; font-weight: bold; }
QFrame#HeadingLine { background: #C0C0C0; border: none; }
QLabel#SliderEnd { color: #5A6674; }
QFrame#SaveDirectoryPanel { background: #FFFFFF; border: 1px solid #AEB8C3; border-radius: 6px; }
QFrame#SaveDirectoryPanel QLineEdit { background: transparent; }
QFrame#SaveDirectoryPanel QLineEdit:disabled { color: #8A949E; }
QToolTip { background: #FFFFE6; color: #1F2D3D; border: 1px solid #B9C3CE; padding: 2px; }
)";

} // namespace

TRastivaApplication::TRastivaApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(ApplicationTitle);
    // Rendered once at 64 x 64 and set as the application's icon, used by windows that set none of
    // their own.
    setWindowIcon(QIcon(RenderSvg(":/rastiva.svg", {64, 64})));
}

bool TRastivaApplication::notify(QObject* receiver, QEvent* event)
{
    // A command lets its exception reach this point, where the user sees
    // its message and the program goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Only std::exception is caught, and its message is shown over whichever window is active
        // at that moment; any other exception type passes through.
        ShowError(DesktopUserServices(), activeWindow(), QString::fromUtf8(error.what()));
    }
    // Reached only after a caught exception: the event is reported as not handled.
    return false;
}

void ApplyRastivaLook(QApplication& application)
{
    // When the Fusion style cannot be created, the current style stays and only the font and style
    // sheet apply.
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        application.setStyle(fusion);
    // Set as the base font, used by widgets whose style sheet rules give none.
    application.setFont(QFont(FormFontFamily, FormFontPoints));
    application.setStyleSheet(StyleSheet);
}
