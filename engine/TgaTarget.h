#pragma once
// The TGA target: run-length encoded Targa at the run's 16, 24 or 32 bits.

#include <string>

class TConvertEngine;

bool SaveAsTga(const TConvertEngine& engine, std::string& fileName);
