#include "BatchStep.h"

#include "ConvertEngine.h"
#include "EngineTables.h"
#include "Exceptions.h"

namespace {

[[noreturn]] void RaiseNothingWritten(uint8_t targetType, std::optional<TFormatCode> formatCode)
{
    const TTargetEntry* entry = TargetEntryFor(targetType);
    if (entry != nullptr && entry->Write != nullptr && targetType == ttJPEG)
        throw EConvertError("No file was written: no JPEG file extension is selected in the options");
    const TFormatInfo* info = formatCode ? FormatForCode(*formatCode) : nullptr;
    throw EConvertError(Format("No file was written: Rastiva cannot write the %s format",
                               info ? info->SaveAsText : "requested"));
}

} // namespace

std::string ConvertRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode)
{
    engine.LoadImage(fileName);
    std::optional<uint8_t> target = formatCode ? TargetTypeForFormat(*formatCode) : std::nullopt;
    if (!target)
        throw EConvertError("The image list row has no target format");
    if (*formatCode == 1)
        engine.SetPixelFormat(pf24bit);
    std::string outputName = fileName;
    if (!engine.SaveAs(outputName, *target))
        RaiseNothingWritten(*target, formatCode);
    return outputName;
}
