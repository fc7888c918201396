/*
 * Converts one row of a batch by loading its file through the engine and writing it with the
 * writer of the row's format. ConvertPlannedRow adds the plan's work in a fixed order: it reads
 * the source's time first, hands the planned names to the engine while the row runs, makes folders
 * after loading, and copies the time after saving. ConvertRowCaught wraps either path and turns
 * exceptions into a TRowOutcome.
 */
#include "BatchStep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <new>

#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatTable.h"
#include "OutputPlan.h"

namespace {

[[noreturn]] void RaiseNothingWritten(const TTargetInfo* target, const TFormatInfo& format)
{
    // Uses the target's own message only when it has both a writer and a message. Otherwise it
    // names the format's SaveAs text.
    if (target != nullptr && target->Write != nullptr && target->NothingWritten != nullptr)
        throw EConvertError(std::string("No file was written: ") + target->NothingWritten);
    throw EConvertError(Format("No file was written: Rastiva cannot write the %s format", format.SaveAsText));
}

void MakeFolders(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const std::filesystem::path folder = std::filesystem::path(name).parent_path();
        // A bare file name has an empty parent and needs no folder.
        if (folder.empty())
            continue;
        std::error_code ec;
        // Folders that already exist are not an error. Failure comes back as an error code, which
        // is raised with its message.
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw EConvertError(Format("Cannot create the folder %s: %s", PrintableName(folder.string()).c_str(),
                                       ec.message().c_str()));
    }
}

void CopyModificationTime(const struct stat& source, const std::vector<std::string>& names)
{
    // UTIME_OMIT leaves the access time as it is. The second entry sets the modification time from
    // the source, nanoseconds included.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    for (const std::string& name : names)
        if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0)
            throw EConvertError(Format("Cannot set the time of %s", PrintableName(name).c_str()));
}

// Hands the plan's names to the engine for one row, and takes them back.
class TPlannedOutputs {
public:
    TPlannedOutputs(TConvertEngine& engine, const std::vector<std::string>& names) : FEngine(engine)
    {
        // The destructor clears the names even when loading or saving throws, so the next row
        // never sees this row's plan.
        FEngine.SetPlannedOutputs(names);
    }
    ~TPlannedOutputs() { FEngine.SetPlannedOutputs({}); }
    TPlannedOutputs(const TPlannedOutputs&) = delete;
    TPlannedOutputs& operator=(const TPlannedOutputs&) = delete;

private:
    TConvertEngine& FEngine;
};

// Writes the loaded image in the row's target.
std::string SaveLoadedRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode)
{
    const TFormatInfo* format = formatCode ? FormatForCode(*formatCode) : nullptr;
    // A missing code, an unknown code and a format without a target type all raise the same error.
    if (format == nullptr || !format->TargetType)
        throw EConvertError("The image list row has no target format");
    if (format->PixelFormat)
        engine.File().OutputPixelFormat = *format->PixelFormat;
    // SaveAs may change the name, so a copy is passed and the changed value is returned.
    std::string outputName = fileName;
    if (!engine.SaveAs(outputName, *format->TargetType))
        RaiseNothingWritten(TargetFor(*format->TargetType), *format);
    return outputName;
}

} // namespace

std::string ConvertRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode)
{
    engine.LoadImage(fileName);
    return SaveLoadedRow(engine, fileName, formatCode);
}

std::string ConvertPlannedRow(TConvertEngine& engine, const std::string& fileName,
                              std::optional<TFormatCode> formatCode, const TPlannedRow& plan)
{
    // A plan that does not convert returns an empty name.
    if (plan.Verdict != TPlannedRow::TVerdict::Convert)
        return std::string();
    // Taken first: an output allowed to replace its source changes it.
    struct stat source {};
    // If stat fails, the row is still converted but no times are copied.
    const bool keepTime = engine.Options().KeepTime && ::stat(fileName.c_str(), &source) == 0;
    TPlannedOutputs outputs(engine, plan.OutputNames);
    engine.LoadImage(fileName);
    MakeFolders(plan.OutputNames);
    std::string outputName = SaveLoadedRow(engine, fileName, formatCode);
    if (keepTime)
        CopyModificationTime(source, plan.OutputNames);
    return outputName;
}

TRowOutcome ConvertRowCaught(TConvertEngine& engine, const std::string& fileName,
                             std::optional<TFormatCode> formatCode, const TPlannedRow* plan)
{
    TRowOutcome outcome;
    if (plan != nullptr && plan->Verdict != TPlannedRow::TVerdict::Convert) {
        // Any verdict other than Skip counts as a failure, with the plan's reason as the message.
        outcome.Skipped = plan->Verdict == TPlannedRow::TVerdict::Skip;
        outcome.Failed = !outcome.Skipped;
        outcome.Message = plan->Reason;
        return outcome;
    }
    try {
        outcome.OutputName =
            plan != nullptr ? ConvertPlannedRow(engine, fileName, formatCode, *plan) : ConvertRow(engine, fileName, formatCode);
    } catch (const std::bad_alloc&) {
        outcome.Failed = true;
        outcome.Message = "Out of memory";
    } catch (const std::exception& error) {
        outcome.Failed = true;
        outcome.Message = error.what();
    }
    return outcome;
}
