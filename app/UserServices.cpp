/*
 * Builds the desktop implementations of the user-facing services, plus helpers built on top of
 * them. DesktopUserServices fills each function of TUserServices with a Qt dialog, message box or
 * desktop call. AskQuestion, ShowNotice, ShowError, ConfirmDestructive and OpenOnDesktop act only
 * through the TUserServices they are given, so a replaced set answers for them. OpenPictureFilters
 * crosses a fixed table with what the image readers report as readable, and HasPictureExtension
 * asks the same readers about a single file name.
 */
#include "UserServices.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <algorithm>
#include <vector>

#include "FormatTable.h"

namespace {

// One dialog row: its description and the extensions, without dots, that it may offer.
struct TFilterEntry {
    const char* Description;
    std::vector<const char*> Extensions;
};

// The rows of the open-picture dialog, in the order users know. A row offers
// only the extensions that a reader or a loaded plug-in reads, and is left
// out when it offers none.
const std::vector<TFilterEntry>& PictureFilters()
{
    // Built once on first use and returned by reference on every later call.
    static const std::vector<TFilterEntry> entries = {
        {"Windows Bitmaps", {"bmp"}},
        {"Paintshop Pro Grayscale Bitmaps", {"msk"}},
        {"Device Independant Windows Bitmaps", {"dib"}},
        {"Run Length Encoded Windows Bitmaps", {"rle"}},
        {"Windows Metafiles", {"wmf", "emf"}},
        {"Windows Icon Files", {"ico", "icon"}},
        {"Animated Icon Files", {"ani"}},
        {"Joint Photographic Experts Group Images", {"jpg", "jpeg", "jpe", "jfif"}},
        {"CompuServe GIF Images", {"gif"}},
        {"Portable Network Graphic Images", {"png"}},
        {"PC/Macintosh TIF Images", {"tif", "tiff"}},
        {"GFI Fax Images", {"fax"}},
        {"Encapsulated Postscript Images", {"eps"}},
        {"Truevision Images", {"tga", "icb", "vda", "vst", "win"}},
        {"ZSoft Paintbrush Images", {"pcx", "pcc"}},
        {"Word 5.x Screen Capture Images", {"scr"}},
        {"Alias/Wavefront Images", {"rpf", "rla"}},
        {"SGI BW/True Color Images", {"bw", "sgi", "rgb", "rgba"}},
        {"Photoshop Images", {"psd", "pdd"}},
        {"Netpbm Super Format", {"pnm"}},
        {"Portable Bitmap Images", {"pbm"}},
        {"Portable Gray Map Images", {"pgm"}},
        {"Portable Pixel Map Images", {"ppm"}},
        {"Autodesk Images", {"cel", "pic"}},
        {"Kodak Photo-CD Images", {"pcd"}},
        {"Dr. Halo Images", {"cut"}},
        {"Paintshop Pro Images", {"psp"}},
        {"Paintshop Pro Frames", {"pfr"}},
        {"Paintshop Pro Tubes", {"tub"}},
        {"Arts and Letters Thumbnail Images", {"ged"}},
        {"JPEG-2000 Images", {"jp2", "jpc", "j2k", "j2c"}},
        {"Sun Raster Files", {"ras"}},
        {"Wireless Bitmap", {"wbmp"}},
    };
    return entries;
}

// "Windows Metafiles (*.wmf;*.emf) (*.wmf *.emf)": Qt reads the patterns
// from the last parenthesised group, separated by blanks, and hides it.
QString FilterText(const QString& description, const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << "*." + extension;
    // The first group is part of the visible description and uses semicolons; the second group,
    // separated by blanks, is what Qt matches.
    return QString("%1 (%2) (%3)").arg(description, patterns.join(';'), patterns.join(' '));
}

QStringList RunOpenPictureDialog(QWidget* parent, const QStringList& filters)
{
    // Qt's own dialog, not the desktop's: it matches patterns regardless of
    // letter case and shows each description exactly as written.
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Hides Qt's own pattern text after each description, so the first group written by FilterText
    // is the only pattern list shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Several files may be chosen, but only files that exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QMessageBox::StandardButton RunMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, ApplicationTitle, text, buttons, parent);
    // With NoButton, the box picks its own default.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // For standard buttons, exec returns the button's value, so the cast yields the button
    // pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString RunListFileDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Choosing an existing file in the save dialog returns it without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(mode);
    // Opening needs an existing file; saving accepts any name, new or existing.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Only the first selection is returned.
    return dialog.selectedFiles().constFirst();
}

QString RunFolderDialog(QWidget* parent, const QString& title)
{
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

std::optional<QColor> RunColorDialog(QWidget* parent, const QColor& initial)
{
    const QColor chosen = QColorDialog::getColor(initial, parent, ApplicationTitle);
    // getColor returns an invalid colour when the dialog is cancelled.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

} // namespace

TUserServices DesktopUserServices()
{
    TUserServices services;
    services.OpenPictureFiles = RunOpenPictureDialog;
    services.MessageBox = RunMessageBox;
    // Passes on QDesktopServices' own success flag unchanged.
    services.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.SelectFolder = RunFolderDialog;
    services.PickColor = RunColorDialog;
    services.OpenListFile = [](QWidget* parent, const QString& filter) {
        return RunListFileDialog(parent, filter, QFileDialog::AcceptOpen);
    };
    services.SaveListFile = [](QWidget* parent, const QString& filter) {
        return RunListFileDialog(parent, filter, QFileDialog::AcceptSave);
    };
    // The result code of exec is dropped.
    services.ShowModal = [](QDialog& window) { window.exec(); };
    return services;
}

QMessageBox::StandardButton AskQuestion(const TUserServices& services, QWidget* parent, const QString& text)
{
    // No default button is set, so Enter takes the box's own choice.
    return services.MessageBox(parent, QMessageBox::Question, text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
}

void ShowNotice(const TUserServices& services, QWidget* parent, const QString& text)
{
    services.MessageBox(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void ShowError(const TUserServices& services, QWidget* parent, const QString& text)
{
    services.MessageBox(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool ConfirmDestructive(const TUserServices& services, QWidget* parent, const QString& text)
{
    return services.MessageBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

bool OpenOnDesktop(const TUserServices& services, QWidget* parent, const QUrl& url)
{
    if (services.OpenUrl(url))
        return true;
    // A local file is named by its path in the platform's separators, such as C:\Pictures\a.png on
    // Windows; any other URL is named by its full text.
    const QString target = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    ShowNotice(services, parent,
               QString("The desktop has no program to open \"%1\". Please open it by hand.").arg(target));
    return false;
}

QStringList OpenPictureFilters()
{
    // "*.*" would hide files without an extension here, which Windows never
    // did, so "All Files" lists everything.
    QStringList filters{"All Files (*.*) (*)"};
    // Collects every extension named by any row, readable or not, so that "Other Images" gets only
    // extensions the table never names.
    std::vector<std::string> listed;
    for (const TFilterEntry& entry : PictureFilters()) {
        QStringList offered;
        for (const char* extension : entry.Extensions) {
            listed.push_back(extension);
            // An extension is offered only when the readers report it as readable; a row left with
            // none offered is dropped.
            if (IsReadableExtension(extension))
                offered << QString::fromLatin1(extension);
        }
        if (!offered.isEmpty())
            filters << FilterText(QString::fromLatin1(entry.Description), offered);
    }
    // What a plug-in brings that no row names.
    QStringList others;
    // The table's order decides the rows. Readable extensions outside the table follow in one last
    // row, in the order ReadableExtensions returns them.
    for (const std::string& extension : ReadableExtensions())
        if (std::find(listed.begin(), listed.end(), extension) == listed.end())
            others << QString::fromStdString(extension);
    if (!others.isEmpty())
        filters << FilterText("Other Images", others);
    return filters;
}

bool HasPictureExtension(const QString& fileName)
{
    const int dot = fileName.lastIndexOf('.');
    // The dot must be in the last path part: in "dir.v2/file" the dot comes before the slash, so
    // the name counts as having no extension.
    if (dot < 0 || dot < fileName.lastIndexOf('/'))
        return false;
    // The text from the last dot onwards, dot included, is passed; for example, ".PNG" for
    // "scan.PNG".
    return IsReadableExtension(fileName.mid(dot).toStdString());
}
