#pragma once
// A picture holds one graphic of whatever class reads its file. The file
// format registry maps lower-cased extensions to graphic classes; the newest
// registration of an extension wins. It is filled at start-up and only read
// afterwards, so several worker threads may load pictures at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphic.h"

struct TFileFormatEntry {
    std::string Extension; // lower-cased, without the dot
    std::string Description;
    TGraphicClass GraphicClass;
};

class TPicture {
public:
    TPicture();
    ~TPicture();
    // The graphic's progress events are routed through this object.
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    int Width() const;
    int Height() const;

    // Looks up the text after the last dot of the file-name part; raises
    // EInvalidGraphic "Unknown picture file extension (.%s)" when nothing is
    // registered. The new graphic loads under pixelLimit (see
    // TGraphic::SetPixelLimit). A failing load releases the new graphic.
    void LoadFromFile(const std::string& fileName, uint64_t pixelLimit = kDefaultMaxImagePixels);

    TProgressEvent OnProgress;

    // ---- the registry ----
    // Appends an entry (the extension is stored lower-cased).
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass);
    // Removes every entry whose class is graphicClass or derives from it.
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    // The newest class registered for extension (with or without the dot,
    // any case); nullptr when none.
    static TGraphicClass ClassForExtension(const std::string& extension);
    // A snapshot of the registry, oldest entry first.
    static std::vector<TFileFormatEntry> FileFormats();
    // Empties the registry and forgets the first-use seeding (tests only).
    static void ResetRegistry();

private:
    std::unique_ptr<TGraphic> FGraphic;
};

// The extension of the file-name part of path: from its last dot on ("" when none).
// ExtractFileExt("/a.b/c") is "", ExtractFileExt("x.tar.gz") is ".gz".
std::string ExtractFileExt(const std::string& path);
// The file-name part of path (after the last '/').
std::string ExtractFileName(const std::string& path);
// The folder part of path including its trailing '/' ("" when none).
std::string ExtractFilePath(const std::string& path);
// ASCII lower and upper case.
std::string LowerCase(const std::string& text);
std::string UpperCase(const std::string& text);
