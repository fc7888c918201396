/*
 * Reads and writes the settings file by walking the option table once per call; each entry gives a
 * section, key, kind and the way to get and set its field. Text options pass straight through.
 * Numeric and boolean options go through StoredValue on the way out and FieldValue on the way in.
 * Load and Save both create a missing file with the defaults first.
 */
#include "SettingsFile.h"

#include <sys/stat.h>

#include "IniFile.h"

namespace {

void WriteOption(TIniFile& ini, const TOptionInfo& option, const TSettings& settings)
{
    if (option.Kind == TOptionKind::okText) {
        ini.WriteString(option.Section, option.Key, settings.*option.Text);
        return;
    }
    // When StoredValue gives no stored form for the value, no key is written at all.
    const std::optional<int> stored = StoredValue(option, option.Get(settings));
    if (!stored)
        return;
    if (option.Kind == TOptionKind::okBool)
        ini.WriteBool(option.Section, option.Key, *stored != 0);
    else
        ini.WriteInteger(option.Section, option.Key, *stored);
}

void ReadOption(const TIniFile& ini, const TOptionInfo& option, TSettings& settings)
{
    // Missing keys read back as a default-constructed TSettings holds them, so an absent key gives
    // the default rather than the field's current value.
    static const TSettings defaults;
    if (option.Kind == TOptionKind::okText) {
        settings.*option.Text = ini.ReadString(option.Section, option.Key, defaults.*option.Text);
        return;
    }
    // The fallback passes through StoredValue like a written value would; a default with no stored
    // form falls back to 0.
    const int fallback = StoredValue(option, option.Get(defaults)).value_or(0);
    const int stored = option.Kind == TOptionKind::okBool
                           ? ini.ReadBool(option.Section, option.Key, fallback != 0)
                           : ini.ReadInteger(option.Section, option.Key, fallback);
    // FieldValue may refuse the value read, and the field then keeps what it held.
    if (const std::optional<int> value = FieldValue(option, stored))
        option.Set(settings, *value);
}

} // namespace

bool TSettingsFile::Exists() const
{
    struct stat st {};
    // A folder or any other non-regular file at the path counts as missing, so Load and Save would
    // write the defaults there.
    return ::stat(FFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TSettingsFile::WriteDefaults()
{
    static const TSettings defaults;
    TIniFile ini(FFileName);
    ini.BeginUpdate();
    for (const TOptionInfo& option : OptionTable())
        WriteOption(ini, option, defaults);
    ini.EndUpdate();
}

bool TSettingsFile::Load(TSettings& settings)
{
    if (!Exists()) {
        WriteDefaults();
        return false;
    }
    TIniFile ini(FFileName);
    ini.BeginUpdate(); // one read of the file for every key
    for (const TOptionInfo& option : OptionTable())
        ReadOption(ini, option, settings);
    return true;
}

void TSettingsFile::Save(const TSettings& settings)
{
    if (!Exists())
        WriteDefaults();
    TIniFile ini(FFileName);
    ini.BeginUpdate();
    // Options not marked Saved keep whatever the file holds, and on a new file that is the default
    // written above.
    for (const TOptionInfo& option : OptionTable())
        if (option.Saved)
            WriteOption(ini, option, settings);
    ini.EndUpdate();
}

void TSettingsFile::SaveStartCount(int count)
{
    TIniFile ini(FFileName);
    ini.WriteInteger("Settings", "Count", count);
}
