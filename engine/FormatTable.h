#pragma once
// Every fact about a format, in one descriptor: what the program calls it,
// the files it reads and how, its MIME types, the "Convert to" row that
// targets it, the writer of that target and the extension its outputs get.
//
// The menus, the quick bar, the batch step, the engine's dispatch and
// writers, the picture registry, the open dialog, the converter's --to names,
// help and --list-formats, and the image-list mapping are all derived from
// Formats(). A new reader is one TSourceFormat in its format's descriptor (or
// a new descriptor); a new writer fills in its descriptor's target.

#include <optional>
#include <string>
#include <vector>

#include "FormatCodes.h"
#include "Graphic.h"

class TConvertEngine;
struct TConvertOptions;
struct TTargetInput;

// Loads fileName into the engine's working bitmap.
using TSourceLoader = void (*)(TConvertEngine& engine, const std::string& fileName);
// Writes the picture of input; fileName is the source name on entry and the
// last name written on return. Returns whether a file was written.
using TTargetWriter = bool (*)(const TTargetInput& input, std::string& fileName);

// The row of a format in the "Convert to" menus, the quick bar and image
// list files. Its position among the rows gives its menu and toolbar Tags.
struct TFormatInfo {
    const char* Caption = "";      // menu caption ("WAP")
    TFormatCode Code = 0;          // list byte and picture index
    const char* SaveAsText = "";   // text of the row's SaveAs column ("WBMP")
    bool Shown = false;            // visible in the menus at start
    const char* QuickBarHint = ""; // hint of the quick-bar button, "" when not on the bar
    std::optional<uint8_t> TargetType;  // what the batch converts the row to
    std::optional<uint8_t> PixelFormat; // of the output, set on the engine before writing
    std::vector<const char*> Aliases = {}; // further --to names besides Caption and SaveAsText
};

// The engine's target of a format.
struct TTargetInfo {
    uint8_t TargetType = 0;
    const char* Name = "";           // for messages ("JPEG")
    TTargetWriter Write = nullptr;   // nullptr: the target writes nothing yet
    const char* NothingWritten = nullptr; // why Write may write no file; nullptr when it always writes
    // The extension of the file Write names (".bmp"); nullptr for JPEG,
    // whose extensions are the ones ticked in its options.
    const char* Extension = nullptr;
    // Whether Write, under these options, keeps the source's alpha with its
    // straight colour. Otherwise (and when nullptr) the target is handed the
    // picture flattened over the background of the source's loader.
    bool (*KeepsTransparency)(const TConvertOptions& options) = nullptr;
};

// The points of the program's start-up at which a class registers its
// extensions with the picture registry. The newest registration of an
// extension wins, so the order decides which class serves it.
enum class TStartUpStep : int {
    JpegAdapter = 3,
    PngCodec = 4,
    WbmpCodec = 5,
    GifCodec = 6,
    PhotoshopUnit = 7,
    // Through the reader family's format list, with a common description
    // for the class and the extension's own (either may be empty). The
    // family first takes every other class it registers (the platform's
    // graphics, the JPEG adapter) out of the registry.
    ReaderFamily = 8,
    // The image plug-ins are opened, then the engine's own registrations.
    Engine = 9,
    MainWindow = 10,
};

// One extension registration with the picture registry; rows of one step
// are made in the order of Formats().
struct TRegistration {
    const char* Extension;
    TStartUpStep Step;
    const char* Description;
    const char* CommonDescription = "";
    uint8_t Kinds = 0; // TFormatKind bits
};

// One reader of a format.
struct TSourceFormat {
    TGraphicClass (*ReaderClass)() = nullptr; // the class the registry creates
    bool FamilyReader = false;                // a class of the reader family
    std::vector<TRegistration> Registrations = {}; // the platform seeds its own graphics itself
    // Lower-cased, with the dot: extensions the engine loads itself, over a
    // background colour, instead of through the registry.
    std::vector<const char*> LoaderExtensions = {};
    TSourceLoader Loader = nullptr;
};

struct TFormatDescriptor {
    const char* Key;                            // "tga": --list-formats, fuzz targets
    std::vector<const char*> MimeTypes = {};    // of the files it reads
    std::optional<TFormatInfo> Row = {};        // its "Convert to" row, if it has one
    std::optional<TTargetInfo> Target = {};     // its writer, if it has one
    std::vector<TSourceFormat> Readers = {};    // none: only a plug-in reads it
    // The extensions its plug-in reads, when that plug-in is loaded.
    std::vector<const char*> PluginExtensions = {};
    const char* OptionSection = "";             // its options in the settings file, "" for none
};

// Every format, the rows in menu order first.
const std::vector<TFormatDescriptor>& Formats();

// Views of Formats() for the places that look a format up by one key.
const std::vector<TFormatInfo>& FormatTable(); // the rows, index = Tag offset
const std::vector<TTargetInfo>& TargetTable(); // the targets that have a writer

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

// The target of a type; nullptr for a type without a writer.
const TTargetInfo* TargetFor(uint8_t targetType);

// The loader for a lower-cased extension (".png"); nullptr when the picture
// registry serves it.
TSourceLoader SourceLoaderFor(const std::string& lowerExtension);

// The lower-cased extensions, without the dot, that a format's readers read
// ("icon" included, which only the engine's own loader takes), and those of
// its plug-in once that is loaded.
std::vector<std::string> ReadExtensions(const TFormatDescriptor& format);
// Every extension that can be read now, lower-cased and without the dot:
// the formats' own and the ones the loaded plug-ins registered.
std::vector<std::string> ReadableExtensions();
// Whether a file with this extension (".png" or "png", any case) can be read now.
bool IsReadableExtension(const std::string& extension);

// Registers every source format with the picture registry, in the order that
// decides which class serves an extension, opening the image plug-ins of
// DefaultPluginFolders() at their step (the plug-ins of an earlier call are
// closed first). Both programs call it once at start-up, before any file is
// loaded.
void RegisterImageFormats();
// The same with the plug-ins of the given folders only.
void RegisterImageFormats(const std::vector<std::string>& pluginFolders);
