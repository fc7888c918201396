// The options page: every control and the field it drives, the folder and
// colour dialogs, "Default" and "Save", and the settings file read into the
// page and written from it.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "AppTestSupport.h"
#include "ColorBox.h"
#include "IniFile.h"
#include "OptionsPage.h"

namespace {

// Looks a control up anywhere under the options page by object name. A missing name stops the
// whole test program through qFatal instead of failing one test, so every later dereference can
// count on a live pointer.
template <class T> T* Control(TMainForm& form, const char* name)
{
    T* control = form.OptionsPage()->findChild<T*>(name);
    if (control == nullptr)
        qFatal("no control %s", name);
    return control;
}

QString EditText(TMainForm& form, const char* name)
{
    return Control<QLineEdit>(form, name)->text();
}

void Click(TMainForm& form, const char* name)
{
    // click() goes through the button's own handling, so a checkable box toggles and a radio
    // button checks itself before the page's slots run, as with a real click.
    Control<QAbstractButton>(form, name)->click();
}

void PickEntry(TMainForm& form, const char* boxName, const QString& entry)
{
    // findText matches the entry text exactly. Emitting activated imitates a user's choice, which
    // setCurrentIndex alone would not signal, so the page's handler for a chosen entry runs.
    TColorBox* box = Control<TColorBox>(form, boxName);
    const int index = box->findText(entry);
    if (index < 0)
        qFatal("no colour entry %s", qPrintable(entry));
    emit box->activated(index);
}

QStringList CheckedBoxes(TMainForm& form, const QStringList& names)
{
    // Names come back in the order of names, not of the page, so callers compare against lists
    // written in that same order.
    QStringList checked;
    for (const QString& name : names)
        if (Control<QAbstractButton>(form, qPrintable(name))->isChecked())
            checked << name;
    return checked;
}

// The four extension boxes, shared by the extension checks, the load cases and the save test;
// CheckedBoxes reports ticked ones in this order.
const QStringList JpegBoxes = {"cbJPG", "cbJPEG", "cbJPE", "cbJFIF"};

// The control of a page by its object name; fails when the page has none.
template <class T> T* OnPage(QWidget* page, const char* name)
{
    // Unlike Control, the search starts at the given page, so a control placed on another page is
    // reported as missing here.
    T* control = page->findChild<T*>(name);
    if (control == nullptr)
        qFatal("no %s on page %s", name, qPrintable(page->objectName()));
    return control;
}

} // namespace

class OptionsPageTest : public QObject {
    Q_OBJECT
private slots:
    void listShowsTenPagesWithHeadings();
    void everyRowHasItsControlOnItsPage();
    void everyControlDrivesItsField();
    void stepButtonsAndSlidersStayInRange();
    void colourBoxes();
    void destinationAndFolderDialog();
    void loadCases_data();
    void loadCases();
    void saveWritesTheFieldsAndTheyAreKeptBetweenStarts();
    void defaultResetsFieldsAndControlsButNotTheFile();
    void unwritableFileIsReported();
};

