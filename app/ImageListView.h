#pragma once
// The image list control: one row per source file, the row's caption and
// state picture in the first column, its SaveAs text and format picture in
// the second. The state and the format are kept as numbers beside the
// pictures, because the batch run and the list file read them back.

#include <QTreeWidget>
#include <optional>

class TImageListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TImageListView(QWidget* parent = nullptr);

    int RowCount() const { return topLevelItemCount(); }
    QTreeWidgetItem* Row(int index) const { return topLevelItem(index); }

    // Appends a row without format (a list file's row can lack one).
    QTreeWidgetItem* AddRow(const QString& caption, int state);
    // Appends a row with its format.
    QTreeWidgetItem* AddRow(const QString& caption, int state, int formatCode, const QString& saveAsText);

    static int RowState(const QTreeWidgetItem* row);
    static void SetRowState(QTreeWidgetItem* row, int state);
    static std::optional<int> RowFormat(const QTreeWidgetItem* row);
    static void SetRowFormat(QTreeWidgetItem* row, int formatCode, const QString& saveAsText);

    // While not editable (during a run) the list takes no clicks or keys,
    // so neither the selection nor the rows change; it still scrolls, and
    // still reports left button presses (for the preview).
    bool Editable() const { return FEditable; }
    void SetEditable(bool editable) { FEditable = editable; }

    // The row under a point of the viewport, nullptr over empty space.
    QTreeWidgetItem* RowAt(const QPoint& point) const { return itemAt(point); }

signals:
    // Every button press, after the list's own handling of the left button.
    void MouseDown(Qt::MouseButton button, const QPoint& viewportPos);
    void DoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FEditable = true;
};
