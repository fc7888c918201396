/*
 * Runs batch jobs on a pool of threads, each with its own TConvertEngine, that take job indices
 * from one shared atomic counter. Totals and report calls happen under one mutex, so the callback
 * never runs twice at once and the counts need no atomics. The calling thread works as one of the
 * workers and returns only after the others have been joined.
 */
#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "BatchStep.h"
#include "ConvertEngine.h"

namespace {

TJobResult ConvertJob(TConvertEngine& engine, const TBatchJob& job)
{
    TJobResult result;
    // Done rows are answered without touching the engine and report zero milliseconds.
    if (job.Done) {
        result.Outcome = TJobResult::TOutcome::Skipped;
        result.Message = "already converted in its image list";
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    // Conversion errors come back in the outcome rather than as exceptions. The job's planned
    // names are passed along.
    TRowOutcome outcome = ConvertRowCaught(engine, job.FileName, job.Format, &job.Plan);
    result.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A row that is neither skipped nor converted keeps the Failed default of Outcome.
    if (outcome.Skipped)
        result.Outcome = TJobResult::TOutcome::Skipped;
    else if (!outcome.Failed)
        result.Outcome = TJobResult::TOutcome::Converted;
    result.OutputName = std::move(outcome.OutputName);
    result.Message = std::move(outcome.Message);
    return result;
}

} // namespace

TBatchTotals RunBatch(const std::vector<TBatchJob>& jobs, const TConvertOptions& options, const std::string& outputDir,
                      unsigned workers, const TJobReport& report)
{
    std::atomic<size_t> next{0};
    std::mutex lock;
    TBatchTotals totals;
    totals.Tasks = static_cast<int>(jobs.size());

    auto work = [&] {
        TConvertEngine engine;
        engine.SetOutputDir(outputDir);
        engine.SetOptions(options);
        // next++ gives each index to exactly one thread, and a thread stops at the first index
        // past the end. Jobs start in list order but may finish, and be reported, in any order.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            TJobResult result = ConvertJob(engine, jobs[i]);
            // The lock is taken only after the conversion, so only the counting and the report
            // call wait on each other.
            std::lock_guard<std::mutex> guard(lock);
            if (result.Outcome == TJobResult::TOutcome::Converted)
                ++totals.Succeeded;
            else if (result.Outcome == TJobResult::TOutcome::Failed)
                ++totals.Failed;
            else
                ++totals.Skipped;
            report(jobs[i], result);
        }
    };

    // At least one worker and at most one per job. For example, 8 workers for 3 jobs gives 3, 0
    // workers gives 1, and an empty list gives 1, whose loop ends at once.
    const unsigned count = std::clamp<unsigned>(workers, 1, std::max<unsigned>(1, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> threads;
    // w starts at 1 because the calling thread is the last worker.
    for (unsigned w = 1; w < count; ++w)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return totals;
}
