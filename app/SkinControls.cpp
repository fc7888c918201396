/*
 * Draws the skin's title strip and its borders for borderless windows, and turns pointer input on
 * the strip into window moves and button clicks. TSkinTitleBar owns a drag label and three image
 * buttons. It lays them out against its right edge on every resize and paints three skin pictures
 * behind them. TSkinImage chooses one of three pictures from two flags set by enter, leave, press
 * and release events, and emits Clicked only for a left release over itself. TTitleDragLabel turns
 * a left-button drag into window moves clamped by KeepInWorkArea to the work area of the screen
 * under the pointer.
 */
#include "SkinControls.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "SkinWindow.h"
#include "SvgPictures.h"

namespace {

constexpr int LeftPartWidth = 185;
constexpr int RightPartWidth = 61;
constexpr int LabelLeft = 24;
constexpr int ImageTop = 7;
// Distances of the three images' left edges from the window's right edge.
constexpr int MinFromRight = 63;
constexpr int MaxFromRight = 42;
constexpr int CloseFromRight = 21;

// Renders the resource at its own size; for example, "min-hover" reads ":/skin/min-hover.svg".
QPixmap SkinPicture(const QString& name)
{
    return RenderSvg(QString(":/skin/%1.svg").arg(name));
}

QRect WorkAreaAt(const QPoint& globalPos, const QWidget* window)
{
    // Uses the screen under the pointer, so a window dragged onto another monitor is clamped to
    // that monitor. It falls back to the window's screen when the point is on no screen, and
    // returns an empty rectangle when there is no screen at all.
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (screen == nullptr)
        screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// ---------------------------------------------------------------------------

TSkinImage::TSkinImage(const QString& name, const QString& hint, QWidget* parent)
    : QWidget(parent), FNormal(SkinPicture(name + "-normal")), FHover(SkinPicture(name + "-hover")),
      FPressed(SkinPicture(name + "-pressed"))
{
    setToolTip(hint);
    setFixedSize(Side, Side);
    // Makes Qt repaint the image when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

void TSkinImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pressed picture shows only while the pointer is also over the image. If the image is
    // pressed and the pointer is dragged off, the normal picture shows; if it is hovered without a
    // press, the hover picture shows.
    const QPixmap& picture = FPressedDown && FHovered ? FPressed : FHovered ? FHover : FNormal;
    painter.drawPixmap(0, 0, picture);
}

void TSkinImage::enterEvent(QEnterEvent*)
{
    FHovered = true;
    update();
}

void TSkinImage::leaveEvent(QEvent*)
{
    FHovered = false;
    update();
}

void TSkinImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FPressedDown = true;
    // Set here too, so the pressed picture appears even if no enter event arrived before the
    // press.
    FHovered = true;
    update();
}

void TSkinImage::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a matching left press, such as a press that began elsewhere, is ignored.
    if (event->button() != Qt::LeftButton || !FPressedDown)
        return;
    FPressedDown = false;
    update();
    // Clicked is emitted only when the release lands inside the image, so pressing and then
    // dragging off cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---------------------------------------------------------------------------

TTitleDragLabel::TTitleDragLabel(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TTitleDragLabel::TitleMouseDown(Qt::MouseButton button, const QPoint& globalPos)
{
    if (button != Qt::LeftButton)
        return;
    FDragging = true;
    // The pointer's offset from the window's top-left corner is kept for the whole drag. Pressing
    // at (130, 60) on a window at (100, 50) stores (30, 10).
    FGrabOffset = globalPos - window()->geometry().topLeft();
    window()->update();
}

void TTitleDragLabel::DragTo(const QPoint& globalPos)
{
    QWidget* form = window();
    // Subtracting the stored offset keeps the grabbed point under the pointer. With offset (30,
    // 10), the pointer at (300, 200) proposes a top-left of (270, 190).
    const QRect proposed(globalPos - FGrabOffset, form->size());
    const QRect kept = KeepInWorkArea(proposed, WorkAreaAt(globalPos, form));
    form->move(kept.topLeft());
    // Emitted after the move, with the clamped rectangle rather than the proposed one.
    emit WindowMoved(kept);
}

void TTitleDragLabel::mousePressEvent(QMouseEvent* event)
{
    TitleMouseDown(event->button(), event->globalPosition().toPoint());
}

void TTitleDragLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging)
        DragTo(event->globalPosition().toPoint());
}

void TTitleDragLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag; releasing another button mid-drag leaves the drag running.
    if (event->button() == Qt::LeftButton)
        FDragging = false;
}

// ---------------------------------------------------------------------------

TSkinTitleBar::TSkinTitleBar(QWidget* parent, int width)
    : QWidget(parent), FLeft(SkinPicture("title-left")), FMiddle(SkinPicture("title-middle")),
      FRight(SkinPicture("title-right")), FLabel1(new TTitleDragLabel(this)),
      FMinButton(new TSkinImage("min", "Minimize", this)), FMaxButton(new TSkinImage("max", "Maximize", this)),
      FCloseButton(new TSkinImage("close", "Close", this))
{
    FLabel1->setObjectName("Label1");
    FMinButton->setObjectName("imgMinButton");
    FMaxButton->setObjectName("imgMaxButton");
    FCloseButton->setObjectName("imgCloseButton");
    // The strip sits at the parent's top-left corner, with its height fixed at StripHeight.
    setGeometry(0, 0, width, StripHeight);
    PlaceChildren();
}

void TSkinTitleBar::resizeEvent(QResizeEvent*)
{
    PlaceChildren();
}

void TSkinTitleBar::PlaceChildren()
{
    // The label stretches with the width; the images stay at the right edge.
    FLabel1->setGeometry(LabelLeft, 0, std::max(0, width() - LabelLeft - 64), StripHeight);
    // The images keep fixed distances from the right edge; on a 400-pixel strip they land at x
    // 337, 358 and 379.
    FMinButton->move(width() - MinFromRight, ImageTop);
    FMaxButton->move(width() - MaxFromRight, ImageTop);
    FCloseButton->move(width() - CloseFromRight, ImageTop);
}

void TSkinTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int middleRight = width() - RightPartWidth;
    // The middle picture is tiled between the left and right parts. A strip narrower than
    // LeftPartWidth + RightPartWidth (246) gets no middle.
    painter.drawTiledPixmap(QRect(LeftPartWidth, 0, std::max(0, middleRight - LeftPartWidth), StripHeight), FMiddle);
    painter.drawPixmap(middleRight, 0, FRight);
    // The left part is drawn last, so on a very narrow strip it lies over the right part.
    painter.drawPixmap(0, 0, FLeft);
}

// ---------------------------------------------------------------------------

void PaintSkinBorders(QPainter& painter, const QSize& windowSize)
{
    // Each picture is rendered once, on the first call, and kept for every later call.
    static const QPixmap left = SkinPicture("border-left");
    static const QPixmap right = SkinPicture("border-right");
    static const QPixmap bottom = SkinPicture("border-bottom");
    const int w = windowSize.width();
    const int h = windowSize.height();
    const int sideTop = TSkinTitleBar::StripHeight;
    // The side borders start below the title strip. The bottom border spans the full width and
    // covers the lower ends of the sides.
    painter.drawTiledPixmap(QRect(0, sideTop, SkinBorderWidth, h - sideTop), left);
    painter.drawTiledPixmap(QRect(w - SkinBorderWidth, sideTop, SkinBorderWidth, h - sideTop), right);
    painter.drawTiledPixmap(QRect(0, h - SkinBorderWidth, w, SkinBorderWidth), bottom);
}
