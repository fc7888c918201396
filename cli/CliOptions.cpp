/*
 * Builds the converter's CLI11 command line and turns the parse result into TCliOptions. Fixed
 * options are added in groups. Format options are generated from OptionTable, and each given value
 * is kept as text keyed by the address of its table row. ParseCommandLine then checks the
 * combinations CLI11 does not express. ApplyOptionOverrides later turns those texts into values
 * through each row's setter and ParseOptionValue, so it needs the TCliOptions that
 * ParseCommandLine produced and table rows that keep their addresses.
 */
#include "CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <sstream>

#include "Exceptions.h"
#include "FormatTable.h"
#include "Picture.h"

namespace {

// A whole number within [minimum, maximum]; text that is not one is told
// as such, not as out of range.
CLI::Validator WholeNumberIn(long long minimum, long long maximum)
{
    return CLI::Validator(
        [minimum, maximum](std::string& text) {
            long long value = 0;
            const char* end = text.data() + text.size();
            // from_chars accepts no leading '+' or spaces, so "+5" and " 5" are reported as not
            // whole numbers. "12x" stops before the end and is reported the same way.
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error == std::errc::invalid_argument || stop != end)
                return "Value \"" + PrintableName(text) + "\" is not a whole number";
            // Digits too many for long long count as out of range, like a value beyond the bounds.
            // With 1 to 256, both "300" and "99999999999999999999" fail here.
            if (error == std::errc::result_out_of_range || value < minimum || value > maximum)
                return "Value " + text + " not in range " + std::to_string(minimum) + " to " + std::to_string(maximum);
            // An empty message tells CLI11 that the value is accepted.
            return std::string();
        },
        "INT in [" + std::to_string(minimum) + " - " + std::to_string(maximum) + "]");
}

void AddOutputOptions(CLI::App& app, TCliOptions& o)
{
    // The value is upper-cased before it is stored, so "png" and "PNG" give the same target.
    app.add_option("--to", o.TargetFormat, "Target format: " + TargetNamesText() + " (any letter case)")
        ->transform([](const std::string& v) { return UpperCase(v); });
    app.add_option("--out", o.OutputDir, "Destination folder (made when missing); default: beside each source");
    app.add_option("--options", o.OptionsFile,
                   "Settings file to take the options from; default: the desktop program's settings, "
                   "else the defaults")
        ->check(CLI::ExistingFile);
    // -j takes a whole number from 1 to 256, checked at parse time.
    app.add_option("-j,--jobs", o.Jobs, "Number of files converted at once; default: one per core")
        ->check(WholeNumberIn(1, 256));
}

struct TInputOptions {
    std::vector<std::string> Files;
    std::vector<std::string> FileLists;
    std::optional<std::string> ShardText;
    // The option pointers let InputsInCommandLineOrder tell which option each parse-order entry
    // came from.
    CLI::Option* FilesOption = nullptr;
    CLI::Option* FileListsOption = nullptr;
};

void AddBatchOptions(CLI::App& app, TCliOptions& o, TInputOptions& inputs)
{
    inputs.FilesOption =
        app.add_option("files", inputs.Files, "Image files to convert; a file ending in .ild is an image list");
    inputs.FileListsOption =
        app.add_option("--files-from", inputs.FileLists,
                       "Also convert the files named in FILE, one per line (\"-\": standard input); empty lines "
                       "are skipped; may be given more than once, and mixed with files")
            ->type_name("FILE")
            ->allow_extra_args(false);
    CLI::Option* null =
        app.add_flag("--null", o.NulSeparated,
                     "The --files-from lists end each name with a NUL byte instead of a newline, as find -print0 "
                     "writes them")
            ->needs(inputs.FileListsOption);
    app.add_flag("--escaped", o.EscapedNames,
                 "The --files-from lists hold escaped names, one a line, as --failures writes them: \\\\ for a "
                 "backslash, \\t, \\n, \\r and \\xHH for control characters")
        ->needs(inputs.FileListsOption)
        ->excludes(null);
    app.add_option("--shard", inputs.ShardText,
                   "Convert only share K of N (K counts from 0 to N-1): the files at positions K, K+N, K+2N, ... "
                   "of the whole input, so that N runs with the same inputs convert every file once")
        ->type_name("K/N");
    app.add_option("--report", o.ReportFile,
                   "Append one JSON line per finished file to FILE: source, output, state (converted, failed, "
                   "skipped), reason, milliseconds")
        ->type_name("FILE");
    app.add_option("--failures", o.FailuresFile,
                   "Write the files that failed to FILE, one a line: path, tab, reason (an empty file when none "
                   "failed), so that the batch can be retried from it: cut -f1 FILE | rastiva-convert "
                   "--files-from - --escaped ... (names with a backslash or a control character are escaped)")
        ->type_name("FILE");
}

