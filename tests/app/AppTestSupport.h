#pragma once
// A main window made for a test: its settings file and help document in a
// temporary folder, and the desktop replaced by a script that answers the
// file dialog and the message boxes and records what the window asked for.

#include <QList>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <memory>
#include <functional>
#include <optional>

#include "MainForm.h"
#include "PreviewForm.h"

struct TShownMessage {
    QMessageBox::Icon Icon;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton DefaultButton; // NoButton: the box's own choice
};

// What a summary window showed when it opened.
struct TShownSummary {
    QString TaskCount;
    QString Succeeded;
    QString Failed;
    QString Path;
    QString PathHint;
    QString Skipped;
    // The rows "Show failed files" listed (file, tab, reason), when it was enabled.
    QStringList FailedFiles;
};

class TScriptedDesktop {
public:
    QStringList NextFiles;                      // what the next file dialog returns
    QList<QMessageBox::StandardButton> Answers; // answers to the next message boxes, in order
    QList<TShownMessage> Messages;              // every message box shown
    QList<QUrl> OpenedUrls;                     // every address handed to the desktop
    bool DesktopOpensUrls = true;               // false: a desktop without a browser or viewer
    int DialogRuns = 0;
    QStringList LastFilters;
    QString NextFolder;              // what the next folder dialog returns ("" = cancelled)
    QStringList FolderDialogTitles;  // the title of every folder dialog run
    std::optional<QColor> NextColor; // what the next colour dialog returns
    int ColorDialogRuns = 0;
    QList<TShownSummary> Summaries; // every summary window shown
    QString NextListFile;           // what the next list-file dialog returns ("" = cancelled)
    QStringList ListDialogs;        // "open: filter" or "save: filter" for every list-file dialog run
    // Runs on every other modal window (the About window) while it "shows".
    std::function<void(QDialog&)> OnOtherModal;
    int OtherModalRuns = 0;

    TUserServices Services();

private:
    QStringList FailedFilesListed(QDialog& summary);
};

class TTestForm {
public:
    // The settings file is created by the window when it is missing; with
    // storedCount it exists beforehand and holds that "Count".
    explicit TTestForm(bool withHelpFile = true, std::optional<int> storedCount = std::nullopt);

    TMainForm& Form() { return *FForm; }
    // The hidden preview window the main window shows and loads.
    TPreviewForm& Preview() { return *FPreview; }
    TScriptedDesktop& Desktop() { return FDesktop; }
    QString IniFileName() const;
    QString HelpFileName() const;
    // Adds files through the "Convert to" item of a Tag.
    void AddFiles(int tag, const QStringList& files);
    // The "Count" of the settings file, or nullopt when the file or key is missing.
    std::optional<int> StoredCount() const;

private:
    QTemporaryDir FFolder;
    TScriptedDesktop FDesktop;
    std::unique_ptr<TPreviewForm> FPreview;
    std::unique_ptr<TMainForm> FForm;
};

// The captions of a row's columns, its state and format, for comparisons.
QStringList RowTexts(const QTreeWidgetItem* row);
// Whether two icons show the same picture at the list's size.
bool SamePicture(const QIcon& a, const QIcon& b);

// Skips a test whose independent tool is missing, or fails it where the
// tools are meant to be there (RASTIVA_REQUIRE_PREREQUISITES set, as in CI).
#define RASTIVA_QSKIP_MISSING(text)                                                                             \
    do {                                                                                                        \
        const QByteArray required = qgetenv("RASTIVA_REQUIRE_PREREQUISITES");                                  \
        if (!required.isEmpty() && required != "0")                                                             \
            QFAIL(text);                                                                                        \
        QSKIP(text);                                                                                            \
    } while (false)