void OptionsPageTest::listShowsTenPagesWithHeadings()
{
    TTestForm test;
    TOptionsPage* page = test.Form().OptionsPage();
    // List captions carry two leading spaces, unlike the page headings compared below.
    const QStringList captions = {"  Global Options", "  META Options", "  ICON Options", "  JPEG Options",
                                  "  GIF Options",    "  PNG Options",  "  TGA Options",  "  TIF Options",
                                  "  JP2 Options",    "  PPM Options"};
    const QStringList pages = {"global", "meta", "icon", "jpeg", "gif", "png", "tga", "tif", "jp2", "ppm"};
    const QStringList headings = {"Save Directory", "Meta Options", "Icon Options", "Jpeg Options", "Gif Options",
                                  "Png Options",    "Tga Options",  "Tif Options",  "JP2 Options",  "Ppm Options"};
    // Ten list entries and ten stacked pages, with the first page current before anything is
    // chosen.
    QCOMPARE(page->lvOptions()->topLevelItemCount(), 10);
    QCOMPARE(page->PageControl2()->count(), 10);
    QCOMPARE(page->PageControl2()->currentIndex(), 0);
    for (int i = 0; i < 10; ++i) {
        QTreeWidgetItem* entry = page->lvOptions()->topLevelItem(i);
        QCOMPARE(entry->text(0), captions[i]);
        QVERIFY(!entry->icon(0).isNull());
        // Choosing an entry must switch the stack to the page at the same position, named as in
        // pages, with its own heading label and at least one heading line.
        page->lvOptions()->setCurrentItem(entry);
        QWidget* shown = page->PageControl2()->currentWidget();
        QCOMPARE(shown->objectName(), pages[i]);
        QVERIFY(!page->PageControl2()->isHidden());
        const QLabel* heading = shown->findChild<QLabel*>("PageHeading");
        QVERIFY(heading != nullptr);
        QCOMPARE(heading->text(), headings[i]);
        QVERIFY(!shown->findChildren<QFrame*>("HeadingLine").isEmpty());
    }
    // With no entry selected the stack is hidden rather than left on the last page.
    page->lvOptions()->clearSelection();
    QVERIFY(page->PageControl2()->isHidden());
}

// The pages are made from the option table: each row's control is on the
// page it names, with the object names, captions and range of the row.
void OptionsPageTest::everyRowHasItsControlOnItsPage()
{
    TTestForm test;
    QStackedWidget* pages = test.Form().OptionsPage()->PageControl2();
    int shown = 0;
    for (const TOptionInfo& row : OptionTable()) {
        const QString where = QString("%1/%2").arg(row.Section, row.Key);
        // Rows with an empty page name have no control on any page and are not counted.
        if (row.Control.Page[0] == '\0')
            continue;
        // Only direct children of the stack are searched, so the name must be one of the pages
        // themselves, not a widget inside one.
        QWidget* page = pages->findChild<QWidget*>(row.Control.Page, Qt::FindDirectChildrenOnly);
        QVERIFY2(page != nullptr, qPrintable(where));
        ++shown;
        // Group captions are checked against the page's SubHeading labels, because radio groups,
        // sliders, spin boxes, colour boxes and the extension boxes show the caption as a heading
        // rather than on the control.
        QStringList headings;
        for (const QLabel* label : page->findChildren<QLabel*>("SubHeading"))
            headings << label->text();
        const QString caption = QString::fromUtf8(row.Caption);
        switch (row.Kind) {
        case TOptionKind::okBool:
            if (row.Choices.empty()) {
                QCOMPARE(OnPage<QCheckBox>(page, row.Control.Name)->text(), caption);
                break;
            }
            // A boolean row with choices is shown as radio buttons, so it takes the choice checks
            // below instead of a check box.
            [[fallthrough]];
        case TOptionKind::okChoice:
            for (const TOptionChoice& choice : row.Choices)
                QCOMPARE(OnPage<QRadioButton>(page, choice.Control)->text(), QString::fromUtf8(choice.Caption));
            QVERIFY2(caption.isEmpty() || headings.contains(caption), qPrintable(where));
            break;
        case TOptionKind::okInteger:
            // A row with an edit name is a slider paired with a read-only edit; without one it is
            // a spin box.
            if (row.Control.Edit[0] != '\0') {
                QSlider* slider = OnPage<QSlider>(page, row.Control.Name);
                QCOMPARE(slider->minimum(), row.Minimum);
                QCOMPARE(slider->maximum(), row.Maximum);
                QVERIFY(OnPage<QLineEdit>(page, row.Control.Edit)->isReadOnly());
                QStringList ends;
                // The end labels are sought in the slider's parent widget and must read low end,
                // then high end, in that order.
                for (const QLabel* label : slider->parentWidget()->findChildren<QLabel*>("SliderEnd"))
                    ends << label->text();
                QCOMPARE(ends, QStringList({row.Control.LowEnd, row.Control.HighEnd}));
            } else {
                QSpinBox* box = OnPage<QSpinBox>(page, row.Control.Name);
                QCOMPARE(box->minimum(), row.Minimum);
                QCOMPARE(box->maximum(), row.Maximum);
                QCOMPARE(box->singleStep(), row.Control.Step);
                // The special value text is what the spin box shows at its minimum; rows without
                // one compare against an empty text.
                QCOMPARE(box->specialValueText(), QString::fromUtf8(row.Control.MinimumText));
            }
            QVERIFY2(headings.contains(caption), qPrintable(where));
            break;
        case TOptionKind::okColor:
            OnPage<TColorBox>(page, row.Control.Name);
            QVERIFY2(headings.contains(caption), qPrintable(where));
            break;
        case TOptionKind::okExtensions:
            for (const QString& name : JpegBoxes)
                OnPage<QCheckBox>(page, qPrintable(name));
            QVERIFY2(headings.contains(caption), qPrintable(where));
            break;
        case TOptionKind::okText:
            // A text row's edit starts out holding the row's caption.
            QCOMPARE(OnPage<QLineEdit>(page, row.Control.Name)->text(), caption);
            break;
        }
    }
    // Guards against an empty or fully skipped table, which would let the loop pass without
    // checking anything.
    QVERIFY(shown > 0);
}

