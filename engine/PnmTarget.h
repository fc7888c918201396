#pragma once
// The portable any-map targets: a bitmap (.pbm), a grey map (.pgm) or a
// pixel map (.ppm) of the working bitmap, ASCII or binary by the run's
// PpmMode.

#include <string>

struct TTargetInput;

bool SaveAsPbm(const TTargetInput& input, std::string& fileName);
bool SaveAsPgm(const TTargetInput& input, std::string& fileName);
bool SaveAsPpm(const TTargetInput& input, std::string& fileName);
