#include "BatchStep.h"

#include <exception>
#include <new>

#include "ConvertEngine.h"
#include "Exceptions.h"
#include "FormatTable.h"

namespace {

[[noreturn]] void RaiseNothingWritten(const TTargetInfo* target, const TFormatInfo& format)
{
    if (target != nullptr && target->Write != nullptr && target->NothingWritten != nullptr)
        throw EConvertError(std::string("No file was written: ") + target->NothingWritten);
    throw EConvertError(Format("No file was written: Rastiva cannot write the %s format", format.SaveAsText));
}

} // namespace

std::string ConvertRow(TConvertEngine& engine, const std::string& fileName, std::optional<TFormatCode> formatCode)
{
    engine.LoadImage(fileName);
    const TFormatInfo* format = formatCode ? FormatForCode(*formatCode) : nullptr;
    if (format == nullptr || !format->TargetType)
        throw EConvertError("The image list row has no target format");
    if (format->PixelFormat)
        engine.SetPixelFormat(*format->PixelFormat);
    std::string outputName = fileName;
    if (!engine.SaveAs(outputName, *format->TargetType))
        RaiseNothingWritten(TargetFor(*format->TargetType), *format);
    return outputName;
}

TRowOutcome ConvertRowCaught(TConvertEngine& engine, const std::string& fileName,
                             std::optional<TFormatCode> formatCode)
{
    TRowOutcome outcome;
    try {
        outcome.OutputName = ConvertRow(engine, fileName, formatCode);
    } catch (const std::bad_alloc&) {
        outcome.Failed = true;
        outcome.Message = "Out of memory";
    } catch (const std::exception& error) {
        outcome.Failed = true;
        outcome.Message = error.what();
    }
    return outcome;
}
