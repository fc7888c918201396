// Image list files: the File menu's and toolbar's "Save" and "Load".

#include <exception>

#include "FormatTable.h"
#include "ImageListFile.h"
#include "ImageListView.h"
#include "MainForm.h"

namespace {

const QString ListFileFilter = QStringLiteral("Image List Data File (*.ild)");
const char* const CannotOpenMessage = "Can not open the list file !";
constexpr qsizetype MaxNameBytes = 255;

// The chosen name with ".ild" appended unless its name part already ends in
// exactly ".ild".
QString WithListExtension(const QString& fileName)
{
    const QString namePart = fileName.mid(fileName.lastIndexOf('/') + 1);
    const int dot = namePart.lastIndexOf('.');
    if (dot >= 0 && namePart.mid(dot) == ".ild")
        return fileName;
    return fileName + ".ild";
}

} // namespace

void TMainForm::muSaveClick()
{
    if (FImageList->RowCount() == 0)
        return;
    const QString chosen = FEnvironment.Services.SaveListFile(this, ListFileFilter);
    if (chosen.isEmpty())
        return;
    SaveImageList(WithListExtension(chosen));
}

void TMainForm::muLoadClick()
{
    const QString chosen = FEnvironment.Services.OpenListFile(this, ListFileFilter);
    if (chosen.isEmpty())
        return;
    LoadImageList(chosen);
}

// Names are stored as UTF-8. A name too long for its record is refused
// rather than cut: a cut name would name another file, or none. The file is
// written through a temporary one, so a failed save leaves the old list.
void TMainForm::SaveImageList(const QString& fileName)
{
    std::vector<TImageListRecord> records;
    records.reserve(static_cast<size_t>(FImageList->RowCount()));
    for (int i = 0; i < FImageList->RowCount(); ++i) {
        const QTreeWidgetItem* row = FImageList->Row(i);
        const QByteArray name = row->text(0).toUtf8();
        if (name.size() > MaxNameBytes) {
            ShowError(FEnvironment.Services, this,
                      QString("The list was not saved: the file name of row %1 is longer than 255 bytes:\n%2")
                          .arg(i + 1)
                          .arg(row->text(0)));
            return;
        }
        const std::optional<int> format = TImageListView::RowFormat(row);
        records.push_back({TImageListView::RowState(row) & 0xFF, name.toStdString(),
                           format ? (*format & 0xFF) : kNoFormatByte});
    }
    try {
        WriteImageListFile(fileName.toStdString(), records);
    } catch (const std::exception& error) {
        ShowError(FEnvironment.Services, this, QString::fromLocal8Bit(error.what()));
    }
}

// Appends the file's rows to the list: the state byte as it is (a state
// without a picture shows the neutral one), the format when the byte names
// one.
void TMainForm::LoadImageList(const QString& fileName)
{
    std::vector<TImageListRecord> records;
    try {
        records = ReadImageListFile(fileName.toStdString());
    } catch (const std::exception&) {
        ShowError(FEnvironment.Services, this, CannotOpenMessage);
        return;
    }
    for (const TImageListRecord& record : records) {
        QTreeWidgetItem* row = FImageList->AddRow(QString::fromStdString(record.FileName), record.State);
        if (const std::optional<std::string> saveAs = SaveAsTextForListByte(record.FormatByte))
            TImageListView::SetRowFormat(row, record.FormatByte, QString::fromStdString(*saveAs));
    }
    UpdateStatusText();
}
