/*
 * Builds the frameless, skinned modal summary window, placing every widget at a fixed position
 * rather than through a layout. The constructor leaves the value labels at "0", the destination
 * empty and "Show failed files" disabled. The caller then fills them through SetCounts,
 * SetDestination, SetFailedFiles and SetShowModal before showing the window. The button opens the
 * failed-files list through the injected modal runner, or through exec when none was given.
 */
#include "NotifyForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "FailedFilesForm.h"
#include "SkinControls.h"
#include "SkinWindow.h"
#include "SvgPictures.h"

namespace {

constexpr int SkinRadius = 5;
const QColor FormColor(0xE8, 0xE8, 0xE8);
const QColor CaptionColor(0x1F, 0x2D, 0x3D);
const QColor ValueColor(0x18, 0x4D, 0x8B);
const QRect PictureRect(16, 40, 64, 64);
constexpr int CaptionLeft = 100;
constexpr int ValueLeft = 250;
constexpr int RowHeight = 24;
// The four count rows sit at 40, 64, 88 and 112. The destination caption is at 136, its edit at
// 160, and the button at 40 + 6 * 24 + 8 = 192.
constexpr int FirstRowTop = 40;

// Bold Verdana 10 pt where the window comes from; DejaVu Sans is its
// closest relative on every Debian desktop.
QFont SummaryFont()
{
    QFont font("DejaVu Sans", 10);
    font.setBold(true);
    return font;
}

// Sets WindowText for labels and Text for the line edit. Base is set to the form colour so the
// read-only path edit blends into the window background.
void SetTextColor(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    colours.setColor(QPalette::Base, FormColor);
    widget->setPalette(colours);
}

} // namespace

// The close image rejects the dialog. The caller receives exec's result only through its own
// runner.
TNotifyForm::TNotifyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FTitleBar(new TSkinTitleBar(this, ClientWidth))
{
    setObjectName("Form3");
    setWindowTitle("Rastiva");
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    setPalette(colours);
    setAutoFillBackground(true);

    // The minimise and maximise images have no action here.
    connect(FTitleBar->CloseButton(), &TSkinImage::Clicked, this, &QDialog::reject);

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setGeometry(PictureRect);
    picture->setPixmap(RenderSvg(":/rastiva.svg", PictureRect.size()));

    // Each call returns the value label, not the caption, so that SetCounts can later replace its
    // "0".
    FTaskCount = AddCaptionRow("Task Count:", FirstRowTop);
    FTaskCount->setObjectName("lbTaskCount");
    FSucceeded = AddCaptionRow("Succeeded:", FirstRowTop + RowHeight);
    FSucceeded->setObjectName("lbSucceeded");
    FFailed = AddCaptionRow("Failed:", FirstRowTop + 2 * RowHeight);
    FFailed->setObjectName("lbFailed");
    FSkipped = AddCaptionRow("Skipped:", FirstRowTop + 3 * RowHeight);
    FSkipped->setObjectName("lbSkipped");

    auto* pathCaption = new QLabel("Destination Path:", this);
    pathCaption->setFont(SummaryFont());
    SetTextColor(pathCaption, CaptionColor);
    pathCaption->setGeometry(CaptionLeft, FirstRowTop + 4 * RowHeight, 150, 20);
    FPath = new QLineEdit(this);
    FPath->setObjectName("etPath");
    FPath->setFrame(false);
    FPath->setReadOnly(true);
    FPath->setFont(SummaryFont());
    SetTextColor(FPath, ValueColor);
    FPath->setContextMenuPolicy(Qt::CustomContextMenu); // an empty menu: nothing opens
    // The path edit is 518 - 100 - 16 = 402 pixels wide and spans from the captions to the right
    // margin.
    FPath->setGeometry(CaptionLeft, FirstRowTop + 5 * RowHeight, ClientWidth - CaptionLeft - 16, 20);

    FShowFailed = new QPushButton("Show failed files", this);
    FShowFailed->setObjectName("btShowFailed");
    FShowFailed->setGeometry(CaptionLeft, FirstRowTop + 6 * RowHeight + 8, 160, 26);
    // The button stays disabled until SetFailedFiles is given a non-empty list.
    FShowFailed->setEnabled(false);
    connect(FShowFailed, &QPushButton::clicked, this, &TNotifyForm::ShowFailedFiles);

    ShapeSkinWindow(this, ClientWidth, ClientHeight, SkinRadius);
    if (owner != nullptr) {
        // The window is centred on the owner's top-level window, even when owner is a child
        // widget.
        const QRect ownerFrame = owner->window()->geometry();
        move(ownerFrame.center() - rect().center());
    }
}

QLabel* TNotifyForm::AddCaptionRow(const QString& caption, int top)
{
    auto* captionLabel = new QLabel(caption, this);
    captionLabel->setFont(SummaryFont());
    SetTextColor(captionLabel, CaptionColor);
    captionLabel->setGeometry(CaptionLeft, top, ValueLeft - CaptionLeft, 20);
    auto* value = new QLabel("0", this);
    value->setFont(SummaryFont());
    SetTextColor(value, ValueColor);
    // The value column is 518 - 250 - 16 = 252 pixels wide.
    value->setGeometry(ValueLeft, top, ClientWidth - ValueLeft - 16, 20);
    return value;
}

QString TNotifyForm::ImagesText(int count)
{
    // For example, 3 becomes "3  images", with two spaces.
    return QString::asprintf("%d  images", count);
}

void TNotifyForm::SetCounts(int taskCount, int succeeded, int failed, int skipped)
{
    FTaskCount->setText(ImagesText(taskCount));
    FSucceeded->setText(ImagesText(succeeded));
    FFailed->setText(ImagesText(failed));
    FSkipped->setText(ImagesText(skipped));
}

void TNotifyForm::SetFailedFiles(std::vector<TFailedFile> failures)
{
    // The form keeps its own copy of the list, so the caller's vector may go away after this call.
    FFailures = std::move(failures);
    FShowFailed->setEnabled(!FFailures.empty());
}

void TNotifyForm::ShowFailedFiles()
{
    TFailedFilesForm list(this, FFailures);
    // FShowModal is empty unless SetShowModal was called; in that case exec runs a local event
    // loop.
    if (FShowModal)
        FShowModal(list);
    else
        list.exec();
}

void TNotifyForm::SetDestination(const QString& path)
{
    FPath->setText(path);
    FPath->setToolTip(path);
    // Puts the cursor at the start, so a path longer than the edit shows its beginning.
    FPath->setCursorPosition(0);
}

void TNotifyForm::paintEvent(QPaintEvent*)
{
    // Draws the skin border over the background that autoFillBackground already painted.
    QPainter painter(this);
    PaintSkinBorders(painter, size());
}
