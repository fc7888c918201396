#pragma once
// The WBMP target ("WAP" in the menus): black-and-white wireless bitmaps.

#include <string>

struct TTargetInput;

bool SaveAsWbmp(const TTargetInput& input, std::string& fileName);
