#pragma once
// What a writer is handed for one file: the picture, the run's options, what
// the load learnt of the source, and how its outputs are named and committed.
// A writer makes its codec objects afresh from this, so nothing carries over
// from one file to the next.

#include <cstdint>
#include <functional>
#include <string>

#include "Bitmap32.h"
#include "OptionRecords.h"
#include "OutputPlan.h"
#include "SafeOutput.h"

class TGraphic;
class TStream;

struct TTargetInput {
    const TBitmap32& Image;
    const TConvertOptions& Options;
    // The picture's fourth bytes are the source's transparency, not filler.
    bool SourceHasAlpha = false;
    // The pixel format of BMP output.
    uint8_t PixelFormat = 0;
    // The target's output extension (".tga"); nullptr for a target whose
    // extensions come from its options.
    const char* Extension = nullptr;
    const TOutputNames& Names;
    const TOutputHooks& Hooks;

    // The output name of the source fileName with the target's extension, or with ext.
    std::string OutputName(const std::string& fileName) const;
    std::string OutputName(const std::string& fileName, const std::string& ext) const;
    // Writes graphic to name through the safe-output helper, with the hooks.
    void Save(TGraphic& graphic, const std::string& name) const;
    // Runs write against a temporary stream committed over name, with the hooks.
    void Write(const std::string& name, const std::function<void(TStream&)>& write) const;
};