void OptionsPageTest::everyControlDrivesItsField()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // A reference to the live settings, so every check below sees the state after the controls'
    // handlers ran; the test starts from the defaults.
    const TConvertOptions& o = form.Settings().Options;
    QCOMPARE(o, TConvertOptions{});

    struct TCase {
        const char* Control;
        std::function<bool(const TConvertOptions&)> Holds;
    };
    // Each click in turn, with what the fields must show afterwards.
    const TCase cases[] = {
        {"cbProgressiveEncoding", [](auto& v) { return v.JpegOptions.ProgressiveEncoding; }},
        {"cbSmoothing", [](auto& v) { return !v.JpegOptions.Smoothing; }},
        {"cbGrayscale", [](auto& v) { return v.JpegOptions.Grayscale; }},
        {"cbJPEG", [](auto& v) { return v.JpegOptions.Extensions == (jeJpg | jeJpeg); }},
        {"cbJFIF", [](auto& v) { return v.JpegOptions.Extensions == (jeJpg | jeJpeg | jeJfif); }},
        {"cbJPG", [](auto& v) { return v.JpegOptions.Extensions == (jeJpeg | jeJfif); }},
        {"cbTransparent", [](auto& v) { return v.GifOptions.IsTransparent; }},
        {"rbRLE", [](auto& v) { return v.GifOptions.Compression == 1; }},
        {"rbLZW", [](auto& v) { return v.GifOptions.Compression == 0; }},
        {"rbAdam7", [](auto& v) { return v.PngOptions.InterlaceMethod == 1; }},
        {"cbUseBackground", [](auto& v) { return v.PngOptions.UseCustomColor; }},
        {"rb16bits", [](auto& v) { return v.TgaPixelFormat == 5; }},
        {"rb32bits", [](auto& v) { return v.TgaPixelFormat == 7; }},
        {"rbJPEG", [](auto& v) { return v.TifOptions.Compression == 6; }},
        {"rbZLib", [](auto& v) { return v.TifOptions.Compression == 5; }},
        {"rbASCII", [](auto& v) { return v.PpmMode == 0; }},
        {"rbBinary", [](auto& v) { return v.PpmMode == 1; }},
        {"cbAutoOrient", [](auto& v) { return !v.AutoOrient; }},
        {"cbKeepMetadata", [](auto& v) { return v.KeepMetadata; }},
    };
    // The clicks are cumulative and their order matters: cbJPEG adds to the default jeJpg, cbJFIF
    // adds a third flag, and cbJPG then unticks the default, leaving jeJpeg | jeJfif. Smoothing
    // and AutoOrient start on, so one click turns them off; rbLZW and rbZLib undo rbRLE and
    // rbJPEG; rb16bits and rb32bits give the field 5 and then 7.
    for (const TCase& entry : cases) {
        Click(form, entry.Control);
        // The control's name is the failure message, so a failing step names the click that broke
        // it.
        QVERIFY2(entry.Holds(o), entry.Control);
    }

    struct TSliderCase {
        const char* Slider;
        const char* Edit;
        int Position;
        std::function<int(const TConvertOptions&)> Field;
    };
    const TSliderCase sliders[] = {
        {"sdJPEGQuality", "etJPEGQuality", 93, [](auto& v) { return int(v.JpegOptions.Quality); }},
        {"sdPNGQuality", "etPNGQuality", 2, [](auto& v) { return int(v.PngOptions.CompressionLevel); }},
        {"sdTIFQuality", "etTIFQuality", 41, [](auto& v) { return int(v.TifOptions.CompressionQuality); }},
        {"sdJP2Quality", "etJP2Quality", 100, [](auto& v) { return int(v.Jp2Quality); }},
    };
    // Each slider moves in pages of five, and setting its position must reach the field and the
    // read-only edit beside it; the JP2 case uses the top of its range, 100.
    for (const TSliderCase& entry : sliders) {
        QSlider* slider = Control<QSlider>(form, entry.Slider);
        QCOMPARE(slider->pageStep(), 5);
        // setValue emits the slider's value change just as a drag would, so the page's handler
        // updates field and edit.
        slider->setValue(entry.Position);
        QCOMPARE(entry.Field(o), entry.Position);
        QCOMPARE(EditText(form, entry.Edit), QString::number(entry.Position));
        QVERIFY(Control<QLineEdit>(form, entry.Edit)->isReadOnly());
    }

    // The pixel limit: a count from 0 ("No limit") to what the program can address.
    QSpinBox* limit = Control<QSpinBox>(form, "seMaxPixels");
    QCOMPARE(limit->value(), 178956970);
    QCOMPARE(limit->maximum(), 268435456);
    // A value in between reaches the field unchanged.
    limit->setValue(1000000);
    QCOMPARE(o.MaxPixels, 1000000);
    // Zero is the spin box's minimum, where it shows its special value text instead of a number,
    // and the field stores 0 as well.
    limit->setValue(0);
    QCOMPARE(limit->text(), QString("No limit"));
    QCOMPARE(o.MaxPixels, 0);
}

