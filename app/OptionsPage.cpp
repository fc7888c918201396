/*
 * Builds the options tab: a list of pages on the left and, on the right, a stack of pages with
 * Default and Save below. Each page is built from the rows of OptionTable whose page name matches,
 * grouped into lines. Every control writes user changes into the shared TSettings through Store.
 * Every control also registers a Show closure in FControls that copies the settings back into the
 * widget. ResetOptionControls and ShowSettings walk those closures, so they only work once
 * BuildPages has filled FControls; the constructor keeps that order.
 */
#include "OptionsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "ColorBox.h"
#include "ImageListPictures.h"

namespace {

// A page of option groups: its entry in the list and its heading.
struct TPageEntry {
    // LinesOf compares this name with each table row's Control.Page using qstrcmp.
    const char* Name; // the page's object name, which the rows of the option table name
    const char* ListCaption;
    int Picture;
    const char* Heading;
};

// The list rows and the stacked pages are both built from this array in this order. lvOptionsClick
// relies on this, because it turns a list row's index straight into a page index.
constexpr TPageEntry PageEntries[TOptionsPage::PageCount] = {
    {"global", "  Global Options", 33, "Save Directory"}, {"meta", "  META Options", 4, "Meta Options"},
    {"icon", "  ICON Options", 10, "Icon Options"},       {"jpeg", "  JPEG Options", 2, "Jpeg Options"},
    {"gif", "  GIF Options", 3, "Gif Options"},           {"png", "  PNG Options", 6, "Png Options"},
    {"tga", "  TGA Options", 8, "Tga Options"},           {"tif", "  TIF Options", 9, "Tif Options"},
    {"jp2", "  JP2 Options", 11, "JP2 Options"},          {"ppm", "  PPM Options", 48, "Ppm Options"},
};

constexpr int ButtonBarHeight = 36;
constexpr int SliderPageStep = 5;
// A line of controls: indented under its heading, its controls this far apart.
constexpr int LineIndent = 12;
constexpr int LineSpacing = 16;
// TControlLine::clSpread: a line this much further down, its controls as far
// apart as radio buttons in a row.
constexpr int SpreadTop = 4;
constexpr int RadioSpacing = 24;
constexpr int RadioColumnSpacing = 4;
// The destination folder sits under the text of the radio buttons.
constexpr int FolderIndent = 18;

QString Caption(const TOptionInfo& row)
{
    return QString::fromUtf8(row.Caption);
}

// A check box carries its caption; the destination folder shows it inside
// its edit; every other control has it as a heading above its line.
bool HasHeading(const TOptionInfo& row)
{
    // A bool with choices is shown as radio buttons and still gets a heading. A row whose caption
    // is empty never gets one.
    const bool checkBox = row.Kind == TOptionKind::okBool && row.Choices.empty();
    return !checkBox && row.Kind != TOptionKind::okText && row.Caption[0] != '\0';
}

// The rows of a page, line by line, in the order of their places on it.
std::vector<std::vector<const TOptionInfo*>> LinesOf(const char* page)
{
    std::vector<const TOptionInfo*> rows;
    for (const TOptionInfo& row : OptionTable())
        if (qstrcmp(row.Control.Page, page) == 0)
            rows.push_back(&row);
    // stable_sort keeps table order among rows with equal Order, so ties keep a fixed placement.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TOptionInfo* a, const TOptionInfo* b) { return a->Control.Order < b->Control.Order; });
    std::vector<std::vector<const TOptionInfo*>> lines;
    for (const TOptionInfo* row : rows) {
        // A clBeside row joins the line before it; any other row starts a new line. The first row
        // always starts a line. For example, rows A, B (clBeside) and C give the lines [A, B] and
        // [C].
        if (lines.empty() || row->Control.Line != TControlLine::clBeside)
            lines.emplace_back();
        lines.back().push_back(row);
    }
    return lines;
}

// A heading with the thin silver line that runs beside it to the right edge.
QWidget* NewHeading(const QString& text, bool main)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Sub-headings get 6 pixels above them to separate them from the line before; the page heading
    // gets none.
    layout->setContentsMargins(0, main ? 0 : 6, 0, 2);
    layout->setSpacing(6);
    auto* label = new QLabel(text);
    label->setObjectName(main ? "PageHeading" : "SubHeading");
    auto* line = new QFrame;
    line->setObjectName("HeadingLine");
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(label);
    // The stretch factor makes the silver line take all the width the label leaves.
    layout->addWidget(line, 1);
    return row;
}

