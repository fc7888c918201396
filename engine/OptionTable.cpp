/*
 * Builds, once, the table that describes every option: where the settings file keeps it (section
 * and key) and in what stored form, how to read and write its TSettings field, its command-line
 * flag and help, and its control on an options page. Each entry reaches its field through Get and
 * Set, which carry every non-text value as an int; text options go through a pointer to a string
 * member instead. StoredValue and FieldValue convert between the number in the settings file and
 * the field value. FindOption looks entries up by section and key, and OptionHelp expands the
 * placeholders in an entry's help. The JPEG extension bits are stored as an index into a fixed
 * table of the sixteen possible sets.
 */
#include "OptionTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "ImageLimits.h"
#include "Picture.h"

namespace {

// Reads and writes one field of TSettings, reached through a path of members
// from &TSettings::Options through the record down to the field.
template <auto... Path>
struct TField {
    // Left fold over the member pointers: with Path Options, JpegOptions, Quality it reads
    // s.Options.JpegOptions.Quality, widened to int.
    static int Get(const TSettings& s) { return static_cast<int>((s .* ... .* Path)); }
    static void Set(TSettings& s, int value)
    {
        auto& field = (s .* ... .* Path);
        // Narrows the int back to the field's type, so a uint8_t field given 300 holds 44;
        // FieldValue keeps results within range for every stored form but sfPlain.
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    }
};

// Prepends &TSettings::Options, so a path names members from TConvertOptions down; each value is
// the address of one TField instantiation's static function.
template <auto... Path>
constexpr auto Get = &TField<&TSettings::Options, Path...>::Get;
template <auto... Path>
constexpr auto Set = &TField<&TSettings::Options, Path...>::Set;

// Variadic so that a member path containing commas passes through as one argument list; it fills
// the .Get and .Set designators of an entry.
#define OPTION_FIELD(...) .Get = Get<__VA_ARGS__>, .Set = Set<__VA_ARGS__>
// For members of TSettings itself, which lie outside Options.
#define SETTINGS_FIELD(member) .Get = &TField<&TSettings::member>::Get, .Set = &TField<&TSettings::member>::Set

// Indexed by the number stored under JPEGOptions/Ext, each entry is the set of extension bits that
// index stands for. The sixteen entries hold each value 0..15 exactly once, so every four-bit set
// has an index: index 4 is 3 (jpg and jpeg), and index 15 is 0 (none).
constexpr std::array<uint8_t, 16> kExtensionSets = {1, 2, 4, 8, 3, 5, 9, 7, 11, 13, 15, 6, 10, 14, 12, 0};

// Appended by OptionHelp to the help of every okColor entry.
const char* const kColorHelp = " (#RRGGBB or a colour name such as White or \"Sky blue\")";

std::vector<TOptionInfo> BuildTable()
{
    using K = TOptionKind;
    using S = TStoredForm;
    using L = TControlLine;
    // Within each entry the designators must follow the member order of TOptionInfo, as C++
    // requires, and members that are left out keep their defaults. Section and Key together name
    // an entry, since several sections share a key such as BackColor.
    return {
        {.Section = "Settings", .Key = "SameDirectory", .Kind = K::okBool, .Stored = S::sfPlain,
         SETTINGS_FIELD(SameDirectory),
         .Choices = {{"", 1, "Save to the same directory with original image files", "rbSameDir"},
                     {"", 0, "Other directory...", "rbOtherDir"}},
         .Control = {.Page = "global", .Line = L::clColumn}},
        {.Section = "Settings", .Key = "Path", .Kind = K::okText, .Stored = S::sfPlain, .Text = &TSettings::OutputPath,
         .Caption = "Select a directory...",
         .Control = {.Page = "global", .Name = "etSaveDirectory", .UnusedWhen = "SameDirectory"}},
        {.Section = "Settings", .Key = "Count", .Kind = K::okInteger, .Stored = S::sfPlain,
         SETTINGS_FIELD(StartCount), .Saved = false},
        {.Section = "METAOptions", .Key = "BackColor", .Kind = K::okColor, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::MetaBackColor), .Flag = "meta-background",
         .Help = "Background for metafile sources",
         .Caption = "Select a color (as background for opening a meta file) ",
         .Control = {.Page = "meta", .Name = "ccbMETA"}},
        {.Section = "ICONOptions", .Key = "BackColor", .Kind = K::okColor, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::IconBackColor), .Flag = "icon-background",
         .Help = "Background for icon sources",
         .Caption = "Select a color (as background for opening a icon file) ",
         .Control = {.Page = "icon", .Name = "ccbICON"}},
        {.Section = "JPEGOptions", .Key = "CompressionQuality", .Kind = K::okInteger, .Stored = S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Quality), .Minimum = 0, .Maximum = 100,
         .Flag = "jpeg-quality", .Help = "JPEG quality, {range} (default {default})", .Caption = "JPEG Quality",
         .Control = {.Page = "jpeg", .Name = "sdJPEGQuality", .Edit = "etJPEGQuality",
                     .LowEnd = "Best Compression", .HighEnd = "Best Quality"}},
        {.Section = "JPEGOptions", .Key = "ProgressiveEncoding", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::ProgressiveEncoding),
         .Flag = "jpeg-progressive", .Help = "Write progressive JPEG files", .Caption = "ProgressiveEncoding",
         .Control = {.Page = "jpeg", .Name = "cbProgressiveEncoding", .Line = L::clSpread}},
        {.Section = "JPEGOptions", .Key = "Smoothing", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Smoothing), .Flag = "jpeg-smoothing",
         .Help = "JPEG block smoothing: a setting for decoding JPEG files, kept in the settings file; it changes "
                 "nothing in the files written",
         .Caption = "Smoothing", .Control = {.Page = "jpeg", .Name = "cbSmoothing", .Line = L::clBeside}},
        {.Section = "JPEGOptions", .Key = "Grayscale", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Grayscale), .Flag = "jpeg-grayscale",
         .Help = "Write greyscale JPEG files", .Caption = "Grayscale",
         .Control = {.Page = "jpeg", .Name = "cbGrayscale", .Line = L::clBeside}},
        // Its check boxes are named after the extensions: cbJPG, cbJPEG, cbJPE, cbJFIF.
        {.Section = "JPEGOptions", .Key = "Ext", .Kind = K::okExtensions, .Stored = S::sfExtensionIndex,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Extensions), .Minimum = 0, .Maximum = 15,
         .Flag = "jpeg-ext", .Help = "JPEG file extensions to write, comma-separated from {extensions} (one file each)",
         .Caption = "Extension Name", .Control = {.Page = "jpeg"}},
        {.Section = "GIFOptions", .Key = "IsTransparent", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::IsTransparent), .Flag = "gif-transparent",
         .Help = "Make the colour of the top-left pixel transparent in GIFs", .Caption = "Transparent",
         .Control = {.Page = "gif", .Name = "cbTransparent"}},
        {.Section = "GIFOptions", .Key = "Compression", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::Compression), .Minimum = 0, .Maximum = 1,
         .Flag = "gif-compression", .Help = "GIF compression: {choices}",
         .Choices = {{"lzw", 0, "LZW Compression", "rbLZW"}, {"rle", 1, "RLE Compression", "rbRLE"}},
         .Caption = "Compression", .Control = {.Page = "gif"}},
        {.Section = "GIFOptions", .Key = "BackColor", .Kind = K::okColor, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::BackColor), .Flag = "gif-background",
         .Help = "Background for GIF sources", .Caption = "Background",
         .Control = {.Page = "gif", .Name = "ccbGIF"}},
        {.Section = "PNGOptions", .Key = "CompressionLevel", .Kind = K::okInteger, .Stored = S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::CompressionLevel), .Minimum = 0, .Maximum = 9,
         .Flag = "png-level", .Help = "PNG compression level, {range} (default {default})",
         .Caption = "Compression Level",
         .Control = {.Page = "png", .Name = "sdPNGQuality", .Edit = "etPNGQuality", .LowEnd = "Best Quality",
                     .HighEnd = "Best Compression"}},
        {.Section = "PNGOptions", .Key = "InterlaceMethod", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::InterlaceMethod), .Minimum = 0, .Maximum = 1,
         .Flag = "png-interlace", .Help = "PNG interlace: {choices}",
         .Choices = {{"none", 0, "None", "rbNone"}, {"adam7", 1, "Adam7", "rbAdam7"}}, .Caption = "Interlace Mode",
         .Control = {.Page = "png"}},
        // On the page after the check box below, in its line.
        {.Section = "PNGOptions", .Key = "BackColor", .Kind = K::okColor, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::BackColor), .Flag = "png-background",
         .Help = "Background for PNG sources", .Implies = "png-use-background", .Caption = "Background",
         .Control = {.Page = "png", .Name = "ccbPNG", .Line = L::clBeside, .Order = 1}},
        {.Section = "PNGOptions", .Key = "UseCustomColor", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::UseCustomColor), .Flag = "png-use-background",
         .Help = "Read PNG sources over --png-background instead of their own key colour", .Caption = "Background",
         .Control = {.Page = "png", .Name = "cbUseBackground"}},
        {.Section = "TGAOptions", .Key = "PixelFormat", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::TgaPixelFormat), .Minimum = 0, .Maximum = 2, .Offset = pf16bit,
         .Flag = "tga-bits", .Help = "Targa bits per pixel: {choices}",
         .Choices = {{"16", pf16bit, "16 bits", "rb16bits"},
                     {"24", pf24bit, "24 bits", "rb24bits"},
                     {"32", pf32bit, "32 bits", "rb32bits"}},
         .Caption = "Pixel Format", .Control = {.Page = "tga"}},
        // On the page below the quality slider.
        {.Section = "TIFOptions", .Key = "Compression", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::TifOptions, &TTIFOptions::Compression), .Minimum = 0, .Maximum = 1,
         .Offset = 5, .Flag = "tif-compression", .Help = "TIFF compression: {choices}",
         .Choices = {{"zlib", 5, "ZLib Compression", "rbZLib"}, {"jpeg", 6, "JPEG Compression", "rbJPEG"}},
         .Caption = "Compression", .Control = {.Page = "tif", .Order = 1}},
        {.Section = "TIFOptions", .Key = "CompressionQuality", .Kind = K::okInteger, .Stored = S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::TifOptions, &TTIFOptions::CompressionQuality), .Minimum = 0,
         .Maximum = 100, .Flag = "tif-quality", .Help = "JPEG quality inside TIFF, {range}", .Caption = "JPEG Quality",
         .Control = {.Page = "tif", .Name = "sdTIFQuality", .Edit = "etTIFQuality", .LowEnd = "Best Compression",
                     .HighEnd = "Best Quality"}},
        {.Section = "JP2Options", .Key = "CompressionQuality", .Kind = K::okInteger, .Stored = S::sfClamped,
         OPTION_FIELD(&TConvertOptions::Jp2Quality), .Minimum = 0, .Maximum = 100, .Flag = "jp2-quality",
         .Help = "JPEG 2000 quality, {range}", .Caption = "Compression Quality",
         .Control = {.Page = "jp2", .Name = "sdJP2Quality", .Edit = "etJP2Quality", .LowEnd = "Best Compression",
                     .HighEnd = "Best Quality"}},
        {.Section = "PPMOptions", .Key = "Mode", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::PpmMode), .Minimum = 0, .Maximum = 1, .Flag = "ppm-mode",
         .Help = "PPM mode: {choices}",
         .Choices = {{"ascii", 0, "ASCII", "rbASCII"}, {"binary", 1, "Binary", "rbBinary"}}, .Caption = "Mode",
         .Control = {.Page = "ppm"}},
        // Options of our own, beyond the ones the settings file has always had,
        // go in a section of their own at its end.
        {.Section = "GlobalOptions", .Key = "MaxPixels", .Kind = K::okInteger, .Stored = S::sfClamped,
         OPTION_FIELD(&TConvertOptions::MaxPixels), .Minimum = 0, .Maximum = static_cast<int>(kMaxImagePixels),
         .Flag = "max-pixels",
         .Help = "Refuse images larger than this many pixels; 0: no limit but the program's own of {maximum} "
                 "(default {default})",
         .Caption = "Largest image to read, in pixels (0: no limit)",
         .Control = {.Page = "global", .Name = "seMaxPixels", .Step = 1000000, .MinimumText = "No limit"}},
        {.Section = "GlobalOptions", .Key = "ExistingFiles", .Kind = K::okChoice, .Stored = S::sfChoice,
         OPTION_FIELD(&TConvertOptions::ExistingFiles), .Minimum = 0, .Maximum = 2, .Flag = "existing",
         .Help = "When an output file exists: replace it, skip the file, or rename (write \"photo (1).png\")",
         .Choices = {{"replace", efReplace, "Replace it", "rbReplace"},
                     {"skip", efSkip, "Skip the file", "rbSkip"},
                     {"rename", efRename, "New name: \"photo (1).png\"", "rbRename"}},
         .Caption = "When the output file exists", .Control = {.Page = "global"}},
        {.Section = "GlobalOptions", .Key = "KeepTime", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::KeepTime), .Flag = "keep-time",
         .Help = "Give each output the modification time of its source",
         .Caption = "Keep the source's modification time", .Control = {.Page = "global", .Name = "cbKeepTime"}},
        {.Section = "GlobalOptions", .Key = "AutoOrient", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::AutoOrient), .Flag = "auto-orient",
         .Help = "Turn JPEG and TIFF sources upright by their EXIF orientation (default {default}; --no-{flag} keeps "
                 "the stored pixels)",
         .Caption = "Apply the camera's orientation", .Control = {.Page = "global", .Name = "cbAutoOrient"}},
        {.Section = "GlobalOptions", .Key = "KeepMetadata", .Kind = K::okBool, .Stored = S::sfPlain,
         OPTION_FIELD(&TConvertOptions::KeepMetadata), .Flag = "keep-metadata",
         .Help = "Copy EXIF, XMP and ICC profiles of JPEG, PNG and TIFF sources into JPEG, PNG and TIFF outputs (the "
                 "thumbnail is dropped)",
         .Caption = "Keep metadata", .Control = {.Page = "global", .Name = "cbKeepMetadata", .Line = L::clBeside}},
    };
}

