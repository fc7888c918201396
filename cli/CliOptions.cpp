#include "CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* const kFormats = "BMP, JPG, GIF, WMF, EMF, PNG, PCX, TGA, TIF, ICO, JP2, WBMP (or WAP), PPM";

void AddBoolFlag(CLI::App& app, const std::string& name, std::optional<bool>& target, const std::string& help)
{
    app.add_flag_callback("--" + name, [&target] { target = true; }, help);
    app.add_flag_callback("--no-" + name, [&target] { target = false; }, "Turn off --" + name);
}

void AddOutputOptions(CLI::App& app, TCliOptions& o)
{
    app.add_option("--to", o.TargetFormat, std::string("Target format: ") + kFormats + " (any letter case)")
        ->transform([](const std::string& v) { return Upper(v); });
    app.add_option("--out", o.OutputDir, "Destination folder (made when missing); default: beside each source");
    app.add_option("--options", o.OptionsFile,
                   "Settings file to take the options from; default: the desktop program's settings, "
                   "else the defaults")
        ->check(CLI::ExistingFile);
    app.add_option("-j,--jobs", o.Jobs, "Number of files converted at once; default: one per core")
        ->check(CLI::Range(1u, 256u));
    app.add_option("files", o.Inputs, "Image files to convert; a file ending in .ild is an image list")
        ->required();
}

void AddFormatOptions(CLI::App& app, TCliOptions& o)
{
    app.add_option("--jpeg-quality", o.JpegQuality, "JPEG quality, 0..100 (default 70)")->check(CLI::Range(0, 100));
    AddBoolFlag(app, "jpeg-progressive", o.JpegProgressive, "Write progressive JPEG files");
    AddBoolFlag(app, "jpeg-smoothing", o.JpegSmoothing, "JPEG smoothing");
    AddBoolFlag(app, "jpeg-grayscale", o.JpegGrayscale, "Write greyscale JPEG files");
    app.add_option("--jpeg-ext", o.JpegExtensions,
                   "JPEG file extensions to write, comma-separated from jpg,jpeg,jpe,jfif (one file each)");
    app.add_option("--png-level", o.PngLevel, "PNG compression level, 0..9 (default 7)")->check(CLI::Range(0, 9));
    app.add_option("--png-interlace", o.PngInterlace, "PNG interlace: none or adam7")
        ->check(CLI::IsMember({"none", "adam7"}, CLI::ignore_case));
    AddBoolFlag(app, "png-use-background", o.PngUseBackground,
                "Read PNG sources over --png-background instead of their own key colour");
    app.add_option("--gif-compression", o.GifCompression, "GIF compression: lzw or rle")
        ->check(CLI::IsMember({"lzw", "rle"}, CLI::ignore_case));
    AddBoolFlag(app, "gif-transparent", o.GifTransparent, "Make the colour of the top-left pixel transparent in GIFs");
    app.add_option("--tga-bits", o.TgaBits, "Targa bits per pixel: 16, 24 or 32")
        ->check(CLI::IsMember({16, 24, 32}));
    app.add_option("--tif-compression", o.TifCompression, "TIFF compression: zlib or jpeg")
        ->check(CLI::IsMember({"zlib", "jpeg"}, CLI::ignore_case));
    app.add_option("--tif-quality", o.TifQuality, "JPEG quality inside TIFF, 0..100")->check(CLI::Range(0, 100));
    app.add_option("--jp2-quality", o.Jp2Quality, "JPEG 2000 quality, 0..100")->check(CLI::Range(0, 100));
    app.add_option("--ppm-mode", o.PpmMode, "PPM mode: ascii or binary")
        ->check(CLI::IsMember({"ascii", "binary"}, CLI::ignore_case));
    const std::string colourHelp = " (#RRGGBB or a colour name such as White or \"Sky blue\")";
    app.add_option("--meta-background", o.MetaBackground, "Background for metafile sources" + colourHelp);
    app.add_option("--icon-background", o.IconBackground, "Background for icon sources" + colourHelp);
    app.add_option("--gif-background", o.GifBackground, "Background for GIF sources" + colourHelp);
    app.add_option("--png-background", o.PngBackground, "Background for PNG sources" + colourHelp);
}

