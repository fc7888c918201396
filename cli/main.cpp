// rastiva-convert: the conversion engine of the desktop program, for scripts
// and terminals.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "BatchJobs.h"
#include "BatchRunner.h"
#include "BatchShard.h"
#include "CliOptions.h"
#include "Exceptions.h"
#include "FailureList.h"
#include "FormatTable.h"
#include "InputList.h"
#include "ProgressReporter.h"
#include "ReportWriter.h"
#include "SettingsFile.h"
#include "SettingsLocation.h"

namespace {

// Exit codes: 0 when every job converted and every requested file was written, and also after
// --help or --version. 1 otherwise after a run, and 2 for usage errors and other exceptions caught
// in main.
constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// Settings come from --options, or else from the settings file named from the program's folder. A
// missing file leaves the defaults, and command-line values are applied last so they win.
TConvertOptions LoadOptions(const TCliOptions& cli)
{
    TSettings settings;
    std::string fileName = cli.OptionsFile ? *cli.OptionsFile : SettingsFileName(ProgramFolder(), false);
    TSettingsFile file(fileName);
    if (file.Exists())
        file.Load(settings);
    ApplyOptionOverrides(cli, settings.Options);
    return settings.Options;
}

// The destination with a trailing separator, made when missing; "" for beside the sources.
std::string PrepareOutputDir(const std::string& dir)
{
    if (dir.empty())
        return dir;
    std::error_code ec;
    // Success is judged by is_directory, not by ec; ec only adds its message to the error text.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        throw TUsageError{"cannot create the destination folder \"" + PrintableName(dir) + "\"" +
                          (ec ? ": " + ec.message() : std::string())};
    // Example: "out" becomes "out/", and "out/" stays as it is.
    return dir.back() == '/' ? dir : dir + "/";
}

// The named files and lists, then the files of each -r folder.
std::vector<TBatchJob> CollectAllJobs(const TCliOptions& cli, std::optional<TFormatCode> target)
{
    // --null takes precedence when both --null and --escaped are given.
    const TListForm form = cli.NulSeparated ? TListForm::Nul : cli.EscapedNames ? TListForm::Escaped : TListForm::Lines;
    std::vector<TBatchJob> jobs = CollectJobs(ExpandFileLists(cli.Inputs, form), target);
    // Only the named and listed jobs get the --keep-tree root; jobs found in -r folders are added
    // afterwards without it.
    if (cli.TreeRoot)
        for (TBatchJob& job : jobs)
            job.TreeRoot = *cli.TreeRoot;
    for (const std::string& folder : cli.Folders) {
        // *target is only reached when a target exists, because Run rejects -r without --to before
        // jobs are collected.
        std::vector<TBatchJob> found = CollectFolderJobs(folder, *target, cli.OutputDir);
        jobs.insert(jobs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return jobs;
}

// Writes --failures when given; false when it could not be written (said on stderr).
bool WriteFailures(const TCliOptions& cli, const std::vector<TFailedFile>& failures)
{
    // Also returns false when --failures was not given; Run tells the two cases apart through
    // cli.FailuresFile.
    if (!cli.FailuresFile)
        return false;
    try {
        WriteFailureList(*cli.FailuresFile, failures);
        return true;
    } catch (const Exception& e) {
        std::fprintf(stderr, "rastiva-convert: --failures: %s\n", e.what());
        return false;
    }
}

int Run(const TCliOptions& cli)
{
    std::optional<TFormatCode> target;
    if (cli.TargetFormat) {
        const TFormatInfo* format = FormatForTargetName(*cli.TargetFormat);
        if (format == nullptr)
            throw TUsageError{"--to: unknown format \"" + *cli.TargetFormat + "\""};
        target = format->Code;
    }
    const TConvertOptions options = LoadOptions(cli);
    if (!cli.Folders.empty() && !target)
        throw TUsageError{"--to FORMAT is needed for -r"};
    // Formats are registered after the usage checks above and before any job is collected.
    RegisterImageFormats();
    std::vector<TBatchJob> jobs = CollectAllJobs(cli, target);
    std::optional<TReportWriter> report;
    // The report is opened before any job runs, so a report file that cannot be opened stops the
    // run with exit code 2 before anything is converted.
    if (cli.ReportFile)
        report.emplace(*cli.ReportFile);
    const std::string outputDir = PrepareOutputDir(cli.OutputDir);
    // The whole batch is planned before it is shared out, so that every
    // share names its outputs alike.
    PlanJobs(jobs, {outputDir, options.ExistingFiles, cli.InPlace, "; use --in-place to allow it"}, options);
    if (cli.Shard)
        jobs = TakeShard(jobs, *cli.Shard);

    // -j 0 means one worker per core. hardware_concurrency may report 0, hence the floor of 1.
    const unsigned workers = cli.Jobs ? cli.Jobs : std::max(1u, std::thread::hardware_concurrency());
    // The bar is drawn only when stderr is a terminal, because that is the stream it is drawn on.
    TProgressReporter reporter(static_cast<int>(jobs.size()), ::isatty(STDERR_FILENO) != 0, stdout, stderr);
    std::vector<TFailedFile> failures;
    TBatchTotals totals = RunBatch(jobs, options, outputDir, workers,
                                   [&](const TBatchJob& job, const TJobResult& result) {
                                       if (report)
                                           report->Write(job, result);
                                       if (result.Outcome == TJobResult::TOutcome::Failed)
                                           failures.push_back({job.FileName, result.Message});
                                       reporter.Report(job, result);
                                   });
    const bool failuresWritten = WriteFailures(cli, failures);
    reporter.Finish(totals, outputDir.empty() ? "The Same Directory with Original Image Files..." : outputDir,
                    failuresWritten ? *cli.FailuresFile : std::string());
    const bool reportComplete = !report || !report->Failed();
    // Example: a run where every job converted but the report lost a line exits with 1, and so
    // does a run whose --failures file could not be written.
    return totals.Failed == 0 && reportComplete && (failuresWritten || !cli.FailuresFile) ? kExitAllConverted
                                                                                          : kExitSomeFailed;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // nullopt means --help or --version was answered.
        std::optional<TCliOptions> cli = ParseCommandLine(argc, argv);
        if (!cli)
            return kExitAllConverted;
        return Run(*cli);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "rastiva-convert: %s\n", e.Message.c_str());
        return kExitUsage;
    } catch (const Exception& e) {
        std::fprintf(stderr, "rastiva-convert: %s\n", e.what());
        return kExitUsage;
    }
}
