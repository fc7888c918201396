#pragma once
// The portable any-map targets: a bitmap (.pbm), a grey map (.pgm) or a
// pixel map (.ppm) of the working bitmap, ASCII or binary by the run's
// PpmMode.

#include <string>

class TConvertEngine;

bool SaveAsPbm(const TConvertEngine& engine, std::string& fileName);
bool SaveAsPgm(const TConvertEngine& engine, std::string& fileName);
bool SaveAsPpm(const TConvertEngine& engine, std::string& fileName);
