#pragma once
// The TGA target: run-length encoded Targa at the run's 16, 24 or 32 bits.

#include <string>

struct TTargetInput;

bool SaveAsTga(const TTargetInput& input, std::string& fileName);
