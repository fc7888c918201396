// The preview commands: the desktop's own viewer ("Shell") and the program's
// preview window ("Local"), shown beside this window.

#include <QAction>
#include <QFileInfo>

#include "ImageListView.h"
#include "MainForm.h"
#include "PreviewForm.h"

namespace {

// Where the preview sits relative to the main window's top-left corner.
const QPoint PreviewOffset(450, 80);

} // namespace

void TMainForm::SetPreviewForm(TPreviewForm* previewForm)
{
    FPreviewForm = previewForm;
    if (FPreviewForm != nullptr)
        connect(FPreviewForm, &TPreviewForm::CloseRequested, this, [this] {
            HidePreview();
            MirrorPreviewChecks();
        });
}

bool TMainForm::PreviewShowing() const
{
    return FPreviewForm != nullptr && FPreviewForm->isVisible();
}

void TMainForm::MovePreviewAlong(const QRect& windowRect)
{
    if (PreviewShowing())
        FPreviewForm->move(windowRect.topLeft() + PreviewOffset);
}

QTreeWidgetItem* TMainForm::FirstSelectedRow() const
{
    for (int i = 0; i < FImageList->RowCount(); ++i)
        if (FImageList->Row(i)->isSelected())
            return FImageList->Row(i);
    return nullptr;
}

void TMainForm::PreviewLoad(const QString& fileName)
{
    if (FPreviewForm == nullptr)
        return;
    if (fileName.isEmpty())
        FPreviewForm->ClearView();
    else
        FPreviewForm->Load(fileName, FSettings.Options.MaxPixels, FSettings.Options.AutoOrient);
}

void TMainForm::ShowPreview()
{
    FPreviewForm->move(pos() + PreviewOffset);
    FPreviewForm->show();
    FPreviewForm->raise();
}

void TMainForm::HidePreview()
{
    if (FPreviewForm != nullptr)
        FPreviewForm->HideAndClear();
}

// Shows the preview with the first selected row's picture, or hides it.
// With an empty list a hidden preview stays hidden.
void TMainForm::TogglePreview()
{
    if (FPreviewForm == nullptr || (FImageList->RowCount() == 0 && !PreviewShowing())) {
        MirrorPreviewChecks();
        return;
    }
    if (PreviewShowing()) {
        HidePreview();
    } else {
        ShowPreview();
        QTreeWidgetItem* row = FirstSelectedRow();
        PreviewLoad(row != nullptr ? row->text(0) : QString());
    }
    MirrorPreviewChecks();
}

void TMainForm::tbPreviewClick()
{
    TogglePreview();
}

void TMainForm::muPreviewLocalClick()
{
    TogglePreview();
}

// The popup's item shows an empty preview (a left click on a row fills it)
// or hides it, also with an empty list.
void TMainForm::pmPreviewClick()
{
    if (FPreviewForm != nullptr) {
        if (FpmPreview->isChecked() && !PreviewShowing())
            ShowPreview();
        else if (!FpmPreview->isChecked())
            HidePreview();
    }
    MirrorPreviewChecks();
}

// Hands the first selected row's file to the desktop's viewer. A row from a
// list file can name anything, and opening a program, a script or a launcher
// would run it, so only an existing regular file with a picture extension
// goes.
void TMainForm::muPreviewShellClick()
{
    const QTreeWidgetItem* row = FirstSelectedRow();
    if (row == nullptr)
        return;
    const QString fileName = row->text(0);
    const QFileInfo file(fileName);
    // A link counts by what it points at.
    const QString target = file.canonicalFilePath();
    if (!file.isFile() || target.isEmpty() || !HasPictureExtension(fileName) || !HasPictureExtension(target))
        return;
    OpenOnDesktop(FEnvironment.Services, this, QUrl::fromLocalFile(target));
}
