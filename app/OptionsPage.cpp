#include "OptionsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "ColorBox.h"
#include "ImageListPictures.h"

namespace {

// A row of controls indented under its heading, pushed to the left.
void AddIndentedRow(QVBoxLayout* page, std::initializer_list<QWidget*> widgets, int spacing = 16)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch(1);
    page->addLayout(row);
}


struct TOptionsEntry {
    const char* ListCaption;
    int Picture;
};

constexpr TOptionsEntry OptionsEntries[TOptionsPage::PageCount] = {
    {"  Global Options", 33}, {"  META Options", 4}, {"  ICON Options", 10}, {"  JPEG Options", 2},
    {"  GIF Options", 3},     {"  PNG Options", 6},  {"  TGA Options", 8},   {"  TIF Options", 9},
    {"  JP2 Options", 11},    {"  PPM Options", 48},
};

constexpr int ButtonBarHeight = 36;
constexpr int SliderPageStep = 5;
// The options page caption of a settings key, from the option table.
QString Caption(const char* section, const char* key)
{
    return QString::fromUtf8(FindOption(section, key).Caption);
}

const char* const JpegExtensionNames[4] = {"cbJPG", "cbJPEG", "cbJPE", "cbJFIF"};
const char* const FolderDialogTitle = "Select a directory...";

// A heading with the thin silver line that runs beside it to the right edge.
QWidget* NewHeading(const QString& text, bool main)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, main ? 0 : 6, 0, 2);
    layout->setSpacing(6);
    auto* label = new QLabel(text);
    label->setObjectName(main ? "PageHeading" : "SubHeading");
    auto* line = new QFrame;
    line->setObjectName("HeadingLine");
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(label);
    layout->addWidget(line, 1);
    return row;
}

QToolButton* NewStepButton(QWidget* parent, int tag, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setProperty("Tag", tag);
    button->setArrowType(arrow);
    button->setObjectName("StepButton");
    button->setFixedSize(16, 11);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TOptionsPage::TOptionsPage(TSettings& settings, const TUserServices& services, QWidget* parent)
    : QWidget(parent), FSettings(settings), FServices(services)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildList();
    layout->addWidget(FOptionsList);

    auto* right = new QWidget;
    right->setObjectName("OptionsRight");
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    FPages = new QStackedWidget;
    FPages->setObjectName("PageControl2");
    rightLayout->addWidget(FPages, 1);

    auto* buttonBar = new QWidget;
    buttonBar->setObjectName("OptionsButtonBar");
    buttonBar->setFixedHeight(ButtonBarHeight);
    auto* buttons = new QHBoxLayout(buttonBar);
    buttons->setContentsMargins(8, 4, 10, 6);
    buttons->addStretch(1);
    FDefaultButton = new QPushButton("Default");
    FDefaultButton->setObjectName("btDefault");
    FSaveButton = new QPushButton("Save");
    FSaveButton->setObjectName("btSave");
    FSaveButton->setDefault(true);
    for (QPushButton* button : {FDefaultButton, FSaveButton}) {
        button->setFixedWidth(80);
        buttons->addWidget(button);
    }
    rightLayout->addWidget(buttonBar);
    layout->addWidget(right, 1);

    BuildPages();
    ResetOptionControls();
    FOptionsList->setCurrentItem(FOptionsList->topLevelItem(0));
    lvOptionsClick();
}

void TOptionsPage::BuildList()
{
    FOptionsList = new QTreeWidget;
    FOptionsList->setObjectName("lvOptions");
    FOptionsList->setFixedWidth(ListWidth);
    FOptionsList->setColumnCount(1);
    FOptionsList->setHeaderHidden(true);
    FOptionsList->setRootIsDecorated(false);
    FOptionsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FOptionsList->setSelectionMode(QAbstractItemView::SingleSelection);
    FOptionsList->setIconSize({TImageListPictures::PictureSize, TImageListPictures::PictureSize});
    for (const TOptionsEntry& entry : OptionsEntries) {
        auto* item = new QTreeWidgetItem(FOptionsList);
        item->setText(0, entry.ListCaption);
        item->setIcon(0, TImageListPictures::Instance().Picture(entry.Picture));
    }
    connect(FOptionsList, &QTreeWidget::itemSelectionChanged, this, &TOptionsPage::lvOptionsClick);
}