void OptionsPageTest::stepButtonsAndSlidersStayInRange()
{
    TTestForm test;
    TMainForm& form = test.Form();
    const TConvertOptions& o = form.Settings().Options;
    // JPEG quality starts at 70 and the PNG level at 7; the steps below count from these values.
    QCOMPARE(EditText(form, "etJPEGQuality"), QString("70"));
    QCOMPARE(EditText(form, "etPNGQuality"), QString("7"));

    // A press of the mouse is enough, as with the real buttons.
    QTest::mousePress(Control<QToolButton>(form, "sdJPEGQualityUp"), Qt::LeftButton);
    // One press and release moves quality by exactly one, 70 to 71, so the release adds no second
    // step.
    QTest::mouseRelease(Control<QToolButton>(form, "sdJPEGQualityUp"), Qt::LeftButton);
    QCOMPARE(int(o.JpegOptions.Quality), 71);
    QCOMPARE(EditText(form, "etJPEGQuality"), QString("71"));

    struct TStep {
        int Tag;
        int Times;
        std::function<int(const TConvertOptions&)> Field;
        int Expected;
    };
    // Tags address the step buttons directly, and the expected values show which button each is: 1
    // lowers JPEG quality (71 - 3 = 68), 2 and 3 raise and lower the PNG level, 4 and 5 raise and
    // lower TIF quality, 6 and 7 raise and lower JP2 quality. Values stay in range: 12 presses
    // down from 9 stop at 0, and 40 presses up from 70 stop at 100, so one press down then gives
    // 99.
    const TStep steps[] = {
        {1, 3, [](auto& v) { return int(v.JpegOptions.Quality); }, 68},
        {2, 5, [](auto& v) { return int(v.PngOptions.CompressionLevel); }, 9}, // the up button at 9 leaves 9
        {3, 12, [](auto& v) { return int(v.PngOptions.CompressionLevel); }, 0},
        {4, 40, [](auto& v) { return int(v.TifOptions.CompressionQuality); }, 100},
        {5, 1, [](auto& v) { return int(v.TifOptions.CompressionQuality); }, 99},
        {7, 75, [](auto& v) { return int(v.Jp2Quality); }, 0},
        {6, 2, [](auto& v) { return int(v.Jp2Quality); }, 2},
    };
    for (const TStep& step : steps) {
        for (int i = 0; i < step.Times; ++i)
            form.OptionsPage()->StepButtonMouseDown(step.Tag);
        QCOMPARE(step.Field(o), step.Expected);
    }
    // The edits follow the step buttons as well as the fields.
    QCOMPARE(EditText(form, "etPNGQuality"), QString("0"));
    QCOMPARE(EditText(form, "etJP2Quality"), QString("2"));
}

