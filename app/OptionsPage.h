#pragma once
// The "Options" page of the main window: the list of option groups on the
// left, one page per group on the right, and the "Default" and "Save"
// buttons. Every control writes its option field at once, so the fields
// always hold what the page shows.

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "SettingsFile.h"
#include "UserServices.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class TColorBox;

class TOptionsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int ListWidth = 146;
    static constexpr int PageCount = 10;
    static inline const QString NoDirectoryText = QStringLiteral("Select a directory...");

    // settings and services belong to the main window, which outlives the page.
    TOptionsPage(TSettings& settings, const TUserServices& services, QWidget* parent = nullptr);

    QTreeWidget* lvOptions() const { return FOptionsList; }
    QStackedWidget* PageControl2() const { return FPages; }
    QPushButton* btDefault() const { return FDefaultButton; }
    QPushButton* btSave() const { return FSaveButton; }

    void lvOptionsClick();
    void rbSameDirClick(int tag);
    void btSelectDirClick();
    // Tags 0..7: even ones step up, odd ones down; two per slider.
    void StepButtonMouseDown(int tag);
    // Every control back to its default (the fields follow).
    void ResetOptionControls();
    // Every control from the fields, as the settings were just read.
    void ShowSettings();

private:
    // Sets every control to the values of s; the fields follow the controls.
    void ShowOptions(const TSettings& s);
    void BuildList();
    void BuildPages();
    void BuildGlobalPage();
    void BuildColorPage(const char* caption, const char* heading, const char* boxName, const QString& prompt,
                        TColor TConvertOptions::*field);
    void BuildJpegPage();
    void BuildGifPage();
    void BuildPngPage();
    void BuildTgaPage();
    void BuildTifPage();
    void BuildJp2Page();
    void BuildPpmPage();

    QVBoxLayout* NewPage(const char* caption, const char* heading);
    QSlider* NewSliderRow(QVBoxLayout* page, const char* sliderName, const char* editName, int firstTag, int maximum,
                          const char* leftEnd, const char* rightEnd, std::function<void(int)> setField);
    QButtonGroup* NewRadioGroup(QVBoxLayout* page, const std::vector<std::pair<const char*, const char*>>& buttons,
                                int firstId, std::function<void(int)> onClick, bool inRow = true);
    QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption, std::function<void(bool)> onClick);
    TColorBox* NewColorBox(QWidget* parent, const char* name, std::function<void(TColor)> setField);
    void SetDestinationControls(bool sameDirectory, const QString& path);
    void ShowJpegExtensions(uint8_t extensions);
    static void Select(QButtonGroup* group, int id);

    TSettings& FSettings;
    const TUserServices& FServices;
    QTreeWidget* FOptionsList = nullptr;
    QStackedWidget* FPages = nullptr;
    QPushButton* FDefaultButton = nullptr;
    QPushButton* FSaveButton = nullptr;

    QButtonGroup* FDestination = nullptr;
    QLineEdit* FSaveDirectory = nullptr;
    QPushButton* FSelectDir = nullptr;
    TColorBox* FMetaColor = nullptr;
    TColorBox* FIconColor = nullptr;
    TColorBox* FGifColor = nullptr;
    TColorBox* FPngColor = nullptr;
    // The sliders of the JPEG, PNG, TIFF and JPEG 2000 values, in step-button order.
    std::array<QSlider*, 4> FSliders{};
    QCheckBox* FProgressive = nullptr;
    QCheckBox* FSmoothing = nullptr;
    QCheckBox* FGrayscale = nullptr;
    std::array<QCheckBox*, 4> FJpegExtensions{};
    QCheckBox* FTransparent = nullptr;
    QButtonGroup* FGifCompression = nullptr;
    QButtonGroup* FPngInterlace = nullptr;
    QCheckBox* FUseBackground = nullptr;
    QButtonGroup* FTgaFormat = nullptr;
    QButtonGroup* FTifCompression = nullptr;
    QButtonGroup* FPpmMode = nullptr;
    QSpinBox* FMaxPixels = nullptr;
    QButtonGroup* FExistingFiles = nullptr;
    QCheckBox* FKeepTime = nullptr;
    QCheckBox* FAutoOrient = nullptr;
    QCheckBox* FKeepMetadata = nullptr;
};
