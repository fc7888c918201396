#pragma once
// The WBMP target ("WAP" in the menus): black-and-white wireless bitmaps.

#include <string>

class TConvertEngine;

bool SaveAsWbmp(const TConvertEngine& engine, std::string& fileName);