void OptionsPageTest::colourBoxes()
{
    TTestForm test;
    TMainForm& form = test.Form();
    const TConvertOptions& o = form.Settings().Options;
    TColorBox* meta = Control<TColorBox>(form, "ccbMETA");
    // The box starts on White, with Custom... as its first entry, and lists named colours and
    // system colours alike.
    QCOMPARE(meta->currentText(), QString("White"));
    QCOMPARE(meta->itemText(0), QString("Custom..."));
    for (const char* name : {"Black", "Olive green", "Money green", "Medium gray", "Desktop background",
                             "Dark shadow 3D elements", "Tooltip background"})
        QVERIFY2(meta->findText(name) >= 0, name);

    // Each box writes its own field; a named colour stores its colour value.
    PickEntry(form, "ccbMETA", "Navy blue");
    QCOMPARE(o.MetaBackColor, clNavy);
    PickEntry(form, "ccbICON", "Button face"); // a system colour keeps its code
    QCOMPARE(o.IconBackColor, SystemColor(COLOR_BTNFACE));
    PickEntry(form, "ccbGIF", "Red");
    QCOMPARE(o.GifOptions.BackColor, clRed);

    // The scripted desktop answers the next colour dialog with this colour. Choosing Custom...
    // opens the dialog, stores the answer as an RGB value and selects an entry named Custom 1.
    test.Desktop().NextColor = QColor(0x12, 0x34, 0x56);
    PickEntry(form, "ccbPNG", "Custom...");
    QCOMPARE(o.PngOptions.BackColor, RGB(0x12, 0x34, 0x56));
    QCOMPARE(Control<TColorBox>(form, "ccbPNG")->currentText(), QString("Custom 1"));
    test.Desktop().NextColor = std::nullopt; // cancelled: nothing changes
    PickEntry(form, "ccbPNG", "Custom...");
    QCOMPARE(o.PngOptions.BackColor, RGB(0x12, 0x34, 0x56));
    QCOMPARE(Control<TColorBox>(form, "ccbPNG")->currentText(), QString("Custom 1"));
    // Both choices of Custom... ran the dialog, the cancelled one included.
    QCOMPARE(test.Desktop().ColorDialogRuns, 2);
}

