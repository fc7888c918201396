/*
 * Keeps a process-wide table that maps file extensions to graphic classes, and loads a picture
 * through it. The table lives in a function-local static. Every entry point except ResetRegistry
 * first seeds it, once, with the platform's four built-in formats, guarded by a double-checked
 * atomic flag. Registration appends entries and lookup scans from the end, so the newest entry for
 * an extension wins. LoadFromFile takes the extension from the file name, resolves its class, and
 * builds a graphic with a pixel limit and a progress forwarder. It replaces the held graphic only
 * after that load succeeds.
 */
#include "Picture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Icon.h"
#include "Metafile.h"

namespace {

// The format registry. Units fill it while the program starts; worker threads
// only look things up afterwards, so lookups share the lock.
struct TFormatRegistry {
    // Taken shared for lookups and snapshots, and exclusive for seeding, registering,
    // unregistering and reset.
    std::shared_mutex Lock;
    std::vector<TFileFormatEntry> Entries; // oldest first
    // Stored with release after the entries are written, so a thread that reads true with acquire
    // also sees those entries.
    std::atomic<bool> Seeded{false};
};

TFormatRegistry& Registry()
{
    static TFormatRegistry registry;
    return registry;
}

// The platform's own graphics are there before anything else registers,
// whichever unit happens to touch the registry first.
void SeedOnFirstUse(TFormatRegistry& registry)
{
    if (registry.Seeded.load(std::memory_order_acquire))
        return;
    std::unique_lock lock(registry.Lock);
    // Checked again under the lock because another thread may have seeded between the first load
    // and taking the lock. Relaxed suffices here since the lock already orders it.
    if (registry.Seeded.load(std::memory_order_relaxed))
        return;
    // Put at the front, the built-in entries stay the oldest, so a unit that later registers "bmp"
    // overrides them in ClassForExtension.
    registry.Entries.insert(registry.Entries.begin(), {{"wmf", "Metafiles", TMetafile::StaticClass()},
                                                       {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
                                                       {"ico", "Icons", TIcon::StaticClass()},
                                                       {"bmp", "Bitmaps", TBitmap::StaticClass()}});
    registry.Seeded.store(true, std::memory_order_release);
}

TFormatRegistry& SeededRegistry()
{
    TFormatRegistry& registry = Registry();
    SeedOnFirstUse(registry);
    return registry;
}

// "tga", ".tga" and "TGA" are the same extension.
std::string NormalizedExtension(const std::string& extension)
{
    std::string result = LowerCase(extension);
    // Only one leading dot is dropped: ".TGA" becomes "tga".
    if (!result.empty() && result[0] == '.')
        result.erase(0, 1);
    return result;
}

} // namespace

// ---- file name helpers ----

std::string ExtractFileName(const std::string& path)
{
    // Only '/' counts as a separator.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path)
{
    std::string name = ExtractFileName(path);
    // Searched in the name part only, so a dot in a folder name is ignored.
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string LowerCase(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string UpperCase(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// ---- the registry ----

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass)
{
    std::string key = NormalizedExtension(extension);
    // A file name without an extension must never match anything.
    if (key.empty() || graphicClass == nullptr)
        return;
    TFormatRegistry& registry = SeededRegistry();
    std::unique_lock lock(registry.Lock);
    // Duplicates are not checked; registering an extension again adds an entry that then wins.
    registry.Entries.push_back({key, description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass)
{
    TFormatRegistry& registry = SeededRegistry();
    std::unique_lock lock(registry.Lock);
    // Seeded stays true afterwards, so built-in formats removed here do not come back until
    // ResetRegistry.
    std::erase_if(registry.Entries, [graphicClass](const TFileFormatEntry& entry) {
        return InheritsFrom(entry.GraphicClass, graphicClass);
    });
}

TGraphicClass TPicture::ClassForExtension(const std::string& extension)
{
    std::string key = NormalizedExtension(extension);
    if (key.empty())
        return nullptr;
    TFormatRegistry& registry = SeededRegistry();
    std::shared_lock lock(registry.Lock);
    // Searched in reverse so the newest entry is found first; if it is unregistered, an older
    // entry for the same extension is found again.
    auto newest = std::find_if(registry.Entries.rbegin(), registry.Entries.rend(),
                               [&key](const TFileFormatEntry& entry) { return entry.Extension == key; });
    return newest == registry.Entries.rend() ? nullptr : newest->GraphicClass;
}

std::vector<TFileFormatEntry> TPicture::FileFormats()
{
    TFormatRegistry& registry = SeededRegistry();
    std::shared_lock lock(registry.Lock);
    // A copy made under the shared lock, so the caller can iterate it without holding the lock.
    return registry.Entries;
}

void TPicture::ResetRegistry()
{
    // Calls Registry rather than SeededRegistry so that it does not seed; the next call to any
    // other entry point seeds afresh.
    TFormatRegistry& registry = Registry();
    std::unique_lock lock(registry.Lock);
    registry.Entries.clear();
    registry.Seeded.store(false, std::memory_order_release);
}

// ---- the picture ----

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    FGraphic = std::move(graphic);
}

int TPicture::Width() const
{
    return FGraphic ? FGraphic->Width() : 0;
}

int TPicture::Height() const
{
    return FGraphic ? FGraphic->Height() : 0;
}

void TPicture::LoadFromFile(const std::string& fileName, uint64_t pixelLimit)
{
    std::string extension = ExtractFileExt(fileName);
    // Strips the dot: "photo.PNG" gives "PNG", which the lookup turns into "png".
    if (!extension.empty())
        extension.erase(0, 1);
    TGraphicClass graphicClass = ClassForExtension(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", PrintableName(extension).c_str()));
    // A class without a factory cannot be instantiated.
    if (graphicClass->Create == nullptr)
        throw EInvalidGraphicOperation(
            Format("Cannot create an instance of the abstract class %s", graphicClass->Name));

    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->SetPixelLimit(pixelLimit);
    // Reads the picture's OnProgress at each event, so a handler set after loading starts still
    // receives it.
    graphic->OnProgress = [this](TGraphic& sender, TProgressStage stage, int percentDone, bool redrawNow,
                                 const TRect& rect, const std::string& message) {
        if (OnProgress)
            OnProgress(sender, stage, percentDone, redrawNow, rect, message);
    };
    // Should the load raise, graphic releases the half-read instance and the
    // picture keeps what it had.
    graphic->LoadFromFile(fileName);
    // The previous graphic is destroyed only here, after a successful load.
    FGraphic = std::move(graphic);
}
