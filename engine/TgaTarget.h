#pragma once
// The TGA target: run-length encoded Targa at the run's 16, 24 or 32 bits.

#include <string>

struct TConvertOptions;
struct TTargetInput;

bool SaveAsTga(const TTargetInput& input, std::string& fileName);
// 32-bit files carry alpha, which Targa defines as straight: they take the
// source's own colour, not the colour flattened over a background.
bool TgaKeepsTransparency(const TConvertOptions& options);
