/*
 * Checks the settings file end to end. Loading a missing file writes the default INI text and
 * leaves the passed settings alone, and saving then loading carries every field through an INI
 * file that TIniFile reads back on its own. The option table drives the stored forms, the help
 * texts and the options-page controls, so its rows are checked for round trips, filled-in help and
 * uniquely named controls. Out-of-range stored values are checked as decoded, clamped or replaced
 * on load. The JPEG extension index is checked as a one-to-one map, and the file's location is
 * chosen between the program folder and the user's config folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Exceptions.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "SettingsLocation.h"
#include "TestSupport.h"

using namespace testsupport;

TEST(SettingsFile, MissingFileIsCreatedWithTheDefaultsInOrder)
{
    TempDir dir;
    TSettingsFile file(dir.File("options.ini"));
    TSettings settings;
    settings.Options.JpegOptions.Quality = 12; // stays: a missing file changes no field
    // Load returns false when it had to create the file, and the quality of 12 is left as it was.
    EXPECT_FALSE(file.Load(settings));
    EXPECT_EQ(settings.Options.JpegOptions.Quality, 12);

    TIniFile ini(dir.File("options.ini"));
    const std::vector<std::string> sections = {"Settings", "METAOptions", "ICONOptions", "JPEGOptions", "GIFOptions",
                                               "PNGOptions", "TGAOptions", "TIFOptions", "JP2Options", "PPMOptions",
                                               "GlobalOptions"};
    // Sections come back in the order they were written, with the program's own GlobalOptions
    // last.
    EXPECT_EQ(ini.ReadSections(), sections);
    EXPECT_EQ(ini.ReadSection("Settings"), (std::vector<std::string>{"SameDirectory", "Path", "Count"}));
    EXPECT_EQ(ini.ReadSection("JPEGOptions"),
              (std::vector<std::string>{"CompressionQuality", "ProgressiveEncoding", "Smoothing", "Grayscale", "Ext"}));
    EXPECT_EQ(ini.ReadSection("PNGOptions"),
              (std::vector<std::string>{"CompressionLevel", "InterlaceMethod", "BackColor", "UseCustomColor"}));
    EXPECT_EQ(ini.ReadString("Settings", "Count", "x"), "0");
    // Colours are stored as decimal integers: 16777215 is 0xFFFFFF, white.
    EXPECT_EQ(ini.ReadString("METAOptions", "BackColor", "x"), "16777215");
    // The pixel format is stored as an index, 1 here, while DefaultText further down gives the
    // same default as 24.
    EXPECT_EQ(ini.ReadString("TGAOptions", "PixelFormat", "x"), "1");

    TSettings loaded;
    // The second Load finds the file just written and returns true, with values equal to a default
    // TSettings.
    EXPECT_TRUE(file.Load(loaded));
    EXPECT_EQ(loaded, TSettings());
}

TEST(SettingsFile, DefaultsFileIsTheOneTheProgramHasAlwaysWrittenThenOurOwnOptions)
{
    TempDir dir;
    TSettingsFile(dir.File("options.ini")).WriteDefaults();
    const std::vector<uint8_t> bytes = ReadBytes(dir.File("options.ini"));
    // Compared byte for byte, with a blank line after each section but the last and a bare newline
    // ending every line.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Settings]\nSameDirectory=1\nPath=\nCount=0\n\n"
              "[METAOptions]\nBackColor=16777215\n\n"
              "[ICONOptions]\nBackColor=16777215\n\n"
              "[JPEGOptions]\nCompressionQuality=70\nProgressiveEncoding=0\nSmoothing=1\nGrayscale=0\nExt=0\n\n"
              "[GIFOptions]\nIsTransparent=0\nCompression=0\nBackColor=16777215\n\n"
              "[PNGOptions]\nCompressionLevel=7\nInterlaceMethod=0\nBackColor=16777215\nUseCustomColor=0\n\n"
              "[TGAOptions]\nPixelFormat=1\n\n"
              "[TIFOptions]\nCompression=0\nCompressionQuality=70\n\n"
              "[JP2Options]\nCompressionQuality=70\n\n"
              "[PPMOptions]\nMode=1\n\n"
              // Our own options follow the ones the file has always had.
              "[GlobalOptions]\nMaxPixels=178956970\nExistingFiles=0\nKeepTime=0\nAutoOrient=1\nKeepMetadata=0\n");
}

TEST(OptionTable, EveryDefaultSurvivesItsStoredForm)
{
    const TSettings defaults;
    // For every option but text ones, the default field value is turned into its stored integer
    // and back, and so is each listed choice.
    for (const TOptionInfo& option : OptionTable()) {
        SCOPED_TRACE(std::string(option.Section) + "/" + option.Key);
        if (option.Kind == TOptionKind::okText)
            continue;
        const std::optional<int> stored = StoredValue(option, option.Get(defaults));
        ASSERT_TRUE(stored);
        EXPECT_EQ(FieldValue(option, *stored), option.Get(defaults));
        // value_or(-1) looks a choice with no stored form up as -1 instead of reading an empty
        // optional.
        for (const TOptionChoice& choice : option.Choices)
            EXPECT_EQ(FieldValue(option, StoredValue(option, choice.Value).value_or(-1)), choice.Value) << choice.Name;
    }
    // Pins the table's order: the TGA pixel format row must be index 17, counted from zero.
    EXPECT_EQ(&FindOption("TGAOptions", "PixelFormat"), &OptionTable()[17]);
    // An unknown key throws rather than giving a fallback row.
    EXPECT_THROW(FindOption("TGAOptions", "Nothing"), std::out_of_range);
}

TEST(OptionTable, HelpTextsTakeDefaultsRangesAndChoicesFromTheTableAndTheRecords)
{
    const TOptionInfo& jpegQuality = FindOption("JPEGOptions", "CompressionQuality");
    // The default text is compared with the record's own default, not a literal, so this line
    // follows any change to TJPEGOptions.
    EXPECT_EQ(DefaultText(jpegQuality), std::to_string(TJPEGOptions{}.Quality));
    EXPECT_EQ(OptionHelp(jpegQuality), "JPEG quality, 0..100 (default 70)");
    EXPECT_EQ(OptionHelp(FindOption("PNGOptions", "CompressionLevel")), "PNG compression level, 0..9 (default 7)");
    // TIFF quality's help names a range but no default.
    EXPECT_EQ(OptionHelp(FindOption("TIFOptions", "CompressionQuality")), "JPEG quality inside TIFF, 0..100");
    EXPECT_EQ(OptionHelp(FindOption("TGAOptions", "PixelFormat")), "Targa bits per pixel: 16, 24 or 32");
    EXPECT_EQ(OptionHelp(FindOption("GIFOptions", "Compression")), "GIF compression: lzw or rle");
    EXPECT_EQ(OptionHelp(FindOption("GlobalOptions", "MaxPixels")),
              "Refuse images larger than this many pixels; 0: no limit but the program's own of 268435456 (default "
              "178956970)");
    EXPECT_EQ(OptionHelp(FindOption("GlobalOptions", "AutoOrient")),
              "Turn JPEG and TIFF sources upright by their EXIF orientation (default on; --no-auto-orient keeps the "
              "stored pixels)");
    EXPECT_EQ(OptionHelp(FindOption("JPEGOptions", "Ext")),
              "JPEG file extensions to write, comma-separated from jpg,jpeg,jpe,jfif (one file each)");
    EXPECT_EQ(OptionHelp(FindOption("PNGOptions", "BackColor")),
              "Background for PNG sources (#RRGGBB or a colour name such as White or \"Sky blue\"); implies "
              "--png-use-background");

    // Each kind names its default as the converter takes it.
    EXPECT_EQ(DefaultText(FindOption("GlobalOptions", "KeepTime")), "off");
    // Each kind writes its default in its own form: words for a bool, bits for a pixel format, a
    // name, a list of extensions, #RRGGBB for a colour, or the text as it is.
    EXPECT_EQ(DefaultText(FindOption("TGAOptions", "PixelFormat")), "24");
    EXPECT_EQ(DefaultText(FindOption("TIFOptions", "Compression")), "zlib");
    EXPECT_EQ(DefaultText(FindOption("JPEGOptions", "Ext")), "jpg");
    EXPECT_EQ(DefaultText(FindOption("METAOptions", "BackColor")), "#FFFFFF");
    EXPECT_EQ(DefaultText(FindOption("Settings", "Path")), "");

    // No help text in any row may keep a brace.
    for (const TOptionInfo& option : OptionTable()) {
        const std::string help = OptionHelp(option);
        EXPECT_EQ(help.find_first_of("{}"), std::string::npos) << option.Flag << ": " << help;
    }
}

// What the options pages build from: every row with a control names its
// parts, and no object name is used twice.
TEST(OptionTable, EveryControlIsDescribedByItsRow)
{
    // Collects every control name, so a name used twice fails its insert.
    std::set<std::string> names;
    auto name = [&names](const char* text) {
        EXPECT_NE(text[0], '\0');
        EXPECT_TRUE(names.insert(text).second) << text << " twice";
    };
    for (const TOptionInfo& option : OptionTable()) {
        SCOPED_TRACE(std::string(option.Section) + "/" + option.Key);
        const TOptionControl& control = option.Control;
        // A row with no page has no control and must not name one.
        if (control.Page[0] == '\0') {
            EXPECT_EQ(control.Name[0], '\0');
            continue;
        }
        // A row counts as radio buttons if its kind is a choice or it lists choices; either way
        // each choice needs a caption and its own control name.
        const bool radio = option.Kind == TOptionKind::okChoice || !option.Choices.empty();
        if (radio) {
            EXPECT_FALSE(option.Choices.empty());
            for (const TOptionChoice& choice : option.Choices) {
                EXPECT_NE(choice.Caption[0], '\0');
                name(choice.Control);
            }
        } else if (option.Kind != TOptionKind::okExtensions) {
            name(control.Name);
        }
        // An edit box is only allowed for integers and needs labels for both ends of its range.
        if (control.Edit[0] != '\0') {
            EXPECT_EQ(option.Kind, TOptionKind::okInteger);
            name(control.Edit);
            EXPECT_NE(control.LowEnd[0], '\0');
            EXPECT_NE(control.HighEnd[0], '\0');
        }
        // A text option names the bool option that makes it unused; FindOption throws if that row
        // does not exist.
        if (option.Kind == TOptionKind::okText) {
            EXPECT_EQ(FindOption(option.Section, control.UnusedWhen).Kind, TOptionKind::okBool);
        }
        // Only radio rows may be laid out in a column.
        EXPECT_TRUE(control.Line != TControlLine::clColumn || radio);
    }
    // Spot-checks two known names, so an empty table cannot pass.
    EXPECT_TRUE(names.count("sdJPEGQuality") == 1 && names.count("rbOtherDir") == 1);
}

TEST(SettingsFile, ValuesAreDecodedClampedOrIgnored)
{
    TempDir dir;
    const std::string name = dir.File("options.ini");
    TSettingsFile file(name);
    file.WriteDefaults();
    TIniFile ini(name);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        std::function<bool(const TSettings&)> check;
    };
    // Values read back as follows: JPEG Ext 5 is jpg with jpe, 15 is none and 16 falls back to
    // jpg; JPEG quality 300 reads as 44 (300 − 256) and 200 clamps to 100, while JP2 quality
    // clamps 300 to 100 and −4 to 0; TIFF quality 356 gives 100; a negative colour reads as a
    // system colour.
    const Case cases[] = {
        {"JPEGOptions", "Ext", "5", [](const TSettings& s) { return s.Options.JpegOptions.Extensions == (jeJpg | jeJpe); }},
        {"JPEGOptions", "Ext", "15", [](const TSettings& s) { return s.Options.JpegOptions.Extensions == 0; }},
        {"JPEGOptions", "Ext", "16", [](const TSettings& s) { return s.Options.JpegOptions.Extensions == jeJpg; }},
        {"JPEGOptions", "CompressionQuality", "300", [](const TSettings& s) { return s.Options.JpegOptions.Quality == 44; }},
        {"JPEGOptions", "CompressionQuality", "200", [](const TSettings& s) { return s.Options.JpegOptions.Quality == 100; }},
        {"JP2Options", "CompressionQuality", "300", [](const TSettings& s) { return s.Options.Jp2Quality == 100; }},
        {"JP2Options", "CompressionQuality", "-4", [](const TSettings& s) { return s.Options.Jp2Quality == 0; }},
        {"PNGOptions", "CompressionLevel", "12", [](const TSettings& s) { return s.Options.PngOptions.CompressionLevel == 9; }},
        {"TIFOptions", "CompressionQuality", "356", [](const TSettings& s) { return s.Options.TifOptions.CompressionQuality == 100; }},
        {"TGAOptions", "PixelFormat", "3", [](const TSettings& s) { return s.Options.TgaPixelFormat == 6; }},
        {"TGAOptions", "PixelFormat", "0", [](const TSettings& s) { return s.Options.TgaPixelFormat == 5; }},
        {"TIFOptions", "Compression", "1", [](const TSettings& s) { return s.Options.TifOptions.Compression == 6; }},
        {"TIFOptions", "Compression", "7", [](const TSettings& s) { return s.Options.TifOptions.Compression == 5; }},
        {"GIFOptions", "Compression", "2", [](const TSettings& s) { return s.Options.GifOptions.Compression == 0; }},
        {"PNGOptions", "InterlaceMethod", "1", [](const TSettings& s) { return s.Options.PngOptions.InterlaceMethod == 1; }},
        {"PPMOptions", "Mode", "0", [](const TSettings& s) { return s.Options.PpmMode == 0; }},
        {"PPMOptions", "Mode", "5", [](const TSettings& s) { return s.Options.PpmMode == 1; }},
        {"METAOptions", "BackColor", "-2147483643", [](const TSettings& s) { return s.Options.MetaBackColor == SystemColor(COLOR_WINDOW); }},
        {"Settings", "Path", "/data/out/", [](const TSettings& s) { return s.OutputPath == "/data/out/"; }},
        {"Settings", "SameDirectory", "0", [](const TSettings& s) { return !s.SameDirectory; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh defaults file, so a value from an earlier case cannot
        // carry over.
        file.WriteDefaults();
        ini.WriteString(c.section, c.key, c.value);
        TSettings settings;
        // Load returns true because the file exists; the check names the case that failed.
        ASSERT_TRUE(file.Load(settings));
        EXPECT_TRUE(c.check(settings)) << c.section << "/" << c.key << "=" << c.value;
    }
}

TEST(SettingsFile, SaveRoundTripsEveryValue)
{
    TempDir dir;
    TSettingsFile file(dir.File("options.ini"));
    TSettings s;
    s.SameDirectory = false;
    s.OutputPath = "/home/user/out/";
    s.Options.MetaBackColor = 0x123456;
    s.Options.IconBackColor = SystemColor(COLOR_BTNFACE);
    s.Options.JpegOptions = {33, true, false, true, jeJpeg | jeJfif};
    s.Options.GifOptions = {true, 0x00FF00, 1};
    s.Options.PngOptions = {3, 1, true, 0x0000FF};
    s.Options.TifOptions = {6, 55};
    s.Options.Jp2Quality = 42;
    s.Options.TgaPixelFormat = 7;
    s.Options.PpmMode = 0;
    s.Options.AutoOrient = false;
    s.Options.KeepMetadata = true;
    file.Save(s); // the file is missing: defaults first, then the values
    TSettings loaded;
    ASSERT_TRUE(file.Load(loaded));
    // Every field compares equal after the trip through the file, the system colour included.
    EXPECT_EQ(loaded, s);
    // Booleans are stored as 0 and 1.
    EXPECT_EQ(TIniFile(dir.File("options.ini")).ReadString("GlobalOptions", "AutoOrient", "x"), "0");
    EXPECT_EQ(TIniFile(dir.File("options.ini")).ReadString("GlobalOptions", "KeepMetadata", "x"), "1");

    // "Count" is not written by Save.
    file.SaveStartCount(7);
    s.StartCount = 1234;
    // Save leaves Count as SaveStartCount wrote it, so 7 comes back, not 1234.
    file.Save(s);
    ASSERT_TRUE(file.Load(loaded));
    EXPECT_EQ(loaded.StartCount, 7);

    // No extension ticked is stored as index 15.
    s.Options.JpegOptions.Extensions = 0;
    file.Save(s);
    // The fallback of -1 makes a missing key fail rather than pass as 15.
    EXPECT_EQ(TIniFile(dir.File("options.ini")).ReadInteger("JPEGOptions", "Ext", -1), 15);
}

TEST(SettingsFile, ExtensionIndexTableIsABijection)
{
    std::set<int> seen;
    // Four extension flags give 16 sets; each index maps to bits that map back to it, and the set
    // of bits reaches 16 distinct values.
    for (int index = 0; index < 16; ++index) {
        uint8_t bits = JpegExtensionsFromIndex(index);
        EXPECT_EQ(IndexFromJpegExtensions(bits), index);
        seen.insert(bits);
    }
    EXPECT_EQ(seen.size(), 16u);
    // Pins one entry: index 4 is jpg with jpeg.
    EXPECT_EQ(JpegExtensionsFromIndex(4), jeJpg | jeJpeg);
}

TEST(SettingsFile, UnwritableFolderRaisesTheIniMessage)
{
    TempDir dir;
    const std::string name = dir.File("missing-folder/options.ini");
    TSettingsFile file(name);
    TSettings settings;
    try {
        // The folder does not exist, so Load cannot write the defaults file and throws.
        file.Load(settings);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The message names the full path given to TSettingsFile.
        EXPECT_EQ(e.Message(), "Unable to write to " + name);
    }
}

TEST(SettingsLocation, ProgramFolderWhenWritableElseUserConfig)
{
    TempDir dir;
    const std::string program = dir.File("prog") + "/";
    std::filesystem::create_directory(program);
    // A writable program folder gets a data subfolder, created by the call, that holds
    // options.ini.
    EXPECT_EQ(SettingsFileName(program), program + "data/options.ini");
    EXPECT_TRUE(std::filesystem::is_directory(program + "data"));

    if (::geteuid() != 0) { // root writes everywhere
        std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        std::filesystem::remove_all(program + "data");
    }
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    // A program folder that does not exist falls back to XDG_CONFIG_HOME/rastiva/options.ini.
    EXPECT_EQ(SettingsFileName("/nonexistent-rastiva-folder/"), dir.File("config") + "/rastiva/options.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}
