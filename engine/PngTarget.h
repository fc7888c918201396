#pragma once
// The PNG target: 8-bit truecolour at the run's compression level and
// interlace method.

#include <string>

struct TTargetInput;

bool SaveAsPng(const TTargetInput& input, std::string& fileName);
