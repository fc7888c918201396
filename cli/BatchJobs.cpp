/*
 * Builds the list of batch jobs from the command-line inputs (image-list rows, named files and
 * recursive folder walks), then settles every job's output names before any conversion starts.
 * CollectJobs and CollectFolderJobs produce TBatchJob rows, and PlanJobs must run after both over
 * the whole list. It registers every remaining source with one TOutputPlanner before it plans any
 * row. Folder walks compare canonical paths so that a destination lying inside the walked tree is
 * not entered.
 */
#include "BatchJobs.h"

#include <algorithm>
#include <filesystem>

#include "CliOptions.h"
#include "Exceptions.h"
#include "FormatTable.h"
#include "ImageListFile.h"
#include "Picture.h"

// The extension is matched in any letter case, so "batch.ILD" counts as a list too.
bool IsImageListFile(const std::string& fileName)
{
    return LowerCase(ExtractFileExt(fileName)) == ".ild";
}

namespace {

void AppendListRows(const std::string& listFile, std::vector<TBatchJob>& jobs)
{
    std::vector<TImageListRecord> rows;
    try {
        // Any Exception from the reader is rethrown as a usage error that names the list file and
        // carries the reader's message.
        rows = ReadImageListFile(listFile);
    } catch (const Exception& e) {
        throw TUsageError{"Can not open the list file ! (" + PrintableName(listFile) + ": " + e.Message() + ")"};
    }
    for (const TImageListRecord& row : rows) {
        TBatchJob job;
        job.FileName = row.FileName;
        // A row's format byte is kept only when SaveAsTextForListByte accepts it. Otherwise Format
        // stays nullopt.
        if (SaveAsTextForListByte(row.FormatByte))
            job.Format = row.FormatByte;
        // Rows in state rsDone become Done jobs, which PlanJobs and RunBatch do not convert.
        job.Done = row.State == rsDone;
        jobs.push_back(std::move(job));
    }
}

} // namespace

std::vector<TBatchJob> CollectJobs(const std::vector<std::string>& inputs, std::optional<TFormatCode> targetFormat)
{
    std::vector<TBatchJob> jobs;
    for (const std::string& input : inputs) {
        if (IsImageListFile(input)) {
            AppendListRows(input, jobs);
        } else if (!targetFormat) {
            throw TUsageError{"--to FORMAT is needed for \"" + PrintableName(input) +
                              "\" (only image lists carry their own formats)"};
        } else {
            // A named file has no tree root and Found false, so PlanJobs never checks it as a
            // self-replacing output.
            jobs.push_back(TBatchJob{input, targetFormat, false, {}, {}});
        }
    }
    return jobs;
}

namespace {

bool ReadableExtension(const std::string& extension)
{
    // An empty extension never reaches the registry lookup.
    return !extension.empty() && TPicture::ClassForExtension(extension) != nullptr;
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // An empty folder stands for "nothing to skip", so nothing is inside it.
    if (folder.empty())
        return false;
    // The comparison works on the path text alone. With folder /a/b, the path /a/b/c gives "c"
    // (inside), /a/x gives "../x" (outside), and /a/b itself gives "." (inside). An empty result
    // means no relative path exists.
    const std::filesystem::path below = path.lexically_relative(folder);
    return !below.empty() && *below.begin() != "..";
}

std::filesystem::path Canonical(const std::string& name)
{
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and keeps the rest as written, so a
    // destination not yet made still compares. On error an empty path comes back, which IsInside
    // treats as nothing.
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(name), ec);
    return ec ? std::filesystem::path() : path;
}

} // namespace

std::vector<TBatchJob> CollectFolderJobs(const std::string& folder, TFormatCode targetFormat,
                                         const std::string& skipFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw TUsageError{"-r: \"" + PrintableName(folder) + "\" is not a folder"};
    // Only a destination below the folder is left out: one that is the
    // folder itself, or holds it, would leave out every folder under it. (In
    // the folder itself, the outputs found are files that would replace
    // themselves, skipped when the jobs are planned.)
    const fs::path root = Canonical(folder);
    fs::path skip = skipFolder.empty() ? fs::path() : Canonical(skipFolder);
    if (skip == root || !IsInside(skip, root))
        skip.clear();
    std::vector<std::string> names;
    // ec is shared by the iterator and the entry checks, so an error from any of them ends the
    // walk and is raised after the loop. Folders that cannot be opened for lack of permission are
    // passed over instead.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Each folder met is canonicalised. When it is the destination or lies below it, its
        // contents are not entered.
        if (it->is_directory(ec) && IsInside(Canonical(it->path().string()), skip)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && ReadableExtension(ExtractFileExt(it->path().string())))
            names.push_back(it->path().string());
    }
    if (ec)
        throw TUsageError{"-r: cannot read the folder \"" + PrintableName(folder) + "\": " + ec.message()};
    // Sorting the full path strings makes the job order independent of the order in which the file
    // system lists entries.
    std::sort(names.begin(), names.end());
    std::vector<TBatchJob> jobs;
    for (std::string& name : names)
        jobs.push_back(TBatchJob{std::move(name), targetFormat, false, folder, {}, true});
    return jobs;
}

void PlanJobs(std::vector<TBatchJob>& jobs, const TOutputPlanSettings& settings, const TConvertOptions& options)
{
    TOutputPlanner planner(settings, options);
    // Settled before any source is registered: a file skipped here is read by
    // no row, so the row whose output it is may write it again.
    std::vector<bool> skipped(jobs.size(), false);
    // First pass: only found files still to do are asked whether they would replace themselves.
    // Named files and done rows are not checked here.
    for (size_t i = 0; i < jobs.size(); ++i) {
        TBatchJob& job = jobs[i];
        if (!job.Found || job.Done)
            continue;
        if (std::optional<TPlannedRow> itself = planner.SkipWhenItself(job.FileName, job.Format, job.TreeRoot)) {
            job.Plan = std::move(*itself);
            skipped[i] = true;
        }
    }
    // Done rows are registered as sources as well. Only the files skipped in the first pass are
    // left out.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!skipped[i])
            planner.AddSource(jobs[i].FileName);
    // Planning runs in list order after every source is known. Done and skipped rows keep the Plan
    // they already have.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!jobs[i].Done && !skipped[i])
            jobs[i].Plan = planner.Plan(jobs[i].FileName, jobs[i].Format, jobs[i].TreeRoot);
}
