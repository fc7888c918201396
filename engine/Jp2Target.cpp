#include "Jp2Target.h"

#include <charconv>

#include "ConvertEngine.h"
#include "LinearBitmap.h"

std::string Jp2RateOption(int32_t quality)
{
    char number[32];
    const auto written = std::to_chars(number, number + sizeof(number), static_cast<double>(quality) / 1000.0,
                                       std::chars_format::fixed, 3);
    return "rate=" + std::string(number, written.ptr);
}

bool SaveAsJp2(const TConvertEngine& engine, std::string& fileName)
{
    TLinearBitmap bitmap;
    bitmap.Assign(static_cast<const TBitmap32&>(engine));
    fileName = engine.OutputFileName(fileName, ".jp2");
    // The options travel with this call, so that a preview or another
    // worker loading through the plug-ins at the same time never sees them.
    bitmap.SaveToFile(fileName, Jp2RateOption(engine.Jp2Quality));
    return true;
}