#undef OPTION_FIELD
#undef SETTINGS_FIELD

} // namespace

// Built on the first call and kept for the program's life, so references into it stay valid; C++
// initializes the static once even when first calls race.
const std::vector<TOptionInfo>& OptionTable()
{
    static const std::vector<TOptionInfo> table = BuildTable();
    return table;
}

// Linear search on both section and key; an unknown pair throws std::out_of_range with a message
// such as "no option PNGOptions/Foo".
const TOptionInfo& FindOption(const std::string& section, const std::string& key)
{
    for (const TOptionInfo& option : OptionTable())
        if (section == option.Section && key == option.Key)
            return option;
    throw std::out_of_range("no option " + section + "/" + key);
}

// Turns a field value into the number the settings file keeps, or nullopt when the value has no
// stored form.
std::optional<int> StoredValue(const TOptionInfo& option, int fieldValue)
{
    switch (option.Stored) {
    case TStoredForm::sfChoice: {
        // TIFF compression 6 with offset 5 is stored as 1; a field of 7 gives 2, which is outside
        // 0..1, so it yields nullopt.
        const int stored = fieldValue - option.Offset;
        if (stored < option.Minimum || stored > option.Maximum)
            return std::nullopt;
        return stored;
    }
    // Never out of range: the field's low four bits always match one of the sixteen sets.
    case TStoredForm::sfExtensionIndex:
        return IndexFromJpegExtensions(static_cast<uint8_t>(fieldValue));
    // The plain and clamped forms store the field value unchanged; clamping happens only when the
    // value is read back.
    default:
        return fieldValue;
    }
}

