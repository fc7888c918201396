// Settings files as both programs read them: every option of the table
// loaded from the file, then the settings saved into it and loaded again,
// which must give the same settings.

#include <exception>

#include "FileFuzzSupport.h"
#include "IniFile.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::TInputFile input("options.ini", data, size);
    TSettings settings;
    try {
        TSettingsFile(input.Name()).Load(settings);
        TIniFile ini(input.Name());
        for (const std::string& section : ini.ReadSections())
            for (const std::string& key : ini.ReadSection(section))
                (void)ini.ReadInteger(section, key, 0);
        TSettingsFile(input.Name()).Save(settings);
    } catch (const std::exception&) {
        return 0;
    }
    TSettings again;
    TSettingsFile(input.Name()).Load(again);
    TSettings saved = settings;
    saved.StartCount = again.StartCount; // "Count" is written at exit, not by Save
    if (!(again == saved))
        std::abort();
    return 0;
}
