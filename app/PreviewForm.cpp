/*
 * Builds the preview window: frameless, always on top, with a skinned title strip, a white panel
 * holding the TPreviewView, and a row of buttons below it. The constructor builds the view before
 * the buttons, and wires a TPreviewLoader whose Loaded signal puts each finished picture into the
 * view and emits ImageShown, and whose BusyChanged drives the view's busy cursor. The "Close"
 * button, the title strip's close image and the window manager all end in CloseRequested; the form
 * never hides itself, and whoever owns it decides.
 */
#include "PreviewForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "PreviewLoader.h"
#include "PreviewView.h"
#include "SkinControls.h"
#include "SkinWindow.h"
#include "SvgPictures.h"

namespace {

// Corner radius handed to ShapeSkinWindow and used for the window's outline.
constexpr int SkinRadius = 5;
const QColor FormColor(0xE8, 0xE8, 0xE8);
// Window coordinates of the view's panel; the controls below start at y 434, just under its bottom
// edge at 35 + 392 = 427.
const QRect ViewPanelRect(8, 35, 502, 392);

} // namespace

// The loader is a child of the form, so it goes with the form, and its destructor waits for a load
// that is still running.
TPreviewForm::TPreviewForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FTitleBar(new TSkinTitleBar(this, ClientWidth)), FLoader(new TPreviewLoader(this))
{
    setObjectName("Form6");
    setWindowTitle("Preview");
    setWindowIcon(QIcon(RenderSvg(":/rastiva.svg", {64, 64})));
    setFixedSize(ClientWidth, ClientHeight);
    // Trebuchet MS where the window comes from; DejaVu Sans on Debian.
    setFont(QFont("DejaVu Sans", 9));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    setPalette(colours);
    // Without this the FormColor set in the palette would not be painted behind the children.
    setAutoFillBackground(true);

    // The title strip does not drag this window: it travels with the main
    // window. The minimise and maximise images have no action.
    FTitleBar->Label1()->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(FTitleBar->CloseButton(), &TSkinImage::Clicked, this, &TPreviewForm::CloseRequested);

    // BuildView must come first: BuildButtons and the loader connections below use FView, which
    // stays null until BuildView sets it.
    BuildView();
    BuildButtons();
    ShapeSkinWindow(this, ClientWidth, ClientHeight, SkinRadius);

    // Failed loads arrive here too, as a null image, so the view is emptied rather than left with
    // the previous picture.
    connect(FLoader, &TPreviewLoader::Loaded, this, [this](const QImage& image) {
        FView->SetImage(image);
        emit ImageShown();
    });
    connect(FLoader, &TPreviewLoader::BusyChanged, FView, &TPreviewView::SetBusy);
}

TPreviewForm::~TPreviewForm() = default;

void TPreviewForm::BuildView()
{
    auto* panel = new QWidget(this);
    panel->setObjectName("PreviewPanel");
    panel->setGeometry(ViewPanelRect);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    panel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(panel);
    // The one-pixel margin leaves a white line of the panel around the view.
    layout->setContentsMargins(1, 1, 1, 1);
    FView = new TPreviewView(panel);
    layout->addWidget(FView);
}

QPushButton* TPreviewForm::AddButton(const char* name, const QString& caption, const QRect& place)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(place);
    // Buttons take focus only by Tab, so clicking one leaves the keyboard focus where it was, such
    // as on the view.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void TPreviewForm::BuildButtons()
{
    FAntialiased = new QCheckBox("Use Antialiased Filter", this);
    FAntialiased->setObjectName("cbAntialiased");
    FAntialiased->setToolTip("Antialiased");
    FAntialiased->move(8, 434);
    FAntialiased->adjustSize();
    // The view starts unsmoothed and the box unchecked, so the two agree until the first toggle.
    connect(FAntialiased, &QCheckBox::toggled, FView, &TPreviewView::SetSmooth);

    FZoomIn = AddButton("btZoomin", "Zoom in", {8, 454, 75, 25});
    FZoomOut = AddButton("btZoomout", "Zoom out", {91, 454, 75, 25});
    FFlipH = AddButton("btFliph", "Flip horizontal", {174, 454, 99, 26});
    FFlipV = AddButton("btFlipv", "Flip vertical", {281, 454, 99, 26});
    FClose = AddButton("btClose", "Close", {385, 454, 99, 26});

    // Zooms by whole steps; at MaxScale (6) the click does nothing.
    connect(FZoomIn, &QPushButton::clicked, this, [this] {
        if (FView->Scale() < TPreviewView::MaxScale)
            FView->SetScale(FView->Scale() + 1);
    });
    connect(FZoomOut, &QPushButton::clicked, this, [this] {
        if (FView->Scale() > TPreviewView::MinScale)
            FView->SetScale(FView->Scale() - 1);
    });
    connect(FFlipH, &QPushButton::clicked, FView, &TPreviewView::FlipHorizontal);
    connect(FFlipV, &QPushButton::clicked, FView, &TPreviewView::FlipVertical);
    connect(FClose, &QPushButton::clicked, this, &TPreviewForm::CloseRequested);
}

// While a load runs this only queues fileName, and a later request replaces it.
void TPreviewForm::Load(const QString& fileName, int maxPixels, bool autoOrient)
{
    FLoader->Load(fileName, maxPixels, autoOrient);
}

void TPreviewForm::ClearView()
{
    // Cancel comes first, so a load finishing after this point cannot put its picture into the
    // emptied view.
    FLoader->Cancel();
    FView->Clear();
}

void TPreviewForm::HideAndClear()
{
    ClearView();
    hide();
}

// True from the start of a load until the last queued request has finished, including cancelled
// ones still running.
bool TPreviewForm::Loading() const
{
    return FLoader->Busy();
}

void TPreviewForm::closeEvent(QCloseEvent* event)
{
    // Closing from outside (the window manager) goes the way of "Close", so
    // the main window's check marks follow.
    event->ignore();
    emit CloseRequested();
}

void TPreviewForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is already filled by the palette; only the skin's borders are drawn on top.
    PaintSkinBorders(painter, size());
}
