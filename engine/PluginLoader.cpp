/*
 * Finds plug-in shared libraries in a folder and keeps those that export a free function plus a
 * load or a save function. It registers their load extensions with TPicture and routes each load
 * or save to the first library whose filter names the extension. A load passes the pixel limit in
 * the option text, checks the returned buffer with TContainerView, copies the rows, then returns
 * the buffer to the plug-in. A save writes through TSafeOutputFile and commits only on success.
 * The options text is shared across threads under a lock, and PluginLoader() gives the single
 * process-wide instance.
 */
#include "PluginLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ImageLimits.h"
#include "Picture.h"
#include "PluginContainer.h"
#include "SafeOutput.h"
#include "SettingsLocation.h"

namespace fs = std::filesystem;

namespace {

// Letters, digits and underscore make up an extension, so ";", ")" or a space ends one.
bool IsExtensionChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The extension as plug-ins receive it: a buffer of 260 characters, cut to fit.
struct TExtensionBuffer {
    // An extension longer than 259 characters is cut to 259 and always null-terminated.
    explicit TExtensionBuffer(const std::string& extension)
    {
        const size_t count = std::min(extension.size(), sizeof(Text) - 1);
        std::memcpy(Text, extension.data(), count);
        Text[count] = '\0';
    }
    char Text[260];
};

// Only regular ".so" files directly inside the folder are collected, and the match is
// case-sensitive. A folder that cannot be read gives an empty list instead of throwing.
std::vector<std::string> PluginFilesOf(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& path = entry.path();
        if (path.extension() == ".so" && entry.is_regular_file(ec))
            files.push_back(fs::absolute(path, ec).string());
    }
    // Directory order is arbitrary; name order makes "the newest registration
    // wins" the same on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

// A missing export, or one that returns nullptr, gives an empty filter; the text is copied out of
// the library.
std::string FilterText(void* handle, const char* function)
{
    auto get = reinterpret_cast<TLibGetFilter>(::dlsym(handle, function));
    if (get == nullptr)
        return {};
    const char* text = get();
    return text != nullptr ? std::string(text) : std::string();
}

template <class Function> Function Export(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

// Every load extension except PGM is registered to the linear graphic class.
void RegisterLoadableExtensions(const std::string& loadFilter)
{
    for (const std::string& extension : FilterExtensions(loadFilter))
        if (extension != "PGM")
            TPicture::RegisterFileFormat(extension, extension, TLinearGraphic::StaticClass());
}

// Joins filters with "|" without doubling a trailing bar: "A|*.a" then "B|*.b" gives
// "A|*.a|B|*.b". An empty filter adds nothing.
void JoinFilter(std::string& joined, const std::string& filter)
{
    if (filter.empty())
        return;
    if (!joined.empty() && joined.back() != '|')
        joined += '|';
    joined += filter;
}

} // namespace

// Matching is case-insensitive because the text is upper-cased first. "Targa (*.tga;*.TGA)|*.tga"
// gives just {"TGA"}: duplicates are dropped, first appearance sets the order, and "*.*" yields an
// empty word that is skipped.
std::vector<std::string> FilterExtensions(const std::string& filter)
{
    const std::string upper = UpperCase(filter);
    std::vector<std::string> extensions;
    for (size_t at = upper.find("*."); at != std::string::npos; at = upper.find("*.", at + 2)) {
        size_t end = at + 2;
        while (end < upper.size() && IsExtensionChar(upper[end]))
            ++end;
        std::string extension = upper.substr(at + 2, end - at - 2);
        if (!extension.empty() && std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(std::move(extension));
    }
    return extensions;
}

// An empty extension never matches, even against a filter that contains "*.*".
bool FilterNamesExtension(const std::string& filter, const std::string& extension)
{
    if (extension.empty())
        return false;
    const std::vector<std::string> extensions = FilterExtensions(filter);
    return std::find(extensions.begin(), extensions.end(), UpperCase(extension)) != extensions.end();
}

// Reading the fields as unsigned 32-bit shows a negative declared size as the large number the
// plug-in meant: a Width of -1 reports as 4294967295. Results not handled here fall through to the
// one-argument form.
void RaisePluginLoadError(int result, const TImageContainer& container, uint64_t pixelLimit)
{
    // The declared size, which may exceed what a signed field holds.
    const int64_t width = static_cast<uint32_t>(container.Width);
    const int64_t height = static_cast<uint32_t>(container.Height);
    switch (result) {
    case RASTIVA_PLUGIN_TOO_LARGE: RaiseImageTooLarge(width, height, pixelLimit);
    case RASTIVA_PLUGIN_TOO_MUCH_WORK:
        throw EInvalidGraphic(
            Format("Image needs more memory or work to decode than the limit allows (%lld x %lld): %s",
                   static_cast<long long>(width), static_cast<long long>(height), PixelLimitText(pixelLimit).c_str()));
    case RASTIVA_PLUGIN_NO_IMAGE_DATA: throw EInvalidGraphic("The file holds no image data");
    default: RaisePluginLoadError(result);
    }
}

// Maps plug-in result codes to messages; an unknown code is reported with its number.
void RaisePluginLoadError(int result)
{
    switch (result) {
    case RASTIVA_PLUGIN_CANNOT_OPEN: throw Exception("Unable to open file");
    case RASTIVA_PLUGIN_BAD_DATA: throw Exception("Error in bitmap data");
    case RASTIVA_PLUGIN_UNSUPPORTED_PIXELS: throw Exception("Unsupported pixel format");
    case RASTIVA_PLUGIN_CANNOT_CLOSE: throw Exception("Unable to close file");
    default: throw Exception(Format("Error in bitmap data: %d", result));
    }
}

// Same mapping as for loads, except an unknown code reads as a write error.
void RaisePluginSaveError(int result)
{
    switch (result) {
    case RASTIVA_PLUGIN_CANNOT_OPEN: throw Exception("Unable to open file");
    case RASTIVA_PLUGIN_BAD_DATA: throw Exception("Error in bitmap data");
    case RASTIVA_PLUGIN_UNSUPPORTED_PIXELS: throw Exception("Unsupported pixel format");
    case RASTIVA_PLUGIN_CANNOT_CLOSE: throw Exception("Unable to close file");
    default: throw Exception(Format("Error writing image file: %d", result));
    }
}

TPluginLoader::~TPluginLoader()
{
    UnloadAll();
}

// RTLD_NOW makes a library with unresolved symbols fail at dlopen, so it is skipped. Libraries are
// appended in name order; LibraryFor takes the first match, so across repeated scans earlier
// libraries win. Returns whether this scan kept any library.
bool TPluginLoader::ScanDirectory(const std::string& folder)
{
    bool kept = false;
    for (const std::string& file : PluginFilesOf(folder)) {
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        TPluginInfo info;
        info.FileName = file;
        info.LibraryHandle = handle;
        info.LoadImage = Export<TLibLoadImage>(handle, "LibLoadImage");
        info.SaveImage = Export<TLibSaveImage>(handle, "LibSaveImage");
        info.FreeImage = Export<TLibFreeImage>(handle, "LibFreeImage");
        // A library without LibFreeImage, or with neither load nor save, is closed straight away
        // and never listed.
        if (info.FreeImage == nullptr || (info.LoadImage == nullptr && info.SaveImage == nullptr)) {
            ::dlclose(handle);
            continue;
        }
        info.LoadFilter = FilterText(handle, "LibGetLoadFilter");
        info.SaveFilter = FilterText(handle, "LibGetSaveFilter");
        RegisterLoadableExtensions(info.LoadFilter);
        FLibraries.push_back(std::move(info));
        kept = true;
    }
    return kept;
}

// After dlclose the stored function pointers would dangle, so the list is cleared together with
// the handles.
void TPluginLoader::UnloadAll()
{
    for (TPluginInfo& info : FLibraries)
        ::dlclose(info.LibraryHandle);
    FLibraries.clear();
}

bool TPluginLoader::CanLoadExtension(const std::string& extension) const
{
    return FilterNamesExtension(LoadFilter(), extension);
}

bool TPluginLoader::CanSaveExtension(const std::string& extension) const
{
    return FilterNamesExtension(SaveFilter(), extension);
}

// Only libraries that can load contribute, so a library's filter never offers an extension it
// cannot load.
std::string TPluginLoader::LoadFilter() const
{
    std::string joined;
    for (const TPluginInfo& info : FLibraries)
        if (info.LoadImage != nullptr)
            JoinFilter(joined, info.LoadFilter);
    return joined;
}

std::string TPluginLoader::SaveFilter() const
{
    std::string joined;
    for (const TPluginInfo& info : FLibraries)
        if (info.SaveImage != nullptr)
            JoinFilter(joined, info.SaveFilter);
    return joined;
}

// FOptionsLock serialises this read with SetPluginOptions; a copy is returned so the caller holds
// no reference into shared state.
std::string TPluginLoader::DefaultOptions() const
{
    std::lock_guard lock(FOptionsLock);
    return FPluginOptions;
}

void TPluginLoader::SetPluginOptions(const std::string& options)
{
    std::lock_guard lock(FOptionsLock);
    FPluginOptions = options;
}

// Searches in scan order and skips libraries lacking the needed direction; throws "Unsupported
// file format" when no filter names the extension.
const TPluginInfo& TPluginLoader::LibraryFor(const std::string& extension, bool save) const
{
    for (const TPluginInfo& info : FLibraries) {
        if (save ? info.SaveImage == nullptr : info.LoadImage == nullptr)
            continue;
        if (FilterNamesExtension(save ? info.SaveFilter : info.LoadFilter, extension))
            return info;
    }
    throw ELinearBitmap("Unsupported file format");
}

template <class Take>
void TPluginLoader::LoadThroughPlugin(const std::string& fileName, const std::string& extension,
                                      const std::string& options, uint64_t pixelLimit, Take&& take)
{
    const TPluginInfo& library = LibraryFor(extension, false);
    TImageContainer container{};
    // The load's limit travels first in the option text, so that a plug-in
    // refuses a file declaring more before it decodes a byte.
    const uint64_t limit = std::min(pixelLimit, kMaxImagePixels);
    // For a limit L and options "q=9" the text is "maxpixels=L q=9". The string must outlive the
    // LoadImage call, because the container holds only its pointer.
    const std::string text = "maxpixels=" + std::to_string(limit) + (options.empty() ? "" : " " + options);
    container.Options = text.c_str();
    TExtensionBuffer buffer(UpperCase(extension));
    const int result = library.LoadImage(fileName.c_str(), buffer.Text, &container);
    // An error is reported with the same reduced limit that was sent to the plug-in.
    if (result != RASTIVA_PLUGIN_OK)
        RaisePluginLoadError(result, container, limit);
    // Whatever the copy raises, the plug-in gets its memory back.
    struct TRelease {
        const TPluginInfo& Library;
        TImageContainer& Container;
        ~TRelease() { Library.FreeImage(&Container); }
    } release{library, container};
    // The view checks the plug-in's claimed size again instead of trusting that it honoured
    // maxpixels.
    const TContainerView view(container, pixelLimit);
    take(view);
    // Raised after the copy, so the bitmap already holds the first three planes when the error is
    // thrown.
    if (const std::string message = view.ExtraPlanesMessage(); !message.empty())
        throw ELinearBitmap(message);
}

void TPluginLoader::LoadFile(const std::string& fileName, const std::string& extension, TLinearBitmap& bitmap,
                             const std::string& options)
{
    LoadThroughPlugin(fileName, extension, options, bitmap.PixelLimit(),
                      [&](const TContainerView& view) { bitmap.TakeRows(view); });
}

void TPluginLoader::LoadFileToBitmap(const std::string& fileName, const std::string& extension, TBitmap& bitmap,
                                     const std::string& options)
{
    // 16-bit grey is stored as 8-bit indexed through the narrowed rows. Since a grey view has no
    // palette, it gets the ramp i, i, i; an indexed image without a palette gets that same ramp.
    LoadThroughPlugin(fileName, extension, options, bitmap.PixelLimit(), [&](const TContainerView& view) {
        bitmap.Clear();
        const TPixelFormat format = view.PixelFormat();
        const bool indexed = format == pf8bit || format == pf16bit;
        bitmap.SetPixelFormat(indexed ? pf8bit : format);
        bitmap.SetSize(view.Width(), view.Height());
        if (indexed) {
            TPalette palette(256);
            const uint8_t* rgb = view.Palette();
            for (size_t i = 0; i < 256; ++i)
                palette[i] = rgb != nullptr ? TPaletteEntry{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0}
                                            : TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
            bitmap.SetPalette(palette);
        }
        for (int y = 0; y < view.Height(); ++y)
            view.CopyRowNarrowed(y, bitmap.ScanLine(y));
    });
}

void TPluginLoader::SaveFile(const std::string& fileName, const std::string& extension, const TLinearBitmap& bitmap,
                             const std::string& options, const TOutputHooks& hooks)
{
    const TPluginInfo& library = LibraryFor(extension, true);
    TImageContainer container{};
    // Only 8-bit indexed and 24-bit bitmaps can be handed to a plug-in for saving; any other
    // format is refused before a file is touched.
    if (bitmap.PixelFormat() == pf8bit) {
        container.PixelFormat = RASTIVA_LAYOUT_INDEXED8;
        container.PaletteData = const_cast<uint8_t*>(bitmap.Palette().data());
    } else if (bitmap.PixelFormat() == pf24bit) {
        container.PixelFormat = RASTIVA_LAYOUT_BGR24;
    } else {
        throw ELinearBitmap("Unsupported pixel format");
    }
    container.Width = bitmap.Width();
    container.Height = bitmap.Height();
    container.BytesPerLine = static_cast<int32_t>(bitmap.BytesPerLine());
    container.PixelData = const_cast<uint8_t*>(bitmap.PixelMap());
    container.Options = options.c_str();
    TExtensionBuffer buffer(UpperCase(extension));
    // The plug-in writes a temporary file beside the target, which replaces
    // the target only once the plug-in has succeeded.
    TSafeOutputFile output(fileName, hooks);
    // errno is cleared so that any value set afterwards comes from the save. EIO stands in when
    // the plug-in reports a write failure without setting errno.
    errno = 0;
    const int result = library.SaveImage(output.TempName().c_str(), buffer.Text, &container);
    const int reason = errno;
    if (result == RASTIVA_PLUGIN_WRITE_FAILED)
        throw EWriteError(Format("Cannot write \"%s\". %s", PrintableName(output.TargetName()).c_str(),
                                 SysErrorMessage(reason != 0 ? reason : EIO).c_str()));
    if (result != RASTIVA_PLUGIN_OK)
        RaisePluginSaveError(result);
    // Reached only when the plug-in returned OK, so a failed save never replaces the target.
    output.Commit();
}

TPluginLoader& PluginLoader()
{
    // Made on first use and added to the registry of loaders then; it lives
    // as long as the process, so its plug-ins stay loaded for every thread.
    static TPluginLoader* loader = [] {
        auto* made = new TPluginLoader();
        BitmapLoaders().AddLoader(made);
        return made;
    }();
    return *loader;
}

// Two folders are searched: the program's own folder and the plugins folder under lib beside it.
std::vector<std::string> DefaultPluginFolders()
{
    const std::string program = ProgramFolder();
    return {program, program + "../lib/rastiva/plugins/"};
}
