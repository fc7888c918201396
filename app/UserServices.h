#pragma once
// What the windows ask of the desktop: the file dialog, message boxes and
// opening a document or web address. Kept behind replaceable functions so
// that a test can answer in place of the user.

#include <QColor>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QDialog;

struct TUserServices {
    // Runs the open-picture dialog (several files); an empty list when cancelled.
    std::function<QStringList(QWidget* parent, const QStringList& filters)> OpenPictureFiles;
    // Shows a message box captioned with the application title; returns the
    // button pressed. defaultButton is what Enter presses (NoButton: the
    // box's own choice).
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)>
        MessageBox;
    // Hands a document, web address or mail link to the desktop; false when
    // the desktop has nothing to open it with.
    std::function<bool(const QUrl& url)> OpenUrl;
    // Runs the folder dialog with its title; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> SelectFolder;
    // Runs the colour dialog from initial; nullopt when cancelled.
    std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> PickColor;
    // Runs the open dialog for one image list file; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& filter)> OpenListFile;
    // Runs the save dialog for an image list file (it asks nothing about an
    // existing file); an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& filter)> SaveListFile;
    // Shows a window modally and returns when it has closed.
    std::function<void(QDialog& window)> ShowModal;
};

TUserServices DesktopUserServices();

// The application title, the caption of every message box.
inline const QString ApplicationTitle = QStringLiteral("Rastiva");

// A question with the question icon and the buttons Yes, No and Cancel.
QMessageBox::StandardButton AskQuestion(const TUserServices& services, QWidget* parent, const QString& text);
// A notice with the information icon.
void ShowNotice(const TUserServices& services, QWidget* parent, const QString& text);
// An error (an exception's message) with the error icon.
void ShowError(const TUserServices& services, QWidget* parent, const QString& text);
// A question whose Yes destroys something: Yes and No, with No as the default,
// so that Enter never does the damage.
bool ConfirmDestructive(const TUserServices& services, QWidget* parent, const QString& text);
// Hands a link or a local file to the desktop. When the desktop cannot open
// it (no browser, no viewer), a notice names the file or address so that the
// user can open it by hand; false then.
bool OpenOnDesktop(const TUserServices& services, QWidget* parent, const QUrl& url);

// The filter entries of the open-picture dialog, in Qt's form: each shows its
// description and matches its patterns (case-insensitively in Qt's dialog).
QStringList OpenPictureFilters();
// Whether fileName's lower-cased extension is one the open-picture dialog's
// filters name (not counting "All Files").
bool HasPictureExtension(const QString& fileName);
