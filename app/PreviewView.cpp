/*
 * A scroll area that paints FImage itself at FScale. The scroll bars' ranges are the scaled
 * picture's size minus the viewport's, recomputed on every new image, scale or resize, and
 * paintEvent reads their values to place the picture. The wheel and left-button dragging both go
 * through ScrollBy, which moves the bars and repaints at once. The cursor is busy while SetBusy
 * says so, and otherwise an open or closed hand according to FDragging.
 */
#include "PreviewView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

const QColor ViewBackground(0x80, 0x80, 0x80);

} // namespace

TPreviewView::TPreviewView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("iv32Preview");
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(ScrollUnit);
    verticalScrollBar()->setSingleStep(ScrollUnit);
    // With tracking off, mouseMoveEvent arrives only while a button is held.
    viewport()->setMouseTracking(false);
    ShowHandCursor();
}

void TPreviewView::SetImage(const QImage& image)
{
    FImage = image;
    UpdateScrollBars();
    viewport()->update();
}

void TPreviewView::SetScale(float scale)
{
    // Example: 7 becomes 6 and 0.5 becomes 1.
    FScale = std::clamp(scale, MinScale, MaxScale);
    UpdateScrollBars();
    viewport()->update();
}

void TPreviewView::SetSmooth(bool smooth)
{
    FSmooth = smooth;
    viewport()->update();
}

void TPreviewView::FlipHorizontal()
{
    if (FImage.isNull())
        return;
    FImage.mirror(true, false);
    viewport()->update();
}

void TPreviewView::FlipVertical()
{
    if (FImage.isNull())
        return;
    FImage.mirror(false, true);
    viewport()->update();
}

void TPreviewView::SetBusy(bool busy)
{
    FBusy = busy;
    if (busy)
        viewport()->setCursor(Qt::BusyCursor);
    else
        ShowHandCursor();
}

QPoint TPreviewView::ScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QSize TPreviewView::ScaledSize() const
{
    // Example: a 101-pixel-wide picture at scale 3 is 303 pixels wide.
    return {static_cast<int>(std::lround(FImage.width() * FScale)),
            static_cast<int>(std::lround(FImage.height() * FScale))};
}

void TPreviewView::UpdateScrollBars()
{
    const QSize content = ScaledSize();
    const QSize visible = viewport()->size();
    // Example: 1000 pixels of picture in a 500-pixel viewport give a range of 0 to 500 with a page
    // of 500; a picture that fits gives a range of 0, and the bar goes away.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
}

void TPreviewView::ScrollBy(int dx, int dy)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    // Repaints at once rather than scheduling an update, so the picture keeps up with the drag.
    viewport()->repaint();
}

void TPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ViewBackground);
    if (FImage.isNull())
        return;
    // A picture smaller than the view sits in its middle; a larger one is
    // placed by the scroll bars.
    const QSize content = ScaledSize();
    const QSize visible = viewport()->size();
    // Example: a 300-pixel picture in a 500-pixel view starts at 100; a larger one starts at minus
    // the bar's value.
    const int left = content.width() < visible.width() ? (visible.width() - content.width()) / 2
                                                       : -horizontalScrollBar()->value();
    const int top = content.height() < visible.height() ? (visible.height() - content.height()) / 2
                                                        : -verticalScrollBar()->value();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, FSmooth);
    painter.translate(left, top);
    painter.scale(FScale, FScale);
    // Only the part under the viewport is drawn, so a large zoomed picture
    // costs no more than the view's size.
    const QRectF shown = QRectF(-left, -top, visible.width(), visible.height());
    // Example: at scale 2 with left at -200, the viewport starts at x 200 on screen, which is x
    // 100 in the picture.
    const QRectF source(shown.x() / FScale, shown.y() / FScale, shown.width() / FScale, shown.height() / FScale);
    // Widened by one picture pixel on each side and clipped to the picture again, so pixels only
    // partly under the viewport's edges are drawn too.
    const QRectF part = source.intersected(QRectF(FImage.rect())).adjusted(-1, -1, 1, 1).intersected(FImage.rect());
    painter.drawImage(part, FImage, part);
}

void TPreviewView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The base class first sizes the viewport, which the new ranges depend on.
    UpdateScrollBars();
}

void TPreviewView::wheelEvent(QWheelEvent* event)
{
    // Only the sign of the wheel counts: each event scrolls 5 × 8 = 40 pixels, up when the wheel
    // turns away from the user.
    const int units = event->angleDelta().y() > 0 ? -WheelUnits : WheelUnits;
    if (event->modifiers() & Qt::ControlModifier)
        ScrollBy(units * ScrollUnit, 0);
    else
        ScrollBy(0, units * ScrollUnit);
    event->accept();
}

void TPreviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Any other button lets go of the mouse.
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        return;
    }
    // Dragging starts even while busy; only the cursor waits.
    FDragOrigin = event->position().toPoint();
    FDragging = true;
    if (!FBusy)
        viewport()->setCursor(Qt::ClosedHandCursor);
}

void TPreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging)
        return;
    const QPoint now = event->position().toPoint();
    // Moving the mouse 10 pixels right lowers the bar by 10, so the picture follows the hand.
    ScrollBy(FDragOrigin.x() - now.x(), FDragOrigin.y() - now.y());
    FDragOrigin = now;
}

void TPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag; the hand reopens unless the busy cursor is showing.
    if (event->button() == Qt::LeftButton)
        FDragging = false;
    if (!FBusy)
        ShowHandCursor();
}

void TPreviewView::enterEvent(QEnterEvent* event)
{
    QAbstractScrollArea::enterEvent(event);
    // Puts the hand back on entering, unless a load still shows the busy cursor.
    if (!FBusy)
        ShowHandCursor();
}

void TPreviewView::ShowHandCursor()
{
    viewport()->setCursor(FDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}
