#pragma once
// The controls of the skin shared by the borderless windows: the painted
// title strip, the transparent label that drags the window, the small
// title-bar images with their normal, hover and pressed pictures, and the
// 3-pixel borders.

#include <QLabel>
#include <QPixmap>
#include <QWidget>

class QPainter;

// A 14 x 14 title-bar image that changes its picture under the pointer and
// while pressed, and reports a click released over it.
class TSkinImage : public QWidget {
    Q_OBJECT
public:
    // name is the picture's base name in the skin ("min", "max", "close").
    TSkinImage(const QString& name, const QString& hint, QWidget* parent);
    QSize sizeHint() const override { return {Side, Side}; }
    static constexpr int Side = 14;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap FNormal, FHover, FPressed;
    bool FHovered = false;
    bool FPressedDown = false;
};

// The drag handle over a title strip: a left-button drag moves the window,
// kept on the work area of the screen under the pointer.
class TTitleDragLabel : public QLabel {
    Q_OBJECT
public:
    explicit TTitleDragLabel(QWidget* parent);

    // Starts a drag for the left button; other buttons do nothing.
    void TitleMouseDown(Qt::MouseButton button, const QPoint& globalPos);
    bool Dragging() const { return FDragging; }

signals:
    // The window's new rectangle after each step of a drag.
    void WindowMoved(const QRect& windowRect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DragTo(const QPoint& globalPos);
    bool FDragging = false;
    QPoint FGrabOffset;
};

// The title strip: a left part with the program's icon and name, a tiled
// middle and a right part, with the drag label and the three images on it.
class TSkinTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int StripHeight = 29;

    // The strip spans the top of parent, width pixels wide.
    TSkinTitleBar(QWidget* parent, int width);

    TTitleDragLabel* Label1() const { return FLabel1; }
    TSkinImage* MinButton() const { return FMinButton; }
    TSkinImage* MaxButton() const { return FMaxButton; }
    TSkinImage* CloseButton() const { return FCloseButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceChildren();
    QPixmap FLeft, FMiddle, FRight;
    TTitleDragLabel* FLabel1;
    TSkinImage* FMinButton;
    TSkinImage* FMaxButton;
    TSkinImage* FCloseButton;
};

// The 3-pixel skin borders on the left, right and bottom of a window.
void PaintSkinBorders(QPainter& painter, const QSize& windowSize);
constexpr int SkinBorderWidth = 3;
