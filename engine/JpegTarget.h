#pragma once
// The engine's JPEG target: one compression, written under every extension
// the user ticked.

#include <string>

struct TTargetInput;

// Compresses the working bitmap once with the quality, progressive,
// smoothing and greyscale settings of engine.JpegOptions, and writes the same
// bytes to one file per ticked extension, in the order ".jpg", ".jpeg",
// ".jpe", ".jfif". fileName is the source's name on entry and the last name
// written on return. Writes nothing and returns false when no extension is ticked.
bool SaveAsJpeg(const TTargetInput& input, std::string& fileName);