void AddPlacementOptions(CLI::App& app, TCliOptions& o)
{
    app.add_option("-r,--recursive", o.Folders,
                   "Convert every readable image under DIR, at any depth; with --out the folder tree below DIR "
                   "is kept there; may be given more than once")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_option("--keep-tree", o.TreeRoot,
                   "With --out: write each file at its path relative to ROOT, making folders as needed, so that "
                   "files of the same name from different folders stay apart")
        ->type_name("ROOT");
    app.add_flag("--in-place", o.InPlace,
                 "Allow an output to replace the very file it is read from (or another source of the run); "
                 "without it such files are refused");
}

// CLI11 keeps files and lists apart; its parse order puts them back in the
// order of the command line, one entry per value.
std::vector<TInputArgument> InputsInCommandLineOrder(const CLI::App& app, const TInputOptions& inputs)
{
    // The vectors hold the values and parse_order tells whose turn it is. For "a.jpg --files-from
    // l b.jpg" this gives a.jpg, l as a list, then b.jpg. The bounds checks keep a mismatch from
    // reading past either vector.
    std::vector<TInputArgument> ordered;
    size_t nextFile = 0;
    size_t nextList = 0;
    for (const CLI::Option* option : app.parse_order()) {
        if (option == inputs.FilesOption && nextFile < inputs.Files.size())
            ordered.push_back({inputs.Files[nextFile++], false});
        else if (option == inputs.FileListsOption && nextList < inputs.FileLists.size())
            ordered.push_back({inputs.FileLists[nextList++], true});
    }
    return ordered;
}

// One flag (or flag pair) per row of the option table that names one.
void AddFormatOptions(CLI::App& app, TCliOptions& o)
{
    for (const TOptionInfo& option : OptionTable()) {
        // Rows with an empty flag get no option on the command line.
        if (option.Flag[0] == '\0')
            continue;
        const std::string flag = std::string("--") + option.Flag;
        const std::string help = OptionHelp(option);
        // An empty entry is made now for every row with a flag, and the callbacks write into it by
        // reference. Entries still empty after parsing are erased in ParseCommandLine.
        std::string& value = o.OptionValues[&option];
        if (option.Kind == TOptionKind::okBool) {
            // A boolean row gets two flags: the plain one stores "1" and the --no- form stores
            // "0", which ParseOptionValue reads as numbers.
            app.add_flag_callback(flag, [&value] { value = "1"; }, help);
            app.add_flag_callback("--no-" + std::string(option.Flag), [&value] { value = "0"; },
                                  "Turn off " + flag);
            continue;
        }
        CLI::Option* added = app.add_option_function<std::string>(
            flag, [&value](const std::string& given) { value = given; }, help);
        // Integers are range-checked at parse time with the row's own bounds. Choices must be one
        // of the row's names, in any letter case.
        if (option.Kind == TOptionKind::okInteger)
            added->check(WholeNumberIn(option.Minimum, option.Maximum));
        if (option.Kind == TOptionKind::okChoice) {
            std::vector<std::string> names;
            for (const TOptionChoice& choice : option.Choices)
                names.push_back(choice.Name);
            added->check(CLI::IsMember(names, CLI::ignore_case));
        }
    }
}

int ParseOptionValue(const TOptionInfo& option, const std::string& text)
{
    switch (option.Kind) {
    case TOptionKind::okColor:
        return ParseColorArgument(text);
    case TOptionKind::okExtensions: {
        std::string unknown;
        // When the list holds an item it does not know, that item is given in unknown and named in
        // the error.
        if (std::optional<uint8_t> bits = ParseJpegExtensionList(text, unknown))
            return *bits;
        throw TUsageError{"--" + std::string(option.Flag) + ": unknown extension \"" + unknown + "\" (use " +
                          JpegExtensionList(", ") + ")"};
    }
    case TOptionKind::okChoice:
        for (const TOptionChoice& choice : option.Choices)
            if (LowerCase(text) == choice.Name)
                return choice.Value;
        throw TUsageError{"--" + std::string(option.Flag) + ": unknown value \"" + text + "\""};
    default:
        // Integer and boolean rows land here. Their text was checked by WholeNumberIn or set to
        // "1" or "0" by a flag callback.
        return std::stoi(text);
    }
}

// One line a format: its key, the extensions it reads, the extensions it
// writes and its MIME types, the columns separated by tabs and the items by blanks.
void PrintFormats()
{
    // Items are joined with single blanks, with no blank before the first.
    auto joined = [](const auto& items) {
        std::string text;
        for (const auto& item : items) {
            if (!text.empty())
                text += ' ';
            text += item;
        }
        return text;
    };
    for (const TFormatDescriptor& format : Formats()) {
        std::vector<std::string> written;
        // Only formats whose target can write list written extensions. A target with no extension
        // of its own lists every entry of kJpegExtensions instead.
        if (format.Target && format.Target->Write != nullptr) {
            if (format.Target->Extension != nullptr)
                written.push_back(format.Target->Extension);
            else
                for (const TJpegExtension& ext : kJpegExtensions)
                    written.push_back(ext.Extension);
        }
        std::cout << format.Key << '\t' << joined(ReadExtensions(format)) << '\t' << joined(written) << '\t'
                  << joined(format.MimeTypes) << '\n';
    }
}

} // namespace

