#pragma once
// The GIF target: an optimized 256-colour palette with Floyd-Steinberg
// dithering, an optional transparent colour, LZW or run-length coding.

#include <string>

class TConvertEngine;

bool SaveAsGif(const TConvertEngine& engine, std::string& fileName);