void OptionsPageTest::destinationAndFolderDialog()
{
    TTestForm test;
    TMainForm& form = test.Form();
    QLineEdit* directory = Control<QLineEdit>(form, "etSaveDirectory");
    QPushButton* select = Control<QPushButton>(form, "btSelectDir");
    // In same-directory mode the edit holds the prompt as its text, and both the edit and the
    // select button are disabled.
    QVERIFY(Control<QRadioButton>(form, "rbSameDir")->isChecked());
    QCOMPARE(directory->text(), QString("Select a directory..."));
    QVERIFY(!directory->isEnabled() && !select->isEnabled());

    // Other-directory mode clears the edit and enables both controls.
    Click(form, "rbOtherDir");
    QVERIFY(!form.Settings().SameDirectory);
    QCOMPARE(directory->text(), QString());
    QVERIFY(directory->isEnabled() && select->isEnabled());

    // The desktop's folder dialog returns this path. The dialog is titled with the prompt text,
    // and the page appends a slash, so /srv/pictures/out becomes /srv/pictures/out/ in both the
    // edit and OutputPath.
    test.Desktop().NextFolder = "/srv/pictures/out";
    select->click();
    QCOMPARE(test.Desktop().FolderDialogTitles, QStringList({"Select a directory..."}));
    QCOMPARE(directory->text(), QString("/srv/pictures/out/"));
    QCOMPARE(form.Settings().OutputPath, std::string("/srv/pictures/out/"));
    test.Desktop().NextFolder.clear(); // cancelled
    select->click();
    // An empty folder answer keeps the earlier path.
    QCOMPARE(form.Settings().OutputPath, std::string("/srv/pictures/out/"));

    // Saving writes the path and the mode to the Settings section, with 0 standing for other
    // directory.
    form.btSaveClick();
    TIniFile ini(test.IniFileName().toStdString());
    QCOMPARE(ini.ReadString("Settings", "Path", "?"), std::string("/srv/pictures/out/"));
    QCOMPARE(ini.ReadInteger("Settings", "SameDirectory", -1), 0);

    // Going back to same-directory mode empties OutputPath and puts the prompt back into a
    // disabled edit.
    Click(form, "rbSameDir");
    QVERIFY(form.Settings().SameDirectory);
    QCOMPARE(form.Settings().OutputPath, std::string());
    QCOMPARE(directory->text(), QString("Select a directory..."));
    QVERIFY(!directory->isEnabled());
}

void OptionsPageTest::loadCases_data()
{
    // Each row writes one integer key, loads the page from the file, then checks an edit's text,
    // the ticked boxes of a group, or both.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("edit"); // an edit and the text it shows, or ""
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QStringList>("checked"); // the boxes of the group that are ticked
    QTest::addColumn<QStringList>("group");

    // The TGA radio buttons. File values 3 and 2 pick the 24-bit and 32-bit buttons, while the
    // field values set by clicking 16 and 32 bits are 5 and 7.
    const QStringList tga = {"rb16bits", "rb24bits", "rb32bits"};
    // Ext 5 is 1 + 4 and ticks the first and third boxes of JpegBoxes. Ext 15 expects no box
    // ticked, matching the save test, where unticking all four writes 15. Ext 16 expects only
    // cbJPG, as the defaults show.
    QTest::newRow("Ext 5") << "JPEGOptions"
                           << "Ext" << 5 << ""
                           << "" << QStringList({"cbJPG", "cbJPE"}) << JpegBoxes;
    QTest::newRow("Ext 15") << "JPEGOptions"
                            << "Ext" << 15 << ""
                            << "" << QStringList() << JpegBoxes;
    QTest::newRow("Ext 16") << "JPEGOptions"
                            << "Ext" << 16 << ""
                            << "" << QStringList({"cbJPG"}) << JpegBoxes;
    // Out-of-range values: the JPEG and TIF rows expect 44 in the edit, JP2 expects the top of its
    // range, 100, and a PNG level of 12 expects 9.
    QTest::newRow("JPEG 300") << "JPEGOptions"
                              << "CompressionQuality" << 300 << "etJPEGQuality"
                              << "44" << QStringList() << QStringList();
    QTest::newRow("JP2 300") << "JP2Options"
                             << "CompressionQuality" << 300 << "etJP2Quality"
                             << "100" << QStringList() << QStringList();
    QTest::newRow("TIF 300") << "TIFOptions"
                             << "CompressionQuality" << 300 << "etTIFQuality"
                             << "44" << QStringList() << QStringList();
    QTest::newRow("PNG 12") << "PNGOptions"
                            << "CompressionLevel" << 12 << "etPNGQuality"
                            << "9" << QStringList() << QStringList();
    QTest::newRow("PixelFormat 3") << "TGAOptions"
                                   << "PixelFormat" << 3 << ""
                                   << "" << QStringList({"rb24bits"}) << tga;
    QTest::newRow("PixelFormat 2") << "TGAOptions"
                                   << "PixelFormat" << 2 << ""
                                   << "" << QStringList({"rb32bits"}) << tga;
    QTest::newRow("GIF RLE") << "GIFOptions"
                             << "Compression" << 1 << ""
                             << "" << QStringList({"rbRLE"}) << QStringList({"rbLZW", "rbRLE"});
    // A PPM mode of 7 expects the binary button to be the one ticked.
    QTest::newRow("PPM 7") << "PPMOptions"
                           << "Mode" << 7 << ""
                           << "" << QStringList({"rbBinary"}) << QStringList({"rbASCII", "rbBinary"});
    // Smoothing 0 leaves its box unticked, the opposite of the default.
    QTest::newRow("Smoothing 0") << "JPEGOptions"
                                 << "Smoothing" << 0 << ""
                                 << "" << QStringList() << QStringList({"cbSmoothing"});
}