QToolButton* NewStepButton(QWidget* parent, int tag, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setProperty("Tag", tag);
    button->setArrowType(arrow);
    button->setObjectName("StepButton");
    // Two of these stacked with no spacing make a 22-pixel spinner beside the slider's edit.
    button->setFixedSize(16, 11);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A widget that holds a control's parts in a row or a column, without margins.
std::pair<QWidget*, QBoxLayout*> NewGroup(QBoxLayout::Direction direction, int spacing)
{
    auto* group = new QWidget;
    auto* layout = new QBoxLayout(direction, group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return {group, layout};
}

} // namespace

// Building the pages fills FControls. ResetOptionControls then writes the defaults of every row
// that has a control into settings, so constructing the page overwrites those fields.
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
    // Called directly as well as through the selection signal, so the page shown always matches
    // the selection once construction ends.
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
    for (const TPageEntry& entry : PageEntries) {
        auto* item = new QTreeWidgetItem(FOptionsList);
        item->setText(0, entry.ListCaption);
        item->setIcon(0, TImageListPictures::Instance().Picture(entry.Picture));
    }
    // Any selection change, by mouse or keyboard, switches the page.
    connect(FOptionsList, &QTreeWidget::itemSelectionChanged, this, &TOptionsPage::lvOptionsClick);
}

void TOptionsPage::lvOptionsClick()
{
    const QList<QTreeWidgetItem*> selected = FOptionsList->selectedItems();
    // In single-selection mode, ctrl-clicking the selected row can leave nothing selected; the
    // pages are then hidden rather than left showing a stale page.
    if (selected.isEmpty()) {
        FPages->setVisible(false);
        return;
    }
    // The list index equals the page index because both follow PageEntries.
    FPages->setCurrentIndex(FOptionsList->indexOfTopLevelItem(selected.constFirst()));
    FPages->setVisible(true);
}

void TOptionsPage::BuildPages()
{
    for (const TPageEntry& entry : PageEntries) {
        QVBoxLayout* page = NewPage(entry.Name, entry.Heading);
        for (const std::vector<const TOptionInfo*>& line : LinesOf(entry.Name))
            AddLine(page, line);
        // The trailing stretch keeps the lines packed at the top of the page.
        page->addStretch(1);
    }
}

QVBoxLayout* TOptionsPage::NewPage(const char* name, const char* heading)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 10, 14, 6);
    layout->setSpacing(5);
    layout->addWidget(NewHeading(heading, true));
    FPages->addWidget(page);
    return layout;
}

void TOptionsPage::AddLine(QVBoxLayout* page, const std::vector<const TOptionInfo*>& rows)
{
    // The headings of all rows in the line go above it, in order, before the single row of
    // controls.
    for (const TOptionInfo* row : rows)
        if (HasHeading(*row))
            page->addWidget(NewHeading(Caption(*row), false));
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    // Only the first row's Line value decides the margins and spacing for the whole line.
    const bool spread = rows.front()->Control.Line == TControlLine::clSpread;
    layout->setContentsMargins(LineIndent, spread ? SpreadTop : 0, 0, 0);
    layout->setSpacing(spread ? RadioSpacing : LineSpacing);
    bool filled = false;
    for (const TOptionInfo* row : rows) {
        const auto [control, fills] = NewControl(*row);
        layout->addWidget(control, fills ? 1 : 0);
        filled = filled || fills;
    }
    // When no control takes the spare width, a trailing stretch keeps the controls packed to the
    // left.
    if (!filled)
        layout->addStretch(1);
    page->addWidget(line);
}

