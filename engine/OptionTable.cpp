#include "OptionTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "ImageLimits.h"
#include "Picture.h"

namespace {

// Reads and writes one field of TSettings, reached through a path of members
// (&TSettings::Options, &TConvertOptions::JpegOptions, &TJPEGOptions::Quality).
template <auto... Path>
struct TField {
    static int Get(const TSettings& s) { return static_cast<int>((s .* ... .* Path)); }
    static void Set(TSettings& s, int value)
    {
        auto& field = (s .* ... .* Path);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    }
};

template <auto... Path>
constexpr auto Get = &TField<&TSettings::Options, Path...>::Get;
template <auto... Path>
constexpr auto Set = &TField<&TSettings::Options, Path...>::Set;

#define OPTION_FIELD(...) Get<__VA_ARGS__>, Set<__VA_ARGS__>
#define SETTINGS_FIELD(member) &TField<&TSettings::member>::Get, &TField<&TSettings::member>::Set

constexpr std::array<uint8_t, 16> kExtensionSets = {1, 2, 4, 8, 3, 5, 9, 7, 11, 13, 15, 6, 10, 14, 12, 0};

const char* const kColorHelp = " (#RRGGBB or a colour name such as White or \"Sky blue\")";

std::string ColorHelp(const char* what)
{
    return std::string(what) + kColorHelp;
}

std::vector<TOptionInfo> BuildTable()
{
    using K = TOptionKind;
    using S = TStoredForm;
    static const std::string metaHelp = ColorHelp("Background for metafile sources");
    static const std::string iconHelp = ColorHelp("Background for icon sources");
    static const std::string gifHelp = ColorHelp("Background for GIF sources");
    static const std::string pngHelp =
        ColorHelp("Background for PNG sources") + "; implies --png-use-background";
    return {
        {"Settings", "SameDirectory", K::okBool, S::sfPlain, SETTINGS_FIELD(SameDirectory)},
        {"Settings", "Path", K::okText, S::sfPlain, nullptr, nullptr, &TSettings::OutputPath},
        {"Settings", "Count", K::okInteger, S::sfPlain, SETTINGS_FIELD(StartCount), {}, 0, 0, 0, false},
        {"METAOptions", "BackColor", K::okColor, S::sfPlain, OPTION_FIELD(&TConvertOptions::MetaBackColor), {},
         0, 0, 0, true, "meta-background", metaHelp.c_str(), {},
         "Select a color (as background for opening a meta file) "},
        {"ICONOptions", "BackColor", K::okColor, S::sfPlain, OPTION_FIELD(&TConvertOptions::IconBackColor), {},
         0, 0, 0, true, "icon-background", iconHelp.c_str(), {},
         "Select a color (as background for opening a icon file) "},
        {"JPEGOptions", "CompressionQuality", K::okInteger, S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Quality), {}, 0, 100, 0, true, "jpeg-quality",
         "JPEG quality, 0..100 (default 70)", {}, "JPEG Quality"},
        {"JPEGOptions", "ProgressiveEncoding", K::okBool, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::ProgressiveEncoding), {}, 0, 0, 0, true,
         "jpeg-progressive", "Write progressive JPEG files", {}, "ProgressiveEncoding"},
        {"JPEGOptions", "Smoothing", K::okBool, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Smoothing), {}, 0, 0, 0, true,
         "jpeg-smoothing",
         "JPEG block smoothing: a setting for decoding JPEG files, kept in the settings file; it changes nothing "
         "in the files written",
         {}, "Smoothing"},
        {"JPEGOptions", "Grayscale", K::okBool, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Grayscale), {}, 0, 0, 0, true,
         "jpeg-grayscale", "Write greyscale JPEG files", {}, "Grayscale"},
        {"JPEGOptions", "Ext", K::okExtensions, S::sfExtensionIndex,
         OPTION_FIELD(&TConvertOptions::JpegOptions, &TJPEGOptions::Extensions), {}, 0, 15, 0, true, "jpeg-ext",
         "JPEG file extensions to write, comma-separated from jpg,jpeg,jpe,jfif (one file each)", {}, "Extension Name"},
        {"GIFOptions", "IsTransparent", K::okBool, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::IsTransparent), {}, 0, 0, 0, true,
         "gif-transparent", "Make the colour of the top-left pixel transparent in GIFs", {}, "Transparent"},
        {"GIFOptions", "Compression", K::okChoice, S::sfChoice,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::Compression), {}, 0, 1, 0, true,
         "gif-compression", "GIF compression: lzw or rle", {{"lzw", 0}, {"rle", 1}}, "Compression"},
        {"GIFOptions", "BackColor", K::okColor, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::GifOptions, &TGIFOptions::BackColor), {}, 0, 0, 0, true, "gif-background",
         gifHelp.c_str(), {}, "Background"},
        {"PNGOptions", "CompressionLevel", K::okInteger, S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::CompressionLevel), {}, 0, 9, 0, true,
         "png-level", "PNG compression level, 0..9 (default 7)", {}, "Compression Level"},
        {"PNGOptions", "InterlaceMethod", K::okChoice, S::sfChoice,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::InterlaceMethod), {}, 0, 1, 0, true,
         "png-interlace", "PNG interlace: none or adam7", {{"none", 0}, {"adam7", 1}}, "Interlace Mode"},
        {"PNGOptions", "BackColor", K::okColor, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::BackColor), {}, 0, 0, 0, true, "png-background",
         pngHelp.c_str(), {}, "Background", "png-use-background"},
        {"PNGOptions", "UseCustomColor", K::okBool, S::sfPlain,
         OPTION_FIELD(&TConvertOptions::PngOptions, &TPNGOptions::UseCustomColor), {}, 0, 0, 0, true,
         "png-use-background", "Read PNG sources over --png-background instead of their own key colour", {}, "Background"},
        {"TGAOptions", "PixelFormat", K::okChoice, S::sfChoice, OPTION_FIELD(&TConvertOptions::TgaPixelFormat), {},
         0, 2, pf16bit, true, "tga-bits", "Targa bits per pixel: 16, 24 or 32",
         {{"16", pf16bit}, {"24", pf24bit}, {"32", pf32bit}}, "Pixel Format"},
        {"TIFOptions", "Compression", K::okChoice, S::sfChoice,
         OPTION_FIELD(&TConvertOptions::TifOptions, &TTIFOptions::Compression), {}, 0, 1, 5, true,
         "tif-compression", "TIFF compression: zlib or jpeg", {{"zlib", 5}, {"jpeg", 6}}, "Compression"},
        {"TIFOptions", "CompressionQuality", K::okInteger, S::sfLowByteClamped,
         OPTION_FIELD(&TConvertOptions::TifOptions, &TTIFOptions::CompressionQuality), {}, 0, 100, 0, true,
         "tif-quality", "JPEG quality inside TIFF, 0..100", {}, "JPEG Quality"},
        {"JP2Options", "CompressionQuality", K::okInteger, S::sfClamped, OPTION_FIELD(&TConvertOptions::Jp2Quality),
         {}, 0, 100, 0, true, "jp2-quality", "JPEG 2000 quality, 0..100", {}, "Compression Quality"},
        {"PPMOptions", "Mode", K::okChoice, S::sfChoice, OPTION_FIELD(&TConvertOptions::PpmMode), {}, 0, 1, 0, true,
         "ppm-mode", "PPM mode: ascii or binary", {{"ascii", 0}, {"binary", 1}}, "Mode"},
        // Options of our own, beyond the ones the settings file has always had,
        // go in a section of their own at its end.
        {"GlobalOptions", "MaxPixels", K::okInteger, S::sfClamped, OPTION_FIELD(&TConvertOptions::MaxPixels), {}, 0,
         static_cast<int>(kMaxImagePixels), 0, true, "max-pixels",
         "Refuse images larger than this many pixels; 0: no limit but the program's own of 268435456 (default "
         "178956970)",
         {}, "Largest image to read, in pixels (0: no limit)"},
        {"GlobalOptions", "ExistingFiles", K::okChoice, S::sfChoice, OPTION_FIELD(&TConvertOptions::ExistingFiles),
         {}, 0, 2, 0, true, "existing",
         "When an output file exists: replace it, skip the file, or rename (write \"photo (1).png\")",
         {{"replace", efReplace}, {"skip", efSkip}, {"rename", efRename}}, "When the output file exists"},
        {"GlobalOptions", "KeepTime", K::okBool, S::sfPlain, OPTION_FIELD(&TConvertOptions::KeepTime), {}, 0, 0, 0,
         true, "keep-time", "Give each output the modification time of its source", {},
         "Keep the source's modification time"},
        {"GlobalOptions", "AutoOrient", K::okBool, S::sfPlain, OPTION_FIELD(&TConvertOptions::AutoOrient), {}, 0, 0,
         0, true, "auto-orient",
         "Turn JPEG and TIFF sources upright by their EXIF orientation (default on; --no-auto-orient keeps the "
         "stored pixels)",
         {}, "Apply the camera's orientation"},
        {"GlobalOptions", "KeepMetadata", K::okBool, S::sfPlain, OPTION_FIELD(&TConvertOptions::KeepMetadata), {}, 0,
         0, 0, true, "keep-metadata",
         "Copy EXIF, XMP and ICC profiles of JPEG, PNG and TIFF sources into JPEG, PNG and TIFF outputs (the "
         "thumbnail is dropped)",
         {}, "Keep metadata"},
    };
}

