#include "BatchJobs.h"

#include "CliOptions.h"
#include "Exceptions.h"
#include "FormatTable.h"
#include "ImageListFile.h"
#include "Picture.h"

bool IsImageListFile(const std::string& fileName)
{
    return LowerCase(ExtractFileExt(fileName)) == ".ild";
}

namespace {

void AppendListRows(const std::string& listFile, std::vector<TBatchJob>& jobs)
{
    std::vector<TImageListRecord> rows;
    try {
        rows = ReadImageListFile(listFile);
    } catch (const Exception& e) {
        throw TUsageError{"Can not open the list file ! (" + listFile + ": " + e.Message() + ")"};
    }
    for (const TImageListRecord& row : rows) {
        TBatchJob job;
        job.FileName = row.FileName;
        if (SaveAsTextForListByte(row.FormatByte))
            job.Format = row.FormatByte;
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
            throw TUsageError{"--to FORMAT is needed for \"" + input + "\" (only image lists carry their own formats)"};
        } else {
            jobs.push_back(TBatchJob{input, targetFormat, false});
        }
    }
    return jobs;
}