// Turns a number read from the settings file into a field value, repairing or refusing values that
// are out of range; nullopt means the number in the file is unusable.
std::optional<int> FieldValue(const TOptionInfo& option, int storedValue)
{
    switch (option.Stored) {
    case TStoredForm::sfPlain:
        return storedValue;
    // Only the low byte counts, and it is then capped at Maximum: with Maximum 100, a stored 300
    // keeps 44, while a stored -1 becomes 255 and then 100.
    case TStoredForm::sfLowByteClamped:
        return std::min(static_cast<int>(static_cast<uint8_t>(storedValue)), option.Maximum);
    case TStoredForm::sfClamped:
        // Any int is pulled into Minimum..Maximum, so a JPEG 2000 quality of 150 becomes 100.
        return std::clamp(storedValue, option.Minimum, option.Maximum);
    case TStoredForm::sfChoice:
        // Choices outside the range are refused rather than clamped; a stored TIFF value of 1
        // becomes field 6.
        if (storedValue < option.Minimum || storedValue > option.Maximum)
            return std::nullopt;
        return storedValue + option.Offset;
    case TStoredForm::sfExtensionIndex:
        // Checked here because JpegExtensionsFromIndex throws for an index outside the table;
        // stored 4 gives bits 3, jpg and jpeg.
        if (storedValue < option.Minimum || storedValue > option.Maximum)
            return std::nullopt;
        return JpegExtensionsFromIndex(storedValue);
    }
    // Reached only for a stored form the switch does not name.
    return std::nullopt;
}

