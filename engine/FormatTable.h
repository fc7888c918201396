#pragma once
// Every fact about a format, in one place. Three tables, each keyed by what
// the program looks a format up by:
//
// - the "Convert to" formats, in menu order: a row's Tag offset, its picture,
//   captions, the engine target it converts to and the names the converter
//   accepts for it;
// - the engine's targets, by target type: the writer of each;
// - the source formats: the extensions each reads, how they are registered
//   with the picture registry, and the background-aware loader the engine
//   dispatches to before the registry.
//
// The menus, the batch step, the engine's dispatch, the picture registry, the
// converter's --to names and help, and the image-list mapping are all derived
// from these tables. A new reader is one row of SourceFormats(); a new writer
// fills in the writer of its row of the target table.

#include <optional>
#include <string>
#include <vector>

#include "FormatCodes.h"
#include "Graphic.h"

class TConvertEngine;

// Loads fileName into the engine's working bitmap.
using TSourceLoader = void (*)(TConvertEngine& engine, const std::string& fileName);
// Writes the engine's image; fileName is the source name on entry and the
// last name written on return. Returns whether a file was written. A writer
// makes its codec object afresh for every file, so nothing carries over.
using TTargetWriter = bool (*)(const TConvertEngine& engine, std::string& fileName);

// One row of the "Convert to" table: Tag offset is the index in FormatTable().
struct TFormatInfo {
    const char* Caption;      // menu caption ("WAP")
    TFormatCode Code;         // format code and picture index
    const char* SaveAsText;   // text of the row's SaveAs column ("WBMP")
    bool Shown;               // visible in the menus at start
    const char* QuickBarHint; // hint of the quick-bar button, "" when not on the bar
    std::optional<uint8_t> TargetType;  // what the batch converts the row to
    std::optional<uint8_t> PixelFormat; // set on the engine before writing
    std::vector<const char*> Aliases;   // further --to names besides Caption and SaveAsText
};

// One engine target.
struct TTargetInfo {
    uint8_t TargetType;
    const char* Name;            // for messages ("JPEG")
    TTargetWriter Write;         // nullptr: the target writes nothing yet
    const char* NothingWritten;  // why Write may write no file; nullptr when it always writes
    // The extension of the file Write names (".bmp"); nullptr for JPEG,
    // whose extensions are the ones ticked in its options.
    const char* Extension = nullptr;
};

// One extension registration with the picture registry. Registrations are
// made in the order of their steps (the program's start-up order: the
// newest registration of an extension wins), rows of one step in table order.
// Step kReaderFamilyStep goes through the reader family's format list, with a
// common description for the class and the extension's own (either may be
// empty); the other steps register Description directly.
struct TRegistration {
    const char* Extension;
    int Step;
    const char* Description;
    const char* CommonDescription = "";
    uint8_t Kinds = 0; // TFormatKind bits
};

constexpr int kReaderFamilyStep = 8;

// One readable format.
struct TSourceFormat {
    const char* Name;
    TGraphicClass (*ReaderClass)();          // the class the registry creates
    // A class of the reader family. The family takes every other class it
    // registers (the platform's graphics, the JPEG adapter) out of the
    // registry first and registers it again under its own descriptions.
    bool FamilyReader;
    std::vector<TRegistration> Registrations; // the platform seeds its own graphics itself
    std::vector<const char*> LoaderExtensions; // lower-cased, with the dot; the engine's own dispatch
    TSourceLoader Loader; // background-aware loader of LoaderExtensions; nullptr: the registry serves them
};

const std::vector<TFormatInfo>& FormatTable();
const std::vector<TTargetInfo>& TargetTable();
const std::vector<TSourceFormat>& SourceFormats();

// The table row of a menu Tag (100..122) or toolbar Tag (200..222); nullptr otherwise.
const TFormatInfo* FormatForTag(int tag);
const TFormatInfo* FormatForCode(TFormatCode code);
// The format a --to name (any letter case) converts to; nullptr when it is
// not a target shown in the menus.
const TFormatInfo* FormatForTargetName(const std::string& name);
// "BMP, JPG, ..., WBMP (or WAP), PPM": the --to names for help texts.
std::string TargetNamesText();

// The target type a row of this format converts to; nullopt for a code the
// batch run does not know (a row without a format).
std::optional<uint8_t> TargetTypeForFormat(TFormatCode code);

// The SaveAs text an image list file's format byte gives a row ("WAP" for 14),
// nullopt for a byte outside the table.
std::optional<std::string> SaveAsTextForListByte(int formatByte);

// The target of a type; nullptr for a type the engine does not know.
const TTargetInfo* TargetFor(uint8_t targetType);

// The loader for a lower-cased extension (".png"); nullptr when the picture
// registry serves it.
TSourceLoader SourceLoaderFor(const std::string& lowerExtension);

// The start-up step that opens the image plug-ins (before the engine's second
// Photoshop registration, after the reader family).
constexpr int kPluginStep = 9;

// Registers every source format with the picture registry, in the order that
// decides which class serves an extension, opening the image plug-ins of
// DefaultPluginFolders() at their step (the plug-ins of an earlier call are
// closed first). Both programs call it once at start-up, before any file is
// loaded.
void RegisterImageFormats();
// The same with the plug-ins of the given folders only.
void RegisterImageFormats(const std::vector<std::string>& pluginFolders);