void OptionsPageTest::loadCases()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QString, edit);
    QFETCH(QString, editText);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, group);

    TTestForm test;
    // Only this one key is written into the test's settings file before loading; every other key
    // is absent from the file.
    TIniFile(test.IniFileName().toStdString()).WriteInteger(section.toStdString(), key.toStdString(), value);
    // Loading fills both the fields and the controls from the file.
    test.Form().LoadSaveOptions(TMainForm::TOptionsMode::Load);
    if (!edit.isEmpty())
        QCOMPARE(EditText(test.Form(), qPrintable(edit)), editText);
    // An empty group makes this compare two empty lists.
    QCOMPARE(CheckedBoxes(test.Form(), group), checked);

    // The fields agree with what the page shows: a fresh start reads the same.
    TSettingsFile file(test.IniFileName().toStdString());
    // An independent read of the same file must give the same fields, so what the page holds after
    // a load is what a fresh start would read.
    TSettings read;
    file.Load(read);
    QCOMPARE(test.Form().Settings().Options, read.Options);
}

void OptionsPageTest::saveWritesTheFieldsAndTheyAreKeptBetweenStarts()
{
    TTestForm test;
    TMainForm& form = test.Form();
    // Only ticked boxes are clicked, so every JPEG box ends unticked.
    for (const QString& box : JpegBoxes)
        if (Control<QCheckBox>(form, qPrintable(box))->isChecked())
            Click(form, qPrintable(box));
    Click(form, "rb32bits");
    Click(form, "rbAdam7");
    // The PNG level is set to its top, 9, and the up step button, tag 2, must leave it there.
    Control<QSlider>(form, "sdPNGQuality")->setValue(9);
    form.OptionsPage()->StepButtonMouseDown(2);
    PickEntry(form, "ccbMETA", "Selection background");
    Control<QSlider>(form, "sdJP2Quality")->setValue(35);
    // Expected file values: no ticked extension box gives Ext 15, the 32-bit button gives
    // PixelFormat 2, and a system colour is written as its system code.
    form.btSaveClick();

    TIniFile ini(test.IniFileName().toStdString());
    QCOMPARE(ini.ReadInteger("JPEGOptions", "Ext", -1), 15);
    QCOMPARE(ini.ReadInteger("TGAOptions", "PixelFormat", -1), 2);
    QCOMPARE(ini.ReadInteger("PNGOptions", "InterlaceMethod", -1), 1);
    QCOMPARE(ini.ReadInteger("PNGOptions", "CompressionLevel", -1), 9);
    QCOMPARE(ini.ReadInteger("METAOptions", "BackColor", 0), int(SystemColor(COLOR_HIGHLIGHT)));
    QCOMPARE(ini.ReadInteger("JP2Options", "CompressionQuality", -1), 35);

    // A second form built from the same file, help file and desktop services stands for the next
    // start; its fields and controls must match what was saved.
    TMainForm restarted({test.IniFileName().toStdString(), test.HelpFileName(), test.Desktop().Services()});
    QCOMPARE(restarted.Settings().Options, form.Settings().Options);
    QCOMPARE(CheckedBoxes(restarted, JpegBoxes), QStringList());
    QVERIFY(restarted.OptionsPage()->findChild<QRadioButton*>("rb32bits")->isChecked());
    QCOMPARE(EditText(restarted, "etJP2Quality"), QString("35"));
    QCOMPARE(restarted.OptionsPage()->findChild<TColorBox*>("ccbMETA")->currentText(), QString("Selection background"));
}