namespace {

// The search resumes after the inserted value, so a value that itself contains the placeholder is
// not replaced again and the loop ends.
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value)
{
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// "a or b", "a, b or c".
std::string ChoiceList(const TOptionInfo& option)
{
    std::string list;
    for (size_t i = 0; i < option.Choices.size(); ++i) {
        // One choice gives its name alone, and no choices give an empty string.
        if (i > 0)
            list += i + 1 == option.Choices.size() ? " or " : ", ";
        list += option.Choices[i].Name;
    }
    return list;
}

// The extensions of a set of bits without their dots, in file order.
std::string ExtensionNames(uint8_t extensions, const char* separator)
{
    std::string list;
    for (const TJpegExtension& extension : kJpegExtensions)
        if ((extensions & extension.Bit) != 0)
            list += (list.empty() ? "" : separator) + std::string(extension.Extension + 1);
    return list;
}

} // namespace

// Renders the value an option has in a default-constructed TSettings; this is the text that
// {default} expands to in help.
std::string DefaultText(const TOptionInfo& option)
{
    // Built once; only its values are read.
    static const TSettings defaults;
    if (option.Kind == TOptionKind::okText)
        return defaults.*option.Text;
    const int value = option.Get(defaults);
    switch (option.Kind) {
    case TOptionKind::okBool:
        return value != 0 ? "on" : "off";
    case TOptionKind::okColor: {
        char text[8];
        // The low byte is printed first, as red: 0x0080FF gives #FF8000. text holds the hash sign,
        // six digits and the terminator.
        std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
        return text;
    }
    case TOptionKind::okChoice:
        // Choice Values are field values with any offset included, so the TIFF default 5 gives
        // "zlib". An unmatched value falls through and is printed as its number.
        for (const TOptionChoice& choice : option.Choices)
            if (choice.Value == value)
                return choice.Name;
        break;
    case TOptionKind::okExtensions:
        // The default, jpg alone, gives "jpg".
        return ExtensionNames(static_cast<uint8_t>(value), ",");
    default:
        break;
    }
    // Integers, and choices with no matching name, are printed as numbers.
    return std::to_string(value);
}

