// The image list's commands and its mouse handling.

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

#include "FormatTable.h"
#include "ImageListView.h"
#include "MainForm.h"

// sender is a format action from the menu, toolbar or quick bar; its Tag (100 or 200 plus the
// table offset) picks the format.
void TMainForm::tbBMPClick(QObject* sender)
{
    AddFilesAs(sender->property("Tag").toInt());
}

// An unknown tag or a cancelled or empty file choice adds nothing. Otherwise every chosen file
// gets a waiting row with the format's code and save-as text.
void TMainForm::AddFilesAs(int tag)
{
    const TFormatInfo* format = FormatForTag(tag);
    if (format == nullptr)
        return;
    const QStringList files = FEnvironment.Services.OpenPictureFiles(this, OpenPictureFilters());
    if (files.isEmpty())
        return;
    const QString saveAsText = QString::fromLatin1(format->SaveAsText);
    for (const QString& file : files)
        FImageList->AddRow(file, rsWaiting, format->Code, saveAsText);
    UpdateStatusText();
}

void TMainForm::muDeleteClick()
{
    // The worker reports by row index: no row goes while a run holds the list.
    if (!FImageList->Editable())
        return;
    qDeleteAll(FImageList->selectedItems());
    UpdateStatusText();
}

void TMainForm::ClearImageList()
{
    FImageList->clear();
}

void TMainForm::muClearClick()
{
    ClearImageList();
    UpdateStatusText();
}

void TMainForm::muNewClick()
{
    ClearImageList();
    UpdateStatusText();
}

void TMainForm::muSelectAllClick()
{
    FImageList->selectAll();
}

void TMainForm::muUnselectAllClick()
{
    FImageList->clearSelection();
}

// The empty list returns early, since index(-1, 0) would be invalid. Otherwise one range covers
// rows 0 to the last, and Toggle with Rows flips each row, so selected rows become unselected and
// the others selected.
void TMainForm::muInvertClick()
{
    if (FImageList->RowCount() == 0)
        return;
    QAbstractItemModel* rows = FImageList->model();
    const QItemSelection all(rows->index(0, 0), rows->index(FImageList->RowCount() - 1, 0));
    FImageList->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// Clicks off the rows do nothing. A right click adds its row to the selection and pops the menu at
// the click point in screen coordinates.
void TMainForm::lvImageListMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    QTreeWidgetItem* row = FImageList->RowAt(pos);
    if (row == nullptr)
        return;
    if (button == Qt::RightButton) {
        row->setSelected(true);
        FpmPreview->setChecked(FtbPreview->isChecked());
        FPopup->popup(FImageList->viewport()->mapToGlobal(pos));
    } else if (button == Qt::LeftButton && PreviewShowing()) {
        // During a run the selection stays; the preview still follows.
        if (FImageList->Editable())
            row->setSelected(true);
        PreviewLoad(row->text(0));
    }
}

// A double click only opens the preview, never closes it.
void TMainForm::lvImageListDblClick()
{
    if (!PreviewShowing())
        tbPreviewClick();
}
