#pragma once
// The PCX target: the working bitmap as a 24-bit run-length encoded PCX file
// at the screen's resolution.

#include <string>

struct TTargetInput;

bool SaveAsPcx(const TTargetInput& input, std::string& fileName);