std::optional<TCliOptions> ParseCommandLine(int argc, char** argv)
{
    TCliOptions o;
    CLI::App app{"Converts image files from one format into another, with the options of the Rastiva desktop "
                 "program.\n\nExamples:\n"
                 "  rastiva-convert --to png photos/*.jpg\n"
                 "  rastiva-convert --to jpg --jpeg-quality 90 --out converted/ scans/*.tif\n"
                 "  rastiva-convert batch.ild\n"
                 "  find scans -name '*.bmp' -print0 | rastiva-convert --files-from - --null --to png "
                 "--out converted/\n"
                 "  rastiva-convert --files-from all.list --shard 3/10 --to png --out converted/ "
                 "--report report-3.jsonl\n"
                 "  rastiva-convert -r camera/ --to png --out png/ --existing skip --keep-time\n"
                 "  rastiva-convert --to png --out flat/ --keep-tree shots/ shots/*/*.jpg\n\n"
                 "Exit status: 0 when every file converted, 1 when any failed, 2 on bad usage.",
                 "rastiva-convert"};
    app.set_version_flag("--version", "rastiva-convert 0.1.0");
    app.add_flag_callback(
        "--list-formats",
        [] {
            RegisterImageFormats(); // a plug-in's extensions are listed with its format
            PrintFormats();
            // CLI::Success is caught below, as for --help and --version, so listing the formats
            // ends the run without converting anything.
            throw CLI::Success();
        },
        "List the formats, one a line: key, extensions read, extensions written, MIME types (tab-separated)");
    TInputOptions inputs;
    AddOutputOptions(app, o);
    AddBatchOptions(app, o, inputs);
    AddPlacementOptions(app, o);
    AddFormatOptions(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        std::ostringstream err;
        err << e.what() << "\nRun with --help for more information.";
        // Any other parse error becomes a usage error, with a hint to run --help.
        throw TUsageError{err.str()};
    }
    o.Inputs = InputsInCommandLineOrder(app, inputs);
    // Either inputs or -r folders are enough, so "-r DIR" alone passes this check.
    if (o.Inputs.empty() && o.Folders.empty())
        throw TUsageError{"no files to convert: name them, or give --files-from or -r\nRun with --help for more "
                          "information."};
    if (o.TreeRoot && o.OutputDir.empty())
        throw TUsageError{"--keep-tree needs --out: the tree is kept under the destination folder"};
    // The shard text is checked only after parsing, so a bad K/N is reported through TUsageError
    // by ParseShard.
    if (inputs.ShardText)
        o.Shard = ParseShard(*inputs.ShardText);
    // Options not given leave no entry behind.
    std::erase_if(o.OptionValues, [](const auto& entry) { return entry.second.empty(); });
    return o;
}

TColor ParseColorArgument(const std::string& text)
{
    // Only '#' followed by exactly six hex digits is read as hex. For example, #FF8000 gives
    // 0xFF8000: red 255, green 128, blue 0, each cast keeping the low byte after its shift.
    if (text.size() == 7 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
        return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    }
    // Anything else must be a colour name known to ColorFromName.
    if (std::optional<TColor> named = ColorFromName(text))
        return *named;
    throw TUsageError{"unknown colour \"" + text + "\" (use #RRGGBB or a colour name such as White)"};
}

void ApplyOptionOverrides(const TCliOptions& cli, TConvertOptions& options)
{
    // The table's setters work on a TSettings, so the options are copied in, changed there and
    // copied back at the end.
    TSettings settings;
    settings.Options = options;
    auto given = [&cli](const TOptionInfo& option) { return cli.OptionValues.find(&option); };
    for (const TOptionInfo& option : OptionTable()) {
        auto value = given(option);
        if (value == cli.OptionValues.end())
            continue;
        // Rows appear in table order, not command-line order, and each given text is parsed only
        // now.
        option.Set(settings, ParseOptionValue(option, value->second));
        if (option.Implies[0] == '\0')
            continue;
        // A row may name a flag it implies. That option is set to 1 unless the command line gave
        // it too, so an explicit value for the implied option is kept whichever of the two rows
        // comes first in the table.
        for (const TOptionInfo& implied : OptionTable())
            if (std::string(implied.Flag) == option.Implies && given(implied) == cli.OptionValues.end())
                implied.Set(settings, 1);
    }
    options = settings.Options;
}
