#pragma once
// The targets written by platform graphics: Windows bitmaps and metafiles.

#include <string>

struct TTargetInput;

bool SaveAsBmp(const TTargetInput& input, std::string& fileName);
bool SaveAsWmf(const TTargetInput& input, std::string& fileName);
bool SaveAsEmf(const TTargetInput& input, std::string& fileName);
