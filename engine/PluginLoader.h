#pragma once
// Image plug-ins: shared objects that read and write formats the program
// does not code itself (plugins/README.md describes what they export). The
// loader opens every plug-in of a folder at start-up, registers the
// extensions each can load with the picture registry, and passes images to
// and from them in a TImageContainer.

#include <mutex>
#include <string>
#include <vector>

#include "LinearBitmap.h"
#include "RastivaPlugin.h"

struct TPluginInfo {
    std::string FileName; // absolute path
    void* LibraryHandle = nullptr;
    std::string LoadFilter;
    std::string SaveFilter;
    TLibLoadImage LoadImage = nullptr;
    TLibSaveImage SaveImage = nullptr;
    TLibFreeImage FreeImage = nullptr;
};

class TPluginLoader : public TBitmapLoader {
public:
    TPluginLoader() = default;
    ~TPluginLoader() override;
    TPluginLoader(const TPluginLoader&) = delete;
    TPluginLoader& operator=(const TPluginLoader&) = delete;

    // Opens every "*.so" regular file of folder, in name order, keeping those
    // that export LibFreeImage and at least one of LibLoadImage and
    // LibSaveImage, and registers each kept plug-in's loadable extensions
    // (but "PGM") for TLinearGraphic. Returns whether one was kept.
    bool ScanDirectory(const std::string& folder);
    // Closes every plug-in.
    void UnloadAll();
    const std::vector<TPluginInfo>& Libraries() const { return FLibraries; }

    bool CanLoadExtension(const std::string& extension) const override;
    bool CanSaveExtension(const std::string& extension) const override;
    // The filters of the plug-ins, joined with "|".
    std::string LoadFilter() const override;
    std::string SaveFilter() const override;

    // The option text of calls that bring none of their own; empty at first.
    std::string DefaultOptions() const override;
    void SetPluginOptions(const std::string& options);

    void LoadFile(const std::string& fileName, const std::string& extension, TLinearBitmap& bitmap,
                  const std::string& options) override;
    void SaveFile(const std::string& fileName, const std::string& extension, const TLinearBitmap& bitmap,
                  const std::string& options, const TOutputHooks& hooks = {}) override;
    void LoadFileToBitmap(const std::string& fileName, const std::string& extension, TBitmap& bitmap,
                          const std::string& options) override;

private:
    const TPluginInfo& LibraryFor(const std::string& extension, bool save) const;
    // The plug-in's image goes to take once it is known to be within pixelLimit.
    template <class Take>
    void LoadThroughPlugin(const std::string& fileName, const std::string& extension, const std::string& options,
                           uint64_t pixelLimit, Take&& take);

    std::vector<TPluginInfo> FLibraries;
    mutable std::mutex FOptionsLock;
    std::string FPluginOptions;
};

// The upper-case extensions a filter names as "*." followed by letters,
// digits and "_", in order, each once.
std::vector<std::string> FilterExtensions(const std::string& filter);
// Whether filter names "*." + extension as a whole token (any case); an empty
// extension matches nothing.
bool FilterNamesExtension(const std::string& filter, const std::string& extension);

// Raises the exception of a plug-in's non-zero result.
[[noreturn]] void RaisePluginLoadError(int result);
// The same for a load whose container may name the size the file declares
// (a refusal beyond pixelLimit, or of too much work within it).
[[noreturn]] void RaisePluginLoadError(int result, const TImageContainer& container, uint64_t pixelLimit);
[[noreturn]] void RaisePluginSaveError(int result);

// The one plug-in loader of the program, in BitmapLoaders().
TPluginLoader& PluginLoader();

// Where the programs look for plug-ins: the program's own folder, and
// lib/rastiva/plugins beside an installed program's bin folder.
std::vector<std::string> DefaultPluginFolders();
