#include "Jp2Target.h"

#include <charconv>

#include "TargetInput.h"
#include "LinearBitmap.h"

std::string Jp2RateOption(int32_t quality)
{
    char number[32];
    const auto written = std::to_chars(number, number + sizeof(number), static_cast<double>(quality) / 1000.0,
                                       std::chars_format::fixed, 3);
    return "rate=" + std::string(number, written.ptr);
}

bool SaveAsJp2(const TTargetInput& input, std::string& fileName)
{
    TLinearBitmap bitmap;
    bitmap.Assign(input.Image);
    fileName = input.OutputName(fileName);
    // The options travel with this call, so that a preview or another
    // worker loading through the plug-ins at the same time never sees them.
    bitmap.SaveToFile(fileName, Jp2RateOption(input.Options.Jp2Quality), input.Hooks);
    return true;
}