void TOptionsPage::lvOptionsClick()
{
    const QList<QTreeWidgetItem*> selected = FOptionsList->selectedItems();
    if (selected.isEmpty()) {
        FPages->setVisible(false);
        return;
    }
    FPages->setCurrentIndex(FOptionsList->indexOfTopLevelItem(selected.constFirst()));
    FPages->setVisible(true);
}

void TOptionsPage::BuildPages()
{
    BuildGlobalPage();
    BuildColorPage("meta", "Meta Options", "ccbMETA", Caption("METAOptions", "BackColor"),
                   &TConvertOptions::MetaBackColor);
    BuildColorPage("icon", "Icon Options", "ccbICON", Caption("ICONOptions", "BackColor"),
                   &TConvertOptions::IconBackColor);
    BuildJpegPage();
    BuildGifPage();
    BuildPngPage();
    BuildTgaPage();
    BuildTifPage();
    BuildJp2Page();
    BuildPpmPage();
}

QVBoxLayout* TOptionsPage::NewPage(const char* caption, const char* heading)
{
    auto* page = new QWidget;
    page->setObjectName(caption);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 10, 14, 6);
    layout->setSpacing(5);
    layout->addWidget(NewHeading(heading, true));
    FPages->addWidget(page);
    return layout;
}

QCheckBox* TOptionsPage::NewCheckBox(QWidget* parent, const char* name, const QString& caption,
                                     std::function<void(bool)> onClick)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    connect(box, &QCheckBox::clicked, this, std::move(onClick));
    return box;
}

TColorBox* TOptionsPage::NewColorBox(QWidget* parent, const char* name, std::function<void(TColor)> setField)
{
    auto* box = new TColorBox(FServices.PickColor, parent);
    box->setObjectName(name);
    box->setFixedWidth(220);
    connect(box, &TColorBox::ColorChanged, this, std::move(setField));
    return box;
}

QButtonGroup* TOptionsPage::NewRadioGroup(QVBoxLayout* page,
                                          const std::vector<std::pair<const char*, const char*>>& buttons, int firstId,
                                          std::function<void(int)> onClick, bool inRow)
{
    auto* group = new QButtonGroup(this);
    auto* row = new QWidget;
    QBoxLayout* layout = inRow ? static_cast<QBoxLayout*>(new QHBoxLayout(row)) : new QVBoxLayout(row);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(inRow ? 24 : 4);
    int id = firstId;
    for (const auto& [name, caption] : buttons) {
        auto* button = new QRadioButton(caption, row);
        button->setObjectName(name);
        group->addButton(button, id++);
        layout->addWidget(button);
    }
    if (inRow)
        layout->addStretch(1);
    page->addWidget(row);
    connect(group, &QButtonGroup::idClicked, this, std::move(onClick));
    return group;
}

