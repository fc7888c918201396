// The options page's buttons and the settings file behind them.

#include "Exceptions.h"
#include "MainForm.h"
#include "OptionsPage.h"

void TMainForm::LoadSaveOptions(TOptionsMode mode)
{
    // A file that cannot be written is reported and the rest of this
    // settings operation is skipped; the window keeps the options it shows.
    try {
        TSettingsFile settingsFile(FEnvironment.IniFileName);
        if (mode == TOptionsMode::Save) {
            settingsFile.Save(FSettings);
            return;
        }
        // A missing file is created with the defaults, which the fields and
        // controls hold already.
        if (settingsFile.Load(FSettings))
            FOptionsPage->ShowSettings();
    } catch (const Exception& error) {
        ShowError(FEnvironment.Services, this, QString::fromStdString(error.Message()));
    }
}

void TMainForm::btSaveClick()
{
    LoadSaveOptions(TOptionsMode::Save);
}

void TMainForm::btDefaultClick()
{
    // Nothing reaches the settings file until "Save".
    ResetOptionFields();
    FOptionsPage->ResetOptionControls();
}

void TMainForm::ResetOptionFields()
{
    FSettings.SameDirectory = true;
    FSettings.OutputPath.clear();
    FSettings.Options = TConvertOptions{};
}
