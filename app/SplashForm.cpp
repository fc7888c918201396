/*
 * Shows a fixed-size, frameless, always-on-top splash picture centred on its screen, and processes
 * events until the picture has actually been painted.
 */
#include "SplashForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>

#include "SvgPictures.h"

namespace {

constexpr int PaintWaitMilliseconds = 500;

} // namespace

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FPicture(RenderSvg(":/splash.svg", {FormWidth, FormHeight}))
{
    setObjectName("Form2");
    setFixedSize(FormWidth, FormHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    // The picture is drawn over a white-filled background, so any transparent parts of it show
    // white.
    setAutoFillBackground(true);
    if (QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

void TSplashForm::ShowAndPaint()
{
    show();
    raise();
    QElapsedTimer waited;
    waited.start();
    // Each call handles events for at most 20 ms. The loop ends at the first paint or after 500
    // ms.
    while (!FPainted && waited.elapsed() < PaintWaitMilliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPicture);
    FPainted = true;
}
