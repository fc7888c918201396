#pragma once
// The "Options" page of the main window: the list of option groups on the
// left, one page per group on the right, and the "Default" and "Save"
// buttons. The pages are made from the option table: each row names its
// page and its control, and every control stores its value into its field
// through the row at once, so the fields always hold what the page shows.

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "SettingsFile.h"
#include "UserServices.h"

class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;

class TOptionsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int ListWidth = 146;
    static constexpr int PageCount = 10;

    // settings and services belong to the main window, which outlives the page.
    TOptionsPage(TSettings& settings, const TUserServices& services, QWidget* parent = nullptr);

    QTreeWidget* lvOptions() const { return FOptionsList; }
    QStackedWidget* PageControl2() const { return FPages; }
    QPushButton* btDefault() const { return FDefaultButton; }
    QPushButton* btSave() const { return FSaveButton; }

    void lvOptionsClick();
    // The folder dialog of the destination folder's "Select" button.
    void btSelectDirClick();
    // Tags 0..7: even ones step up, odd ones down; two per slider, in page order.
    void StepButtonMouseDown(int tag);
    // Every control back to its default (the fields follow).
    void ResetOptionControls();
    // Every control from the fields, as the settings were just read.
    void ShowSettings();

private:
    // A control of a page, made from its row.
    struct TControl {
        const TOptionInfo* Row;
        // Shows the row's value in the control; stores nothing.
        std::function<void(const TSettings&)> Show;
        // okText: the row that, while on, leaves the text unused.
        const TOptionInfo* UnusedWhen = nullptr;
    };

    void BuildList();
    void BuildPages();
    QVBoxLayout* NewPage(const char* name, const char* heading);
    void AddLine(QVBoxLayout* page, const std::vector<const TOptionInfo*>& rows);
    // The control of a row, by its kind; bool: it fills its line.
    std::pair<QWidget*, bool> NewControl(const TOptionInfo& row);
    QWidget* NewCheckBox(const TOptionInfo& row);
    QWidget* NewRadioButtons(const TOptionInfo& row);
    QWidget* NewSlider(const TOptionInfo& row);
    QWidget* NewCountBox(const TOptionInfo& row);
    QWidget* NewColorBox(const TOptionInfo& row);
    QWidget* NewExtensionBoxes(const TOptionInfo& row);
    QWidget* NewFolder(const TOptionInfo& row);
    // The one way a control writes its field.
    void Store(const TOptionInfo& row, int value);

    TSettings& FSettings;
    const TUserServices& FServices;
    QTreeWidget* FOptionsList = nullptr;
    QStackedWidget* FPages = nullptr;
    QPushButton* FDefaultButton = nullptr;
    QPushButton* FSaveButton = nullptr;

    std::vector<TControl> FControls;
    // The sliders in step-button order.
    std::vector<QSlider*> FSliders;
    // The destination folder: its row and its edit.
    const TOptionInfo* FFolderRow = nullptr;
    QLineEdit* FFolderEdit = nullptr;
};