void OptionsPageTest::defaultResetsFieldsAndControlsButNotTheFile()
{
    TTestForm test;
    TMainForm& form = test.Form();
    Click(form, "cbGrayscale");
    Click(form, "rbRLE");
    Click(form, "rbOtherDir");
    test.Desktop().NextFolder = "/srv/out";
    Click(form, "btSelectDir");
    Control<QSlider>(form, "sdTIFQuality")->setValue(12);
    PickEntry(form, "ccbGIF", "Teal");
    form.btSaveClick();
    // The file's bytes right after saving, kept to show that Default writes nothing.
    const QByteArray saved = [&] {
        QFile file(test.IniFileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // Default restores every option to its default value and returns to same-directory mode with
    // an empty path. The controls follow: smoothing ticked, LZW, a TIF edit of 70, White, only
    // cbJPG, and the 24-bit button.
    Click(form, "btDefault");
    QCOMPARE(form.Settings().Options, TConvertOptions{});
    QVERIFY(form.Settings().SameDirectory);
    QCOMPARE(form.Settings().OutputPath, std::string());
    QVERIFY(!Control<QCheckBox>(form, "cbGrayscale")->isChecked());
    QVERIFY(Control<QCheckBox>(form, "cbSmoothing")->isChecked());
    QVERIFY(Control<QRadioButton>(form, "rbLZW")->isChecked());
    QVERIFY(Control<QRadioButton>(form, "rbSameDir")->isChecked());
    QCOMPARE(EditText(form, "etSaveDirectory"), QString("Select a directory..."));
    QCOMPARE(EditText(form, "etTIFQuality"), QString("70"));
    QCOMPARE(Control<TColorBox>(form, "ccbGIF")->currentText(), QString("White"));
    QCOMPARE(CheckedBoxes(form, JpegBoxes), QStringList({"cbJPG"}));
    QVERIFY(Control<QRadioButton>(form, "rb24bits")->isChecked());

    // The file still holds exactly the bytes saved before Default.
    QFile file(test.IniFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void OptionsPageTest::unwritableFileIsReported()
{
    QTemporaryDir folder;
    const std::string iniName = QDir(folder.path()).filePath("data/options.ini").toStdString(); // no "data"
    // Two OK answers are queued, one for each error message expected below.
    TScriptedDesktop desktop;
    desktop.Answers = {QMessageBox::Ok, QMessageBox::Ok};
    // Building the form already tries to write the file, so the error appears once before any
    // save; the form still comes up with default options and controls.
    TMainForm form({iniName, QString(), desktop.Services()});
    QCOMPARE(desktop.Messages.size(), 1);
    QCOMPARE(desktop.Messages[0].Icon, QMessageBox::Critical);
    QCOMPARE(desktop.Messages[0].Text, QString::fromStdString("Unable to write to " + iniName));
    QCOMPARE(form.Settings().Options, TConvertOptions{});
    QCOMPARE(EditText(form, "etJPEGQuality"), QString("70"));

    // Saving tries again and reports the same text, and no file appears, since its folder does not
    // exist.
    form.btSaveClick();
    QCOMPARE(desktop.Messages.size(), 2);
    QCOMPARE(desktop.Messages[1].Text, desktop.Messages[0].Text);
    QVERIFY(!QFile::exists(QString::fromStdString(iniName)));
}

QTEST_MAIN(OptionsPageTest)
#include "OptionsPageTest.moc"