uint8_t ParseJpegExtensions(const std::string& list)
{
    uint8_t bits = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Lower(item);
        if (!item.empty() && item[0] == '.')
            item.erase(0, 1);
        if (item == "jpg")
            bits |= jeJpg;
        else if (item == "jpeg")
            bits |= jeJpeg;
        else if (item == "jpe")
            bits |= jeJpe;
        else if (item == "jfif")
            bits |= jeJfif;
        else if (!item.empty())
            throw TUsageError{"--jpeg-ext: unknown extension \"" + item + "\" (use jpg, jpeg, jpe, jfif)"};
    }
    return bits;
}

} // namespace

std::optional<TCliOptions> ParseCommandLine(int argc, char** argv)
{
    TCliOptions o;
    CLI::App app{"Converts image files from one format into another, with the options of the Rastiva desktop "
                 "program.\n\nExamples:\n"
                 "  rastiva-convert --to png photos/*.jpg\n"
                 "  rastiva-convert --to jpg --jpeg-quality 90 --out converted/ scans/*.tif\n"
                 "  rastiva-convert batch.ild\n\n"
                 "Exit status: 0 when every file converted, 1 when any failed, 2 on bad usage.",
                 "rastiva-convert"};
    app.set_version_flag("--version", "rastiva-convert 0.1.0");
    AddOutputOptions(app, o);
    AddFormatOptions(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        std::ostringstream err;
        err << e.what() << "\nRun with --help for more information.";
        throw TUsageError{err.str()};
    }
    return o;
}

TColor ParseColorArgument(const std::string& text)
{
    if (text.size() == 7 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
        return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    }
    if (std::optional<TColor> named = ColorFromName(text))
        return *named;
    throw TUsageError{"unknown colour \"" + text + "\" (use #RRGGBB or a colour name such as White)"};
}

void ApplyOptionOverrides(const TCliOptions& cli, TConvertOptions& o)
{
    if (cli.JpegQuality)
        o.JpegOptions.Quality = static_cast<uint8_t>(*cli.JpegQuality);
    if (cli.JpegProgressive)
        o.JpegOptions.ProgressiveEncoding = *cli.JpegProgressive;
    if (cli.JpegSmoothing)
        o.JpegOptions.Smoothing = *cli.JpegSmoothing;
    if (cli.JpegGrayscale)
        o.JpegOptions.Grayscale = *cli.JpegGrayscale;
    if (cli.JpegExtensions)
        o.JpegOptions.Extensions = ParseJpegExtensions(*cli.JpegExtensions);
    if (cli.PngLevel)
        o.PngOptions.CompressionLevel = static_cast<uint8_t>(*cli.PngLevel);
    if (cli.PngInterlace)
        o.PngOptions.InterlaceMethod = Lower(*cli.PngInterlace) == "adam7" ? 1 : 0;
    if (cli.PngUseBackground)
        o.PngOptions.UseCustomColor = *cli.PngUseBackground;
    if (cli.GifCompression)
        o.GifOptions.Compression = Lower(*cli.GifCompression) == "rle" ? 1 : 0;
    if (cli.GifTransparent)
        o.GifOptions.IsTransparent = *cli.GifTransparent;
    if (cli.TgaBits)
        o.TgaPixelFormat = *cli.TgaBits == 16 ? pf16bit : *cli.TgaBits == 32 ? pf32bit : pf24bit;
    if (cli.TifCompression)
        o.TifOptions.Compression = Lower(*cli.TifCompression) == "jpeg" ? 6 : 5;
    if (cli.TifQuality)
        o.TifOptions.CompressionQuality = static_cast<uint8_t>(*cli.TifQuality);
    if (cli.Jp2Quality)
        o.Jp2Quality = *cli.Jp2Quality;
    if (cli.PpmMode)
        o.PpmMode = Lower(*cli.PpmMode) == "ascii" ? 0 : 1;
    if (cli.MetaBackground)
        o.MetaBackColor = ParseColorArgument(*cli.MetaBackground);
    if (cli.IconBackground)
        o.IconBackColor = ParseColorArgument(*cli.IconBackground);
    if (cli.GifBackground)
        o.GifOptions.BackColor = ParseColorArgument(*cli.GifBackground);
    if (cli.PngBackground)
        o.PngOptions.BackColor = ParseColorArgument(*cli.PngBackground);
}