std::pair<QWidget*, bool> TOptionsPage::NewControl(const TOptionInfo& row)
{
    switch (row.Kind) {
    case TOptionKind::okBool:
        if (row.Choices.empty())
            return {NewCheckBox(row), false};
        // A bool with choices is laid out exactly like a choice row; the button ids carry its
        // values.
        [[fallthrough]];
    case TOptionKind::okChoice:
        // Only a column of radio buttons takes the line's spare width.
        return {NewRadioButtons(row), row.Control.Line == TControlLine::clColumn};
    case TOptionKind::okInteger:
        // A row that names a readout edit gets a slider; any other integer row gets a spin box.
        if (row.Control.Edit[0] != '\0')
            return {NewSlider(row), true};
        return {NewCountBox(row), false};
    case TOptionKind::okColor:
        return {NewColorBox(row), false};
    case TOptionKind::okExtensions:
        return {NewExtensionBoxes(row), false};
    case TOptionKind::okText:
        return {NewFolder(row), true};
    }
    // This is reached only for a kind value outside the cases above, which gets an empty
    // placeholder widget.
    return {new QWidget, false};
}

void TOptionsPage::Store(const TOptionInfo& row, int value)
{
    // Any value stored to a row that is some control's UnusedWhen clears that control's text,
    // whichever choice was clicked. The control is then re-shown with its new enabled state.
    row.Set(FSettings, value);
    // A click on the row that leaves a text unused forgets the text: after
    // "Other directory..." the run waits for a folder to be chosen.
    for (const TControl& control : FControls)
        if (control.UnusedWhen == &row) {
            FSettings.*control.Row->Text = std::string();
            control.Show(FSettings);
        }
}

QWidget* TOptionsPage::NewCheckBox(const TOptionInfo& row)
{
    auto* box = new QCheckBox(Caption(row));
    box->setObjectName(row.Control.Name);
    // clicked fires only on user action, not on setChecked. The Show closure therefore needs no
    // signal blocker, and the same holds for the radio and extension boxes. The closures keep
    // references to table rows, so those rows must outlive this page.
    connect(box, &QCheckBox::clicked, this, [this, &row](bool on) { Store(row, on ? 1 : 0); });
    FControls.push_back({&row, [box, &row](const TSettings& s) { box->setChecked(row.Get(s) != 0); }});
    return box;
}

QWidget* TOptionsPage::NewRadioButtons(const TOptionInfo& row)
{
    const bool column = row.Control.Line == TControlLine::clColumn;
    auto [buttons, layout] = column ? NewGroup(QBoxLayout::TopToBottom, RadioColumnSpacing)
                                    : NewGroup(QBoxLayout::LeftToRight, RadioSpacing);
    auto* group = new QButtonGroup(this);
    // A button's id is the field value of its choice.
    for (const TOptionChoice& choice : row.Choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.Caption), buttons);
        button->setObjectName(choice.Control);
        // The id is the choice's value, so idClicked hands Store the field value directly.
        group->addButton(button, choice.Value);
        layout->addWidget(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this, &row](int id) { Store(row, id); });
    FControls.push_back({&row, [group, &row](const TSettings& s) {
                             // A value of no choice leaves the buttons as they are.
                             if (QAbstractButton* button = group->button(row.Get(s)))
                                 button->setChecked(true);
                         }});
    return buttons;
}

