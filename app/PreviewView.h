#pragma once
// The preview's scrolling image view: the image drawn at a whole-number
// scale on a grey background, nearest-neighbour or smoothed, scrolled by the
// wheel (Ctrl for sideways) and panned by dragging with the left button.

#include <QAbstractScrollArea>
#include <QImage>

class TPreviewView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr float MinScale = 1;
    static constexpr float MaxScale = 6;
    // Pixels scrolled per scroll unit; a wheel step scrolls five units.
    static constexpr int ScrollUnit = 8;
    static constexpr int WheelUnits = 5;

    explicit TPreviewView(QWidget* parent = nullptr);

    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image);
    // Empties the view (a 0 x 0 image).
    void Clear() { SetImage(QImage()); }

    float Scale() const { return FScale; }
    void SetScale(float scale);
    bool Smooth() const { return FSmooth; }
    void SetSmooth(bool smooth);

    // Mirror the image in place; an empty view stays empty.
    void FlipHorizontal();
    void FlipVertical();

    bool Dragging() const { return FDragging; }
    // Shows the busy cursor over the view while an image is being loaded.
    void SetBusy(bool busy);
    // The scroll position, for tests.
    QPoint ScrollPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void UpdateScrollBars();
    void ScrollBy(int dx, int dy);
    void ShowHandCursor();
    QSize ScaledSize() const;

    QImage FImage;
    float FScale = 1;
    bool FSmooth = false;
    bool FDragging = false;
    bool FBusy = false;
    QPoint FDragOrigin;
};