#undef OPTION_FIELD
#undef SETTINGS_FIELD

} // namespace

const std::vector<TOptionInfo>& OptionTable()
{
    static const std::vector<TOptionInfo> table = BuildTable();
    return table;
}

const TOptionInfo& FindOption(const std::string& section, const std::string& key)
{
    for (const TOptionInfo& option : OptionTable())
        if (section == option.Section && key == option.Key)
            return option;
    throw std::out_of_range("no option " + section + "/" + key);
}

std::optional<int> StoredValue(const TOptionInfo& option, int fieldValue)
{
    switch (option.Stored) {
    case TStoredForm::sfChoice: {
        const int stored = fieldValue - option.Offset;
        if (stored < option.Minimum || stored > option.Maximum)
            return std::nullopt;
        return stored;
    }
    case TStoredForm::sfExtensionIndex:
        return IndexFromJpegExtensions(static_cast<uint8_t>(fieldValue));
    default:
        return fieldValue;
    }
}

std::optional<int> FieldValue(const TOptionInfo& option, int storedValue)
{
    switch (option.Stored) {
    case TStoredForm::sfPlain:
        return storedValue;
    case TStoredForm::sfLowByteClamped:
        return std::min(static_cast<int>(static_cast<uint8_t>(storedValue)), option.Maximum);
    case TStoredForm::sfClamped:
        return std::clamp(storedValue, option.Minimum, option.Maximum);
    case TStoredForm::sfChoice:
        if (storedValue < option.Minimum || storedValue > option.Maximum)
            return std::nullopt;
        return storedValue + option.Offset;
    case TStoredForm::sfExtensionIndex:
        if (storedValue < option.Minimum || storedValue > option.Maximum)
            return std::nullopt;
        return JpegExtensionsFromIndex(storedValue);
    }
    return std::nullopt;
}

uint8_t JpegExtensionsFromIndex(int index)
{
    return kExtensionSets.at(static_cast<size_t>(index));
}

int IndexFromJpegExtensions(uint8_t extensions)
{
    auto it = std::find(kExtensionSets.begin(), kExtensionSets.end(), extensions & 0x0F);
    return static_cast<int>(it - kExtensionSets.begin());
}

std::optional<uint8_t> ParseJpegExtensionList(const std::string& list, std::string& unknown)
{
    uint8_t bits = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = LowerCase(item);
        if (!item.empty() && item[0] == '.')
            item.erase(0, 1);
        if (item.empty())
            continue;
        auto known = std::find_if(kJpegExtensions.begin(), kJpegExtensions.end(),
                                  [&item](const TJpegExtension& e) { return "." + item == e.Extension; });
        if (known == kJpegExtensions.end()) {
            unknown = item;
            return std::nullopt;
        }
        bits |= known->Bit;
    }
    return bits;
}
