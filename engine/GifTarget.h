#pragma once
// The GIF target: an optimized 256-colour palette with Floyd-Steinberg
// dithering, an optional transparent colour, LZW or run-length coding.

#include <string>

struct TTargetInput;

bool SaveAsGif(const TTargetInput& input, std::string& fileName);
