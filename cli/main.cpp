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
#include "FormatTable.h"
#include "InputList.h"
#include "ProgressReporter.h"
#include "ReportWriter.h"
#include "SettingsFile.h"
#include "SettingsLocation.h"

namespace {

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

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
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        throw TUsageError{"cannot create the destination folder \"" + dir + "\"" +
                          (ec ? ": " + ec.message() : std::string())};
    return dir.back() == '/' ? dir : dir + "/";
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
    std::vector<TBatchJob> jobs = CollectJobs(ExpandFileLists(cli.Inputs, cli.NulSeparated), target);
    if (cli.Shard)
        jobs = TakeShard(jobs, *cli.Shard);
    std::optional<TReportWriter> report;
    if (cli.ReportFile)
        report.emplace(*cli.ReportFile);
    const std::string outputDir = PrepareOutputDir(cli.OutputDir);

    RegisterImageFormats();
    const unsigned workers = cli.Jobs ? cli.Jobs : std::max(1u, std::thread::hardware_concurrency());
    TProgressReporter reporter(static_cast<int>(jobs.size()), ::isatty(STDERR_FILENO) != 0, stdout, stderr);
    TBatchTotals totals = RunBatch(jobs, options, outputDir, workers,
                                   [&reporter, &report](const TBatchJob& job, const TJobResult& result) {
                                       if (report)
                                           report->Write(job, result);
                                       reporter.Report(job, result);
                                   });
    reporter.Finish(totals, outputDir.empty() ? "The Same Directory with Original Image Files..." : outputDir);
    const bool reportComplete = !report || !report->Failed();
    return totals.Failed == 0 && reportComplete ? kExitAllConverted : kExitSomeFailed;
}

} // namespace

int main(int argc, char** argv)
{
    try {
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
