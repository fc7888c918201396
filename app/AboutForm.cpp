/*
 * Builds a frameless, fixed-size modal dialog with a skinned title bar, a framed picture, bold
 * text labels, two clickable link labels and an Ok button, all at fixed pixel positions. The
 * constructor sets the form's palette and font first, then calls BuildPicture and BuildTexts,
 * creates the button, and only then shapes the window and centres it over the owner. TLinkLabel
 * turns a completed left click into its Clicked signal, which the dialog routes to the desktop
 * through the user services it holds by reference. paintEvent adds the skin borders and a thin
 * separator line under the children.
 */
#include "AboutForm.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "SkinControls.h"
#include "SkinWindow.h"
#include "SvgPictures.h"
#include "WebLinks.h"

namespace {

constexpr int SkinRadius = 5;
const QColor FormColor(0xE8, 0xE8, 0xE8);
const QColor TitleColor(0x1E, 0x5F, 0xA8);
const QColor LinkColor(0x00, 0x00, 0xFF);
const QColor NoteColor(0x80, 0x80, 0x80);
const QColor LineColor(0xC0, 0xC0, 0xC0);
const QRect PicturePanelRect(8, 34, 118, 268);
const QRect OkRect(399, 275, 75, 25);
const QRect LineRect(152, 194, 321, 1);

// Verdana where the window comes from; DejaVu Sans is its closest relative
// on every Debian desktop.
QFont AboutFont(int points, bool bold)
{
    QFont font("DejaVu Sans", points);
    font.setBold(bold);
    return font;
}

// Changes only the WindowText role, in the widget's own palette, so the other roles keep what the
// widget inherited.
void SetTextColor(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

} // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    SetTextColor(this, LinkColor);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Emits only when the release lands inside the label, so pressing on the link and dragging off
    // it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// FServices is a reference that the link handlers use after construction, so the services passed
// in must outlive the dialog.
TAboutForm::TAboutForm(QWidget* owner, const TUserServices& services)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FServices(services),
      FTitleBar(new TSkinTitleBar(this, ClientWidth))
{
    setObjectName("Form4");
    setWindowTitle("About Rastiva");
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);
    setFont(AboutFont(8, false));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    setPalette(colours);
    setAutoFillBackground(true);

    // The minimise and maximise images have no action here.
    connect(FTitleBar->CloseButton(), &TSkinImage::Clicked, this, &QDialog::accept);

    BuildPicture();
    BuildTexts();

    FOk = new QPushButton("Ok", this);
    FOk->setObjectName("btOk");
    FOk->setGeometry(OkRect);
    FOk->setDefault(true);
    FOk->setFocus();
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);

    ShapeSkinWindow(this, ClientWidth, ClientHeight, SkinRadius);
    // Centres on the owner's top-level window: for this 500 x 309 dialog rect().center() is (249,
    // 154), which is subtracted from the owner's centre. Without an owner the position is left to
    // the window system.
    if (owner != nullptr) {
        const QRect ownerFrame = owner->window()->geometry();
        move(ownerFrame.center() - rect().center());
    }
}

void TAboutForm::BuildPicture()
{
    auto* panel = new QFrame(this);
    panel->setObjectName("PicturePanel");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // adjusted(-1, -1, 1, 1) makes the frame 120 x 270 at (7, 33); the label sits at (1, 1) inside
    // it, which puts the picture exactly on PicturePanelRect at (8, 34).
    panel->setGeometry(PicturePanelRect.adjusted(-1, -1, 1, 1));
    auto* picture = new QLabel(panel);
    picture->setObjectName("Image1");
    picture->setGeometry(1, 1, PicturePanelRect.width(), PicturePanelRect.height());
    picture->setPixmap(RenderSvg(":/about.svg", PicturePanelRect.size()));
}

QLabel* TAboutForm::AddLabel(const char* name, const QString& text, const QPoint& place, bool bold)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setFont(AboutFont(8, bold));
    label->move(place);
    // adjustSize fits the label to its text in the 8 pt font just set; place is its top left
    // corner.
    label->adjustSize();
    return label;
}

void TAboutForm::BuildTexts()
{
    QLabel* title = AddLabel("lbAboutTitle", "Rastiva", {144, 40}, true);
    // AddLabel sized the title for 8 pt, so it is sized again after the 16 pt font.
    title->setFont(AboutFont(16, true));
    title->adjustSize();
    SetTextColor(title, TitleColor);
    auto* shadow = new QGraphicsDropShadowEffect(title);
    shadow->setOffset(1, 1);
    // A zero blur radius gives a hard, semi-transparent copy of the text one pixel right and down
    // instead of a soft glow.
    shadow->setBlurRadius(0);
    shadow->setColor(QColor(0, 0, 0, 110));
    title->setGraphicsEffect(shadow);

    AddLabel("Label2", "Version: 3.0.0.1", {350, 72}, true);
    AddLabel("Label3", "Visit Our Web Site", {150, 96}, true);
    AddLabel("Label5", "Support Email", {150, 144}, true);
    QLabel* note = AddLabel("Label7", "Convert your image files to bmp,jpg,gif,png...", {150, 216}, true);
    SetTextColor(note, NoteColor);

    const TWebLinks& links = WebLinks();
    FWebSite = new TLinkLabel(links.WebSite, this);
    FWebSite->setObjectName("lbWebSite");
    FWebSite->move(166, 112);
    FWebSite->adjustSize();
    // The lambda reads WebLinks() again at click time rather than using the links fetched above.
    connect(FWebSite, &TLinkLabel::Clicked, this,
            [this] { OpenOnDesktop(FServices, this, QUrl(WebLinks().WebSite)); });

    FSupportEmail = new TLinkLabel(links.SupportEmail, this);
    FSupportEmail->setObjectName("lbSupportEmail");
    FSupportEmail->move(166, 160);
    FSupportEmail->adjustSize();
    connect(FSupportEmail, &TLinkLabel::Clicked, this,
            [this] { OpenOnDesktop(FServices, this, MailLink(WebLinks().SupportEmail, SupportSubject)); });
}

void TAboutForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintSkinBorders(painter, size());
    // Drawn by the form itself, beneath its children; the 321 x 1 rectangle is the separator line
    // under the texts.
    painter.fillRect(LineRect, LineColor);
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own handler rejects on Escape; accepting the event and returning keeps the dialog
    // open, while every other key, Enter for the default Ok button included, still goes to
    // QDialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
