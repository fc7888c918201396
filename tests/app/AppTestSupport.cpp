/*
 * Test doubles for the main form. TScriptedDesktop turns each user-facing service into a lambda
 * that records the call and returns an answer the test set in advance. TTestForm builds a
 * TMainForm from those services, with a preview form and an ini and help file inside its own
 * folder. Tests fill the Next fields and Answers, trigger actions, then read the recorded lists.
 * Modal windows are never run: the "Form3" summary is read into Summaries, and every other window
 * goes to OnOtherModal.
 */
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "IniFile.h"

TUserServices TScriptedDesktop::Services()
{
    TUserServices services;
    // Every service captures this, so the TScriptedDesktop must outlive the TUserServices returned
    // here.
    services.OpenPictureFiles = [this](QWidget*, const QStringList& filters) {
        ++DialogRuns;
        LastFilters = filters;
        return NextFiles;
    };
    services.MessageBox = [this](QWidget*, QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
        Messages.append({icon, text, buttons, defaultButton});
        // Answers are used front first; once the queue is empty, every box answers Cancel.
        return Answers.isEmpty() ? QMessageBox::Cancel : Answers.takeFirst();
    };
    services.OpenUrl = [this](const QUrl& url) {
        OpenedUrls.append(url);
        return DesktopOpensUrls;
    };
    services.SelectFolder = [this](QWidget*, const QString& title) {
        FolderDialogTitles.append(title);
        return NextFolder;
    };
    services.PickColor = [this](QWidget*, const QColor&) {
        ++ColorDialogRuns;
        return NextColor;
    };
    services.OpenListFile = [this](QWidget*, const QString& filter) {
        ListDialogs.append("open: " + filter);
        return NextListFile;
    };
    services.SaveListFile = [this](QWidget*, const QString& filter) {
        ListDialogs.append("save: " + filter);
        return NextListFile;
    };
    // No window really runs modally, so this returns at once. A window named "Form3" is read as
    // the summary: its labels, its path field with tooltip, and its failed-file list.
    services.ShowModal = [this](QDialog& window) {
        if (window.objectName() != "Form3") {
            ++OtherModalRuns;
            if (OnOtherModal)
                OnOtherModal(window);
            return;
        }
        auto text = [&window](const char* name) { return window.findChild<QLabel*>(name)->text(); };
        const QLineEdit* path = window.findChild<QLineEdit*>("etPath");
        Summaries.append({text("lbTaskCount"), text("lbSucceeded"), text("lbFailed"), path->text(), path->toolTip(),
                          text("lbSkipped"), FailedFilesListed(window)});
    };
    return services;
}

QStringList TScriptedDesktop::FailedFilesListed(QDialog& summary)
{
    auto* button = summary.findChild<QPushButton*>("btShowFailed");
    // An absent or disabled button means no failed files are listed, which gives an empty list.
    if (button == nullptr || !button->isEnabled())
        return {};
    // The list opens modally from the summary: read it as it shows.
    QStringList rows;
    // The test's hook is set aside so that the list dialog opened by the click is read into rows.
    // It is restored straight after the click.
    auto previous = std::move(OnOtherModal);
    OnOtherModal = [&rows](QDialog& list) {
        const QTreeWidget* view = list.findChild<QTreeWidget*>("lvFailedFiles");
        for (int i = 0; view != nullptr && i < view->topLevelItemCount(); ++i)
            rows << view->topLevelItem(i)->text(0) + "\t" + view->topLevelItem(i)->text(1);
    };
    button->click();
    OnOtherModal = std::move(previous);
    // The list dialog passed through ShowModal and was counted. Taking it off keeps OtherModalRuns
    // to the windows the test triggered itself.
    --OtherModalRuns;
    return rows;
}

TTestForm::TTestForm(bool withHelpFile, std::optional<int> storedCount)
{
    // When withHelpFile is false, no help.html exists, and the form finds no guide.
    if (withHelpFile) {
        QFile help(HelpFileName());
        help.open(QIODevice::WriteOnly);
        help.write("<html><body>help</body></html>");
    }
    if (storedCount) {
        // The count is written before the form is constructed, so it is already in options.ini
        // when the form starts.
        TIniFile ini(IniFileName().toStdString());
        ini.WriteInteger("Settings", "Count", *storedCount);
    }
    TMainForm::TEnvironment environment{IniFileName().toStdString(), HelpFileName(), FDesktop.Services()};
    // The preview form is attached to the main form. Both are owned by TTestForm and live as long
    // as it does.
    FPreview = std::make_unique<TPreviewForm>();
    FForm = std::make_unique<TMainForm>(environment);
    FForm->SetPreviewForm(FPreview.get());
}

QString TTestForm::IniFileName() const
{
    return QDir(FFolder.path()).filePath("options.ini");
}

QString TTestForm::HelpFileName() const
{
    return QDir(FFolder.path()).filePath("help.html");
}

void TTestForm::AddFiles(int tag, const QStringList& files)
{
    FDesktop.NextFiles = files;
    FForm->AddFilesAs(tag);
}

std::optional<int> TTestForm::StoredCount() const
{
    // nullopt covers both a missing ini file and a missing Settings/Count key; -1 is only the read
    // default.
    if (!QFile::exists(IniFileName()))
        return std::nullopt;
    TIniFile ini(IniFileName().toStdString());
    if (!ini.ValueExists("Settings", "Count"))
        return std::nullopt;
    return ini.ReadInteger("Settings", "Count", -1);
}

QStringList RowTexts(const QTreeWidgetItem* row)
{
    return {row->text(0), row->text(1)};
}

bool SamePicture(const QIcon& a, const QIcon& b)
{
    // A null first icon never matches, even another null icon. Otherwise the icons match only when
    // their 16x16 renderings are equal pixel for pixel.
    return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}
