#pragma once
// The targets written by platform graphics: Windows bitmaps and metafiles.

#include <string>

class TConvertEngine;

bool SaveAsBmp(TConvertEngine& engine, std::string& fileName);
bool SaveAsWmf(TConvertEngine& engine, std::string& fileName);
bool SaveAsEmf(TConvertEngine& engine, std::string& fileName);
