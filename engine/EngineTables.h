#pragma once
// The two dispatch tables of the engine, filled by the codecs as they arrive:
// the loaders that take over certain source extensions from the picture
// registry, and the writer of each target type.

#include <cstdint>
#include <string>

class TConvertEngine;

// Loads fileName into the engine (the working bitmap).
using TSpecialLoader = void (*)(TConvertEngine& engine, const std::string& fileName);
// Writes the engine's image; fileName is the source name on entry and the
// last name written on return. Returns whether a file was written.
using TTargetWriter = bool (*)(TConvertEngine& engine, std::string& fileName);

struct TSpecialLoaderEntry {
    const char* Extension; // lower-cased, with the dot
    TSpecialLoader Load;
};

struct TTargetEntry {
    uint8_t TargetType;
    const char* Name; // for messages ("BMP")
    TTargetWriter Write;
};

// The loader for a lower-cased extension (".png"); nullptr when the picture
// registry serves it.
TSpecialLoader SpecialLoaderFor(const std::string& lowerExtension);
// The writer of a target type; nullptr when the type writes nothing.
const TTargetEntry* TargetEntryFor(uint8_t targetType);
