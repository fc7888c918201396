#pragma once
// The reader family's own list of formats: which extensions each reader
// class serves, with the class's common description and each extension's
// own. Every addition is passed on to the picture registry, which is what
// loading looks up; this list keeps the bookkeeping that lets the family
// replace and remove its registrations consistently.
//
// Invariants: an extension occurs at most once (compared case-insensitively),
// a class at most once; a class entry's ExtensionCount is the number of
// extension entries bound to it, and a class whose count falls to 0 leaves
// the list.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Graphic.h"

// Bits of TFormatKinds.
enum TFormatKind : uint8_t {
    fkMultiImage = 4, // several images per file
    fkRaster = 8,
    fkVector = 16,
};
using TFormatKinds = uint8_t;

struct TClassEntry {
    TGraphicClass ReaderClass = nullptr;
    std::string Description; // the class's common description
    int ExtensionCount = 0;
};

struct TExtensionEntry {
    std::string Extension;   // as the caller passed it
    std::string Description; // this extension's own, may be empty
    TFormatKinds Kinds = 0;
    TClassEntry* ClassEntry = nullptr;
};

class TFileFormatList {
public:
    TFileFormatList() = default;
    // Unregisters every class still listed from the picture registry.
    ~TFileFormatList();
    TFileFormatList(const TFileFormatList&) = delete;
    TFileFormatList& operator=(const TFileFormatList&) = delete;

    // Binds extension to readerClass and registers it with the picture
    // registry, described by the individual description or else the class's
    // common one. An empty extension does nothing. A listed extension raises
    // EInvalidGraphic "Attempt to register %s twice." unless replace, which
    // rebinds it (keeping its own description and kinds).
    void AddFormat(const std::string& extension, const std::string& common, const std::string& individual,
                   TFormatKinds kinds, bool replace, TGraphicClass readerClass);
    // A listed extension leaves the list (its registry entry stays while its
    // class has others); an empty extension removes the whole class, from the
    // registry too.
    void RemoveFormat(const std::string& extension, TGraphicClass readerClass);
    // Unregisters every listed class and empties both lists.
    void ClearFormats();

    // -1 when absent; an empty extension gives -1.
    int IndexOfExtension(const std::string& extension) const;
    int IndexOfClass(TGraphicClass readerClass) const;

    // Copies, for inspection.
    std::vector<TClassEntry> Classes() const;
    std::vector<TExtensionEntry> Extensions() const;

private:
    int FindExtension(const std::string& extension) const;
    int FindClass(TGraphicClass readerClass) const;
    TClassEntry* BindClass(TGraphicClass readerClass, const std::string& common);
    void DropClassEntry(TClassEntry* entry);

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TClassEntry>> FClasses;
    std::vector<std::unique_ptr<TExtensionEntry>> FExtensions;
};

// The reader family's one list.
TFileFormatList& ReaderFormatList();
