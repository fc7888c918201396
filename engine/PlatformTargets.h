#pragma once
// The targets written by platform graphics: Windows bitmaps and metafiles.

#include <string>

class TConvertEngine;

bool SaveAsBmp(const TConvertEngine& engine, std::string& fileName);
bool SaveAsWmf(const TConvertEngine& engine, std::string& fileName);
bool SaveAsEmf(const TConvertEngine& engine, std::string& fileName);
