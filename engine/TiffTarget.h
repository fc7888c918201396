#pragma once
// The TIF target: 8-bit RGB TIFF, deflate- or JPEG-compressed at the run's
// quality.

#include <string>

class TConvertEngine;

bool SaveAsTiff(const TConvertEngine& engine, std::string& fileName);
