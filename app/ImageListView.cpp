#include "ImageListView.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "ImageListPictures.h"

namespace {

constexpr int StateRole = Qt::UserRole;
constexpr int FormatRole = Qt::UserRole + 1;
constexpr int FileNameWidth = 580;
constexpr int SaveAsWidth = 62;

} // namespace

TImageListView::TImageListView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({"FileName", "SaveAs"});
    setHeaderHidden(true);
    // The SaveAs column takes what the file names leave, so that "WBMP"
    // fits beside its picture in this font.
    header()->setStretchLastSection(true);
    setColumnWidth(0, FileNameWidth);
    setColumnWidth(1, SaveAsWidth);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(TImageListPictures::PictureSize, TImageListPictures::PictureSize));
    setTextElideMode(Qt::ElideMiddle);

    // The selection stays visible when the list loses the focus.
    QPalette colours = palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
}

QTreeWidgetItem* TImageListView::AddRow(const QString& caption, int state)
{
    auto* row = new QTreeWidgetItem(this);
    row->setText(0, caption);
    row->setToolTip(0, caption);
    SetRowState(row, state);
    return row;
}

QTreeWidgetItem* TImageListView::AddRow(const QString& caption, int state, int formatCode, const QString& saveAsText)
{
    QTreeWidgetItem* row = AddRow(caption, state);
    SetRowFormat(row, formatCode, saveAsText);
    return row;
}

int TImageListView::RowState(const QTreeWidgetItem* row)
{
    return row->data(0, StateRole).toInt();
}

void TImageListView::SetRowState(QTreeWidgetItem* row, int state)
{
    row->setData(0, StateRole, state);
    row->setIcon(0, TImageListPictures::Instance().StatePicture(state));
}

std::optional<int> TImageListView::RowFormat(const QTreeWidgetItem* row)
{
    const QVariant format = row->data(1, FormatRole);
    if (!format.isValid())
        return std::nullopt;
    return format.toInt();
}

void TImageListView::SetRowFormat(QTreeWidgetItem* row, int formatCode, const QString& saveAsText)
{
    row->setData(1, FormatRole, formatCode);
    row->setText(1, saveAsText);
    row->setIcon(1, TImageListPictures::Instance().Picture(formatCode));
}

void TImageListView::mousePressEvent(QMouseEvent* event)
{
    // During a run the selection stays as it is, but a left click is still
    // reported, so that the preview can show the row under it.
    if (!FEditable) {
        if (event->button() == Qt::LeftButton)
            emit MouseDown(event->button(), event->position().toPoint());
        return;
    }
    // A right click adds its row to the selection instead of replacing the
    // selection, so the list's own handling is skipped for it.
    if (event->button() != Qt::RightButton)
        QTreeWidget::mousePressEvent(event);
    emit MouseDown(event->button(), event->position().toPoint());
}

void TImageListView::mouseMoveEvent(QMouseEvent* event)
{
    if (FEditable)
        QTreeWidget::mouseMoveEvent(event);
}

void TImageListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (FEditable)
        QTreeWidget::mouseReleaseEvent(event);
}

void TImageListView::keyPressEvent(QKeyEvent* event)
{
    if (FEditable)
        QTreeWidget::keyPressEvent(event);
}

void TImageListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!FEditable)
        return;
    QTreeWidget::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}
