#pragma once
// The PCX target: the working bitmap as a 24-bit run-length encoded PCX file
// at the screen's resolution.

#include <string>

class TConvertEngine;

bool SaveAsPcx(const TConvertEngine& engine, std::string& fileName);