QWidget* TOptionsPage::NewSlider(const TOptionInfo& row)
{
    auto [parts, layout] = NewGroup(QBoxLayout::LeftToRight, 8);
    auto* low = new QLabel(row.Control.LowEnd);
    low->setObjectName("SliderEnd");
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(row.Control.Name);
    slider->setRange(row.Minimum, row.Maximum);
    slider->setSingleStep(1);
    slider->setPageStep(SliderPageStep);
    slider->setMinimumWidth(150);
    auto* high = new QLabel(row.Control.HighEnd);
    high->setObjectName("SliderEnd");
    auto* edit = new QLineEdit;
    edit->setObjectName(row.Control.Edit);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    edit->setFixedWidth(40);

    auto* steps = new QWidget;
    auto* stepLayout = new QVBoxLayout(steps);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(0);
    // Tags are numbered by slider creation order. For example, the third slider (index 2) gets tag
    // 4 for up and tag 5 for down.
    const int firstTag = 2 * static_cast<int>(FSliders.size());
    for (int offset = 0; offset < 2; ++offset) {
        QToolButton* button = NewStepButton(steps, firstTag + offset, offset == 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setObjectName(QString("%1%2").arg(row.Control.Name, offset == 0 ? "Up" : "Down"));
        connect(button, &QToolButton::pressed, this, [this, tag = firstTag + offset] { StepButtonMouseDown(tag); });
        stepLayout->addWidget(button);
    }
    FSliders.push_back(slider);
    layout->addWidget(low);
    layout->addWidget(slider, 1);
    layout->addWidget(high);
    layout->addSpacing(10);
    layout->addWidget(edit);
    layout->addWidget(steps);

    // valueChanged fires on every change, including the step buttons and the keyboard. Each change
    // refreshes the readout and stores the value.
    connect(slider, &QSlider::valueChanged, this, [this, edit, &row](int position) {
        edit->setText(QString::number(position));
        Store(row, position);
    });
    FControls.push_back({&row, [slider, edit, &row](const TSettings& s) {
                             // Blocking stops setValue from storing the value back through
                             // valueChanged. This also means the readout must be set by hand on
                             // the next line.
                             const QSignalBlocker quiet(slider);
                             slider->setValue(row.Get(s));
                             // The readout shows slider->value(), which setValue clamps to
                             // Minimum..Maximum. A stored value out of range therefore shows
                             // clamped while FSettings keeps the stored value.
                             edit->setText(QString::number(slider->value()));
                         }});
    return parts;
}

QWidget* TOptionsPage::NewCountBox(const TOptionInfo& row)
{
    auto* box = new QSpinBox;
    box->setObjectName(row.Control.Name);
    box->setRange(row.Minimum, row.Maximum);
    box->setSingleStep(row.Control.Step);
    box->setGroupSeparatorShown(true);
    // The special text replaces the number whenever the box sits at its minimum.
    box->setSpecialValueText(QString::fromUtf8(row.Control.MinimumText));
    box->setMinimumWidth(160);
    connect(box, &QSpinBox::valueChanged, this, [this, &row](int value) { Store(row, value); });
    FControls.push_back({&row, [box, &row](const TSettings& s) {
                             const QSignalBlocker quiet(box);
                             box->setValue(row.Get(s));
                         }});
    return box;
}

QWidget* TOptionsPage::NewColorBox(const TOptionInfo& row)
{
    auto* box = new TColorBox(FServices.PickColor);
    box->setObjectName(row.Control.Name);
    box->setFixedWidth(220);
    connect(box, &TColorBox::ColorChanged, this, [this, &row](TColor value) { Store(row, value); });
    FControls.push_back({&row, [box, &row](const TSettings& s) {
                             // valueChanged fires on programmatic changes, so the blocker prevents
                             // Show from storing the value back.
                             const QSignalBlocker quiet(box);
                             box->SetColor(row.Get(s));
                         }});
    return box;
}

// The JPEG extension set: one check box per extension, each for its bit of
// the field, named after it (cbJPG, cbJPEG, ...).
QWidget* TOptionsPage::NewExtensionBoxes(const TOptionInfo& row)
{
    auto [boxes, layout] = NewGroup(QBoxLayout::LeftToRight, RadioSpacing);
    std::vector<std::pair<QCheckBox*, uint8_t>> bits;
    for (const TJpegExtension& extension : kJpegExtensions) {
        auto* box = new QCheckBox(extension.Extension, boxes);
        // The object name drops the extension's first character and upper-cases the rest.
        box->setObjectName("cb" + QString(extension.Extension + 1).toUpper());
        const uint8_t bit = extension.Bit;
        connect(box, &QCheckBox::clicked, this, [this, &row, bit](bool on) {
            // The handler reads the current field and flips only this box's bit. For example, a
            // field of 3 with bit 2 unticked becomes 1.
            const int extensions = row.Get(FSettings);
            Store(row, on ? extensions | bit : extensions & ~bit);
        });
        layout->addWidget(box);
        bits.emplace_back(box, bit);
    }
    // The box and bit pairs are copied into the closure, so the closure outlives the local vector.
    FControls.push_back({&row, [bits, &row](const TSettings& s) {
                             for (const auto& [box, bit] : bits)
                                 box->setChecked((row.Get(s) & bit) != 0);
                         }});
    return boxes;
}

// The destination folder: a read-only edit and "Select", which opens the
// folder dialog. While the row's UnusedWhen row is on, both are greyed and
// the edit shows the row's caption.
QWidget* TOptionsPage::NewFolder(const TOptionInfo& row)
{
    auto* folder = new QWidget;
    auto* layout = new QHBoxLayout(folder);
    layout->setContentsMargins(FolderIndent, 2, 0, 0);
    auto* frame = new QFrame;
    frame->setObjectName("SaveDirectoryPanel");
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(6, 2, 6, 2);
    auto* edit = new QLineEdit;
    edit->setObjectName(row.Control.Name);
    edit->setReadOnly(true);
    edit->setFrame(false);
    frameLayout->addWidget(edit);
    auto* select = new QPushButton("Select");
    select->setObjectName("btSelectDir");
    select->setFixedWidth(80);
    connect(select, &QPushButton::clicked, this, &TOptionsPage::btSelectDirClick);
    layout->addWidget(frame, 1);
    layout->addWidget(select);

    // btSelectDirClick works on the folder row built last.
    FFolderRow = &row;
    FFolderEdit = edit;
    const TOptionInfo* unusedWhen = &FindOption(row.Section, row.Control.UnusedWhen);
    FControls.push_back({&row,
                         [edit, select, &row, unusedWhen](const TSettings& s) {
                             // The folder is in use only while the UnusedWhen row's value is 0.
                             const bool used = unusedWhen->Get(s) == 0;
                             edit->setEnabled(used);
                             select->setEnabled(used);
                             // While unused, the edit shows the caption instead of the stored
                             // text.
                             edit->setText(used ? QString::fromStdString(s.*row.Text) : Caption(row));
                         },
                         unusedWhen});
    return folder;
}

void TOptionsPage::btSelectDirClick()
{
    if (FFolderRow == nullptr)
        return;
    QString folder = FServices.SelectFolder(this, Caption(*FFolderRow));
    // An empty result means the dialog was cancelled, and nothing changes.
    if (folder.isEmpty())
        return;
    folder = QDir::toNativeSeparators(folder);
    // A trailing separator is appended. For example, "/home/u/out" becomes "/home/u/out/" where
    // the native separator is "/".
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    FFolderEdit->setText(folder);
    // The text is written directly rather than through Store, so no UnusedWhen clearing runs for
    // it.
    FSettings.*FFolderRow->Text = folder.toStdString();
}

void TOptionsPage::StepButtonMouseDown(int tag)
{
    // A tag outside 0 to 2 * slider count - 1 is ignored.
    if (tag < 0 || tag >= static_cast<int>(2 * FSliders.size()))
        return;
    QSlider* slider = FSliders[static_cast<size_t>(tag / 2)];
    // Even tags step up and odd tags step down. For example, tag 5 moves slider 2 down by 1.
    const int step = tag % 2 == 0 ? 1 : -1;
    // setValue fires valueChanged, which updates the readout and the settings just as a drag does.
    slider->setValue(std::clamp(slider->value() + step, slider->minimum(), slider->maximum()));
}

void TOptionsPage::ResetOptionControls()
{
    // The defaults are built once, on the first call, and reused by later resets.
    static const TSettings defaults;
    // Only fields behind a control are reset; any other field of settings keeps its value.
    for (const TControl& control : FControls)
        CopyOption(*control.Row, defaults, FSettings);
    ShowSettings();
}

void TOptionsPage::ShowSettings()
{
    // Each control re-reads settings in build order. Controls that block signals, or react only to
    // clicks, write nothing back.
    for (const TControl& control : FControls)
        control.Show(FSettings);
}