QSlider* TOptionsPage::NewSliderRow(QVBoxLayout* page, const char* sliderName, const char* editName, int firstTag,
                                    int maximum, const char* leftEnd, const char* rightEnd,
                                    std::function<void(int)> setField)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(8);
    auto* left = new QLabel(leftEnd);
    left->setObjectName("SliderEnd");
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(sliderName);
    slider->setRange(0, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(SliderPageStep);
    slider->setMinimumWidth(150);
    auto* right = new QLabel(rightEnd);
    right->setObjectName("SliderEnd");
    auto* edit = new QLineEdit;
    edit->setObjectName(editName);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    edit->setFixedWidth(40);

    auto* steps = new QWidget;
    auto* stepLayout = new QVBoxLayout(steps);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(0);
    for (int offset = 0; offset < 2; ++offset) {
        QToolButton* button = NewStepButton(steps, firstTag + offset, offset == 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setObjectName(QString("%1%2").arg(sliderName, offset == 0 ? "Up" : "Down"));
        connect(button, &QToolButton::pressed, this, [this, tag = firstTag + offset] { StepButtonMouseDown(tag); });
        stepLayout->addWidget(button);
    }
    layout->addWidget(left);
    layout->addWidget(slider, 1);
    layout->addWidget(right);
    layout->addSpacing(10);
    layout->addWidget(edit);
    layout->addWidget(steps);
    page->addWidget(row);

    connect(slider, &QSlider::valueChanged, this, [edit, setField = std::move(setField)](int position) {
        edit->setText(QString::number(position));
        setField(position);
    });
    return slider;
}

void TOptionsPage::BuildGlobalPage()
{
    QVBoxLayout* page = NewPage("global", "Save Directory");
    FDestination = NewRadioGroup(
        page,
        {{"rbSameDir", "Save to the same directory with original image files"}, {"rbOtherDir", "Other directory..."}},
        1, [this](int tag) { rbSameDirClick(tag); }, false);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(30, 2, 0, 0);
    auto* frame = new QFrame;
    frame->setObjectName("SaveDirectoryPanel");
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(6, 2, 6, 2);
    FSaveDirectory = new QLineEdit;
    FSaveDirectory->setObjectName("etSaveDirectory");
    FSaveDirectory->setReadOnly(true);
    FSaveDirectory->setFrame(false);
    frameLayout->addWidget(FSaveDirectory);
    FSelectDir = new QPushButton("Select");
    FSelectDir->setObjectName("btSelectDir");
    FSelectDir->setFixedWidth(80);
    connect(FSelectDir, &QPushButton::clicked, this, &TOptionsPage::btSelectDirClick);
    layout->addWidget(frame, 1);
    layout->addWidget(FSelectDir);
    page->addWidget(row);

    // Files that declare a larger picture are refused before anything is allocated.
    page->addWidget(NewHeading(Caption("GlobalOptions", "MaxPixels"), false));
    FMaxPixels = new QSpinBox;
    FMaxPixels->setObjectName("seMaxPixels");
    const TOptionInfo& limit = FindOption("GlobalOptions", "MaxPixels");
    FMaxPixels->setRange(limit.Minimum, limit.Maximum);
    FMaxPixels->setSingleStep(1000000);
    FMaxPixels->setGroupSeparatorShown(true);
    FMaxPixels->setSpecialValueText("No limit");
    FMaxPixels->setMinimumWidth(160);
    connect(FMaxPixels, &QSpinBox::valueChanged, this, [this](int value) { FSettings.Options.MaxPixels = value; });
    AddIndentedRow(page, {FMaxPixels});

    TConvertOptions& options = FSettings.Options;
    page->addWidget(NewHeading(Caption("GlobalOptions", "ExistingFiles"), false));
    FExistingFiles = NewRadioGroup(
        page, {{"rbReplace", "Replace it"}, {"rbSkip", "Skip the file"}, {"rbRename", "New name: \"photo (1).png\""}},
        efReplace, [&options](int id) { options.ExistingFiles = static_cast<uint8_t>(id); });
    FKeepTime = NewCheckBox(nullptr, "cbKeepTime", Caption("GlobalOptions", "KeepTime"),
                            [&options](bool on) { options.KeepTime = on; });
    AddIndentedRow(page, {FKeepTime});
    // Photos from cameras: their orientation tag and their metadata.
    FAutoOrient = NewCheckBox(nullptr, "cbAutoOrient", Caption("GlobalOptions", "AutoOrient"),
                              [this](bool on) { FSettings.Options.AutoOrient = on; });
    FKeepMetadata = NewCheckBox(nullptr, "cbKeepMetadata", Caption("GlobalOptions", "KeepMetadata"),
                                [this](bool on) { FSettings.Options.KeepMetadata = on; });
    AddIndentedRow(page, {FAutoOrient, FKeepMetadata});
    page->addStretch(1);
}

void TOptionsPage::BuildColorPage(const char* caption, const char* heading, const char* boxName, const QString& prompt,
                                  TColor TConvertOptions::*field)
{
    QVBoxLayout* page = NewPage(caption, heading);
    page->addWidget(NewHeading(prompt, false));
    TColorBox* box = NewColorBox(nullptr, boxName, [this, field](TColor value) { FSettings.Options.*field = value; });
    AddIndentedRow(page, {box});
    page->addStretch(1);
    (field == &TConvertOptions::MetaBackColor ? FMetaColor : FIconColor) = box;
}

void TOptionsPage::BuildJpegPage()
{
    QVBoxLayout* page = NewPage("jpeg", "Jpeg Options");
    TJPEGOptions& jpeg = FSettings.Options.JpegOptions;
    page->addWidget(NewHeading(Caption("JPEGOptions", "CompressionQuality"), false));
    FSliders[0] = NewSliderRow(page, "sdJPEGQuality", "etJPEGQuality", 0, 100, "Best Compression", "Best Quality",
                               [&jpeg](int position) { jpeg.Quality = static_cast<uint8_t>(position); });

    auto* boxes = new QWidget;
    auto* boxLayout = new QHBoxLayout(boxes);
    boxLayout->setContentsMargins(12, 4, 0, 0);
    boxLayout->setSpacing(24);
    FProgressive = NewCheckBox(boxes, "cbProgressiveEncoding", Caption("JPEGOptions", "ProgressiveEncoding"),
                               [&jpeg](bool on) { jpeg.ProgressiveEncoding = on; });
    FSmoothing = NewCheckBox(boxes, "cbSmoothing", Caption("JPEGOptions", "Smoothing"), [&jpeg](bool on) { jpeg.Smoothing = on; });
    FGrayscale = NewCheckBox(boxes, "cbGrayscale", Caption("JPEGOptions", "Grayscale"), [&jpeg](bool on) { jpeg.Grayscale = on; });
    for (QCheckBox* box : {FProgressive, FSmoothing, FGrayscale})
        boxLayout->addWidget(box);
    boxLayout->addStretch(1);
    page->addWidget(boxes);

    page->addWidget(NewHeading(Caption("JPEGOptions", "Ext"), false));
    auto* extensions = new QWidget;
    auto* extensionLayout = new QHBoxLayout(extensions);
    extensionLayout->setContentsMargins(12, 0, 0, 0);
    extensionLayout->setSpacing(24);
    for (int i = 0; i < 4; ++i) {
        const uint8_t bit = kJpegExtensions[i].Bit;
        FJpegExtensions[static_cast<size_t>(i)] =
            NewCheckBox(extensions, JpegExtensionNames[i], kJpegExtensions[i].Extension, [&jpeg, bit](bool on) {
                jpeg.Extensions = static_cast<uint8_t>(on ? jpeg.Extensions | bit : jpeg.Extensions & ~bit);
            });
        extensionLayout->addWidget(FJpegExtensions[static_cast<size_t>(i)]);
    }
    extensionLayout->addStretch(1);
    page->addWidget(extensions);
    page->addStretch(1);
}

void TOptionsPage::BuildGifPage()
{
    QVBoxLayout* page = NewPage("gif", "Gif Options");
    TGIFOptions& gif = FSettings.Options.GifOptions;
    FTransparent = NewCheckBox(nullptr, "cbTransparent", Caption("GIFOptions", "IsTransparent"), [&gif](bool on) { gif.IsTransparent = on; });
    AddIndentedRow(page, {FTransparent});
    page->addWidget(NewHeading(Caption("GIFOptions", "Compression"), false));
    FGifCompression = NewRadioGroup(page, {{"rbLZW", "LZW Compression"}, {"rbRLE", "RLE Compression"}}, 0,
                                    [&gif](int id) { gif.Compression = static_cast<uint8_t>(id); });
    page->addWidget(NewHeading(Caption("GIFOptions", "BackColor"), false));
    FGifColor = NewColorBox(nullptr, "ccbGIF", [&gif](TColor value) { gif.BackColor = value; });
    AddIndentedRow(page, {FGifColor});
    page->addStretch(1);
}

void TOptionsPage::BuildPngPage()
{
    QVBoxLayout* page = NewPage("png", "Png Options");
    TPNGOptions& png = FSettings.Options.PngOptions;
    page->addWidget(NewHeading(Caption("PNGOptions", "CompressionLevel"), false));
    FSliders[1] = NewSliderRow(page, "sdPNGQuality", "etPNGQuality", 2, 9, "Best Quality", "Best Compression",
                               [&png](int position) { png.CompressionLevel = static_cast<uint8_t>(position); });
    page->addWidget(NewHeading(Caption("PNGOptions", "InterlaceMethod"), false));
    FPngInterlace = NewRadioGroup(page, {{"rbNone", "None"}, {"rbAdam7", "Adam7"}}, 0,
                                  [&png](int id) { png.InterlaceMethod = static_cast<uint8_t>(id); });
    page->addWidget(NewHeading(Caption("PNGOptions", "BackColor"), false));
    FUseBackground =
        NewCheckBox(nullptr, "cbUseBackground", Caption("PNGOptions", "UseCustomColor"), [&png](bool on) { png.UseCustomColor = on; });
    FPngColor = NewColorBox(nullptr, "ccbPNG", [&png](TColor value) { png.BackColor = value; });
    AddIndentedRow(page, {FUseBackground, FPngColor});
    page->addStretch(1);
}

void TOptionsPage::BuildTgaPage()
{
    QVBoxLayout* page = NewPage("tga", "Tga Options");
    page->addWidget(NewHeading(Caption("TGAOptions", "PixelFormat"), false));
    FTgaFormat =
        NewRadioGroup(page, {{"rb16bits", "16 bits"}, {"rb24bits", "24 bits"}, {"rb32bits", "32 bits"}}, pf16bit,
                      [this](int id) { FSettings.Options.TgaPixelFormat = static_cast<uint8_t>(id); });
    page->addStretch(1);
}

void TOptionsPage::BuildTifPage()
{
    QVBoxLayout* page = NewPage("tif", "Tif Options");
    TTIFOptions& tif = FSettings.Options.TifOptions;
    page->addWidget(NewHeading(Caption("TIFOptions", "CompressionQuality"), false));
    FSliders[2] = NewSliderRow(page, "sdTIFQuality", "etTIFQuality", 4, 100, "Best Compression", "Best Quality",
                               [&tif](int position) { tif.CompressionQuality = static_cast<uint8_t>(position); });
    page->addWidget(NewHeading(Caption("TIFOptions", "Compression"), false));
    FTifCompression = NewRadioGroup(page, {{"rbZLib", "ZLib Compression"}, {"rbJPEG", "JPEG Compression"}}, 5,
                                    [&tif](int id) { tif.Compression = static_cast<uint8_t>(id); });
    page->addStretch(1);
}

void TOptionsPage::BuildJp2Page()
{
    QVBoxLayout* page = NewPage("jp2", "JP2 Options");
    page->addWidget(NewHeading(Caption("JP2Options", "CompressionQuality"), false));
    FSliders[3] = NewSliderRow(page, "sdJP2Quality", "etJP2Quality", 6, 100, "Best Compression", "Best Quality",
                               [this](int position) { FSettings.Options.Jp2Quality = position; });
    page->addStretch(1);
}

void TOptionsPage::BuildPpmPage()
{
    QVBoxLayout* page = NewPage("ppm", "Ppm Options");
    page->addWidget(NewHeading(Caption("PPMOptions", "Mode"), false));
    FPpmMode = NewRadioGroup(page, {{"rbASCII", "ASCII"}, {"rbBinary", "Binary"}}, 0,
                             [this](int id) { FSettings.Options.PpmMode = static_cast<uint8_t>(id); });
    page->addStretch(1);
}

// ---------------------------------------------------------------------------

void TOptionsPage::rbSameDirClick(int tag)
{
    const bool same = tag == 1;
    SetDestinationControls(same, QString());
    FSettings.SameDirectory = same;
    // "Other directory..." waits for a folder: "Convert" refuses to start
    // until one is chosen.
    FSettings.OutputPath.clear();
}

void TOptionsPage::SetDestinationControls(bool sameDirectory, const QString& path)
{
    FSaveDirectory->setEnabled(!sameDirectory);
    FSaveDirectory->setText(sameDirectory ? NoDirectoryText : path);
    FSelectDir->setEnabled(!sameDirectory);
}

void TOptionsPage::btSelectDirClick()
{
    QString folder = FServices.SelectFolder(this, FolderDialogTitle);
    if (folder.isEmpty())
        return;
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    FSaveDirectory->setText(folder);
    FSettings.OutputPath = folder.toStdString();
}

void TOptionsPage::StepButtonMouseDown(int tag)
{
    if (tag < 0 || tag >= static_cast<int>(2 * FSliders.size()))
        return;
    QSlider* slider = FSliders[static_cast<size_t>(tag / 2)];
    const int step = tag % 2 == 0 ? 1 : -1;
    slider->setValue(std::clamp(slider->value() + step, slider->minimum(), slider->maximum()));
}

void TOptionsPage::Select(QButtonGroup* group, int id)
{
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

void TOptionsPage::ShowJpegExtensions(uint8_t extensions)
{
    for (size_t i = 0; i < FJpegExtensions.size(); ++i)
        FJpegExtensions[i]->setChecked((extensions & kJpegExtensions[i].Bit) != 0);
}

void TOptionsPage::ResetOptionControls()
{
    ShowOptions(TSettings{});
}

void TOptionsPage::ShowSettings()
{
    // Copies first: setting a control writes its field, which must not
    // overwrite a value that has not been shown yet.
    const TSettings s = FSettings;
    ShowOptions(s);
    FSettings = s;
}

void TOptionsPage::ShowOptions(const TSettings& s)
{
    const TConvertOptions& o = s.Options;
    Select(FDestination, s.SameDirectory ? 1 : 2);
    SetDestinationControls(s.SameDirectory, QString::fromStdString(s.OutputPath));
    FSliders[0]->setValue(o.JpegOptions.Quality);
    FProgressive->setChecked(o.JpegOptions.ProgressiveEncoding);
    FSmoothing->setChecked(o.JpegOptions.Smoothing);
    FGrayscale->setChecked(o.JpegOptions.Grayscale);
    ShowJpegExtensions(o.JpegOptions.Extensions);
    FMetaColor->SetColor(o.MetaBackColor);
    FIconColor->SetColor(o.IconBackColor);
    FTransparent->setChecked(o.GifOptions.IsTransparent);
    Select(FGifCompression, o.GifOptions.Compression);
    FGifColor->SetColor(o.GifOptions.BackColor);
    FSliders[1]->setValue(o.PngOptions.CompressionLevel);
    Select(FPngInterlace, o.PngOptions.InterlaceMethod);
    FUseBackground->setChecked(o.PngOptions.UseCustomColor);
    FPngColor->SetColor(o.PngOptions.BackColor);
    Select(FTgaFormat, o.TgaPixelFormat);
    FSliders[2]->setValue(o.TifOptions.CompressionQuality);
    Select(FTifCompression, o.TifOptions.Compression);
    FSliders[3]->setValue(o.Jp2Quality);
    FMaxPixels->setValue(o.MaxPixels);
    Select(FExistingFiles, o.ExistingFiles);
    FKeepTime->setChecked(o.KeepTime);
    FAutoOrient->setChecked(o.AutoOrient);
    FKeepMetadata->setChecked(o.KeepMetadata);
    Select(FPpmMode, o.PpmMode);
    // A slider already at its value keeps its edit and field as they were.
    for (QSlider* slider : FSliders)
        emit slider->valueChanged(slider->value());
}
