#pragma once
// The TIF target: 8-bit RGB TIFF, deflate- or JPEG-compressed at the run's
// quality.

#include <string>

struct TTargetInput;

bool SaveAsTiff(const TTargetInput& input, std::string& fileName);
