#pragma once
// The JP2 target: JPEG 2000 through the image plug-in that saves "JP2", with
// the option text "rate=" and the quality in thousandths.

#include <cstdint>
#include <string>

struct TTargetInput;

bool SaveAsJp2(const TTargetInput& input, std::string& fileName);

// "rate=0.070" for quality 70: always with a '.', whatever the locale, since
// a ',' would break the option syntax the plug-ins parse.
std::string Jp2RateOption(int32_t quality);
