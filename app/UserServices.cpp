#include "UserServices.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

namespace {

struct TFilterEntry {
    const char* Description;
    const char* Patterns;
};

// The fixed filter list of the open-picture dialog.
constexpr TFilterEntry PictureFilters[] = {
    {"All Files (*.*)", "*.*"},
    {"Windows Bitmaps (*.bmp)", "*.bmp"},
    {"Paintshop Pro Grayscale Bitmaps (*.msk)", "*.msk"},
    {"Device Independant Windows Bitmaps (*.dib)", "*.dib"},
    {"Run Length Encoded Windows Bitmaps (*.rle)", "*.rle"},
    {"Windows Metafiles (*.wmf;*.emf)", "*.wmf;*.emf"},
    {"Windows Icon Files (*.ico;*.icon)", "*.ico;*.icon"},
    {"Animated Icon Files (*.ani)", "*.ani"},
    {"Joint Photographic Experts Group Images (*.jpg;*.jpeg;*.jpe;*.jfif)", "*.jpg;*.jpeg;*.jpe;*.jfif"},
    {"CompuServe GIF Images (*.gif)", "*.gif"},
    {"Portable Network Graphic Images (*.png)", "*.png"},
    {"PC/Macintosh TIF Images (*.tif;*.tiff)", "*.tif;*.tiff"},
    {"GFI Fax Images (*.fax)", "*.fax"},
    {"Encapsulated Postscript Images (*.eps)", "*.eps"},
    {"Truevision Images (*.tga;*.icb;*.vda;*.vst;*.win)", "*.tga;*.icb;*.vda;*.vst;*.win"},
    {"ZSoft Paintbrush Images (*.pcx;*.pcc)", "*.pcx;*.pcc"},
    {"Word 5.x Screen Capture Images (*.scr)", "*.scr"},
    {"Alias/Wavefront Images (*.rpf;*.rla)", "*.rpf;*.rla"},
    {"SGI BW/True Color Images (*.bw;*.sgi;*.rgb;*.rgba)", "*.bw;*.sgi;*.rgb;*.rgba"},
    {"Photoshop Images (*.psd;*.pdd)", "*.psd;*.pdd"},
    {"Netpbm Super Format (*.pnm)", "*.pnm"},
    {"Portable Bitmap Images (*.pbm)", "*.pbm"},
    {"Portable Gray Map Images (*.pgm)", "*.pgm"},
    {"Portable Pixel Map Images (*.ppm)", "*.ppm"},
    {"Autodesk Images (*.cel;*.pic)", "*.cel;*.pic"},
    {"Kodak Photo-CD Images (*.pcd)", "*.pcd"},
    {"Dr. Halo Images (*.cut)", "*.cut"},
    {"Paintshop Pro Images (*.psp)", "*.psp"},
    {"Paintshop Pro Frames (*.pfr)", "*.pfr"},
    {"Paintshop Pro Tubes (*.tub)", "*.tub"},
    {"Arts and Letters Thumbnail Images (*.ged)", "*.ged"},
    {"JPEG-2000 Images (*.jp2;*.jpc)", "*.jp2;*.jpc"},
    {"Sun Raster Files (*.ras)", "*.ras"},
    {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
};

QStringList RunOpenPictureDialog(QWidget* parent, const QStringList& filters)
{
    // Qt's own dialog, not the desktop's: it matches patterns regardless of
    // letter case and shows each description exactly as written.
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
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
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString RunListFileDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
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
    services.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.SelectFolder = RunFolderDialog;
    services.PickColor = RunColorDialog;
    services.OpenListFile = [](QWidget* parent, const QString& filter) {
        return RunListFileDialog(parent, filter, QFileDialog::AcceptOpen);
    };
    services.SaveListFile = [](QWidget* parent, const QString& filter) {
        return RunListFileDialog(parent, filter, QFileDialog::AcceptSave);
    };
    services.ShowModal = [](QDialog& window) { window.exec(); };
    return services;
}

QMessageBox::StandardButton AskQuestion(const TUserServices& services, QWidget* parent, const QString& text)
{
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
    const QString target = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    ShowNotice(services, parent,
               QString("The desktop has no program to open \"%1\". Please open it by hand.").arg(target));
    return false;
}

QStringList OpenPictureFilters()
{
    QStringList filters;
    for (const TFilterEntry& entry : PictureFilters) {
        // Qt reads the patterns from the last parenthesised group, separated
        // by blanks. "*.*" would hide files without an extension here, which
        // Windows never did, so "All Files" lists everything.
        QString patterns = QString::fromLatin1(entry.Patterns).replace(';', ' ');
        if (patterns == "*.*")
            patterns = "*";
        filters << QString("%1 (%2)").arg(QString::fromLatin1(entry.Description), patterns);
    }
    return filters;
}

bool HasPictureExtension(const QString& fileName)
{
    const int dot = fileName.lastIndexOf('.');
    if (dot < 0 || dot < fileName.lastIndexOf('/'))
        return false;
    const QString pattern = "*" + fileName.mid(dot).toLower();
    for (const TFilterEntry& entry : PictureFilters) {
        const QStringList patterns = QString::fromLatin1(entry.Patterns).split(';');
        if (patterns.contains(pattern) && pattern != "*.*")
            return true;
    }
    return false;
}
