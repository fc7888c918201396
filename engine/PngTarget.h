#pragma once
// The PNG target: 8-bit truecolour at the run's compression level and
// interlace method.

#include <string>

class TConvertEngine;

bool SaveAsPng(const TConvertEngine& engine, std::string& fileName);