// Fills in the placeholders an entry's Help may use: "JPEG quality, {range} (default {default})"
// becomes "JPEG quality, 0..100 (default 70)", and for AutoOrient {flag} becomes auto-orient.
std::string OptionHelp(const TOptionInfo& option)
{
    std::string help = option.Help;
    // Each placeholder is replaced wherever it occurs; help that contains none of them comes back
    // unchanged.
    ReplaceAll(help, "{default}", DefaultText(option));
    ReplaceAll(help, "{range}", std::to_string(option.Minimum) + ".." + std::to_string(option.Maximum));
    ReplaceAll(help, "{maximum}", std::to_string(option.Maximum));
    ReplaceAll(help, "{choices}", ChoiceList(option));
    ReplaceAll(help, "{extensions}", JpegExtensionList(","));
    ReplaceAll(help, "{flag}", option.Flag);
    if (option.Kind == TOptionKind::okColor)
        help += kColorHelp;
    // Implies must point at a string, which is empty when the option implies nothing; the PNG
    // background adds "; implies --png-use-background".
    if (option.Implies[0] != '\0')
        help += std::string("; implies --") + option.Implies;
    return help;
}

// Non-text options pass through int via Get and Set, so the copy narrows in the same way Set does.
void CopyOption(const TOptionInfo& option, const TSettings& from, TSettings& to)
{
    if (option.Kind == TOptionKind::okText)
        to.*option.Text = from.*option.Text;
    else
        option.Set(to, option.Get(from));
}

std::string JpegExtensionList(const char* separator)
{
    // With all bits set, every extension is listed in file order: "jpg,jpeg,jpe,jfif" with ",".
    return ExtensionNames(0xFF, separator);
}

// at throws std::out_of_range for an index outside 0..15, including a negative one, since it
// converts to a huge size_t.
uint8_t JpegExtensionsFromIndex(int index)
{
    return kExtensionSets.at(static_cast<size_t>(index));
}

// Bits above the low four are dropped before the search. The table holds every value 0..15, so the
// result is always a valid index; 9 (jpg and jfif) gives 6.
int IndexFromJpegExtensions(uint8_t extensions)
{
    auto it = std::find(kExtensionSets.begin(), kExtensionSets.end(), extensions & 0x0F);
    return static_cast<int>(it - kExtensionSets.begin());
}

// Parses a comma-separated list case-insensitively into bits: "JPG,.jfif" gives 9, and an empty
// list gives 0.
std::optional<uint8_t> ParseJpegExtensionList(const std::string& list, std::string& unknown)
{
    uint8_t bits = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = LowerCase(item);
        // One leading dot is allowed. Empty items, as in "jpg,,jpeg" or after a trailing comma,
        // are skipped. Spaces are kept, so " jpeg" is not recognised.
        if (!item.empty() && item[0] == '.')
            item.erase(0, 1);
        if (item.empty())
            continue;
        auto known = std::find_if(kJpegExtensions.begin(), kJpegExtensions.end(),
                                  [&item](const TJpegExtension& e) { return "." + item == e.Extension; });
        // The first unknown item, lower-cased and without its dot, is returned through unknown,
        // and the whole list is refused.
        if (known == kJpegExtensions.end()) {
            unknown = item;
            return std::nullopt;
        }
        // A repeated extension only sets the same bit again.
        bits |= known->Bit;
    }
    return bits;
}
