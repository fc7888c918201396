/*
 * Holds uncompressed rows in one flat byte buffer and moves pictures between it, TBitmap,
 * TBitmap32 and the registered plug-in loaders. Loading and saving pick a loader by the upper-case
 * extension after the last '.'. Data passes through a temporary file: a stream is copied into one
 * before LoadFile, and SaveStream lets the plug-in write one whose bytes are then copied to the
 * output. The loader list is a single static registry guarded by a lock, and TLinearGraphic routes
 * its file loading through it.
 */
#include "LinearBitmap.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Bitmap32.h"
#include "ImageLimits.h"
#include "Picture.h"
#include "PluginContainer.h"
#include "SafeOutput.h"
#include "Stream.h"

// ---- TLinearBitmap ----

int TLinearBitmap::BytesPerPixel() const
{
    // pfCustom, which Clear leaves behind, and any other format count as one byte.
    switch (FPixelFormat) {
    case pf8bit: return 1;
    case pf16bit: return 2;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 1;
    }
}

void TLinearBitmap::Allocate(int width, int height, TPixelFormat format)
{
    AllocateWithin(width, height, format, FPixelLimit);
}

void TLinearBitmap::AllocateWithin(int width, int height, TPixelFormat format, uint64_t pixelLimit)
{
    if (format != pf8bit && format != pf16bit && format != pf24bit && format != pf32bit)
        throw ELinearBitmap("Unsupported pixel format");
    // The product is taken in 64 bits, so large sides cannot overflow: 70000 x 70000 gives 4.9e9,
    // which is then compared with the smaller of the two limits.
    if (width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > std::min(pixelLimit, kMaxImagePixels))
        throw ELinearBitmap("Invalid bitmap size");
    // Clear runs only after both checks pass, so a rejected size leaves the current picture
    // untouched.
    Clear();
    FPixelFormat = format;
    FWidth = width;
    FHeight = height;
    // One byte more than the rows, as plug-ins have always been given.
    FPixelMap.resize(Size() + 1);
}

void TLinearBitmap::Clear()
{
    FWidth = 0;
    FHeight = 0;
    FPixelFormat = pfCustom;
    FPixelMap.clear();
    // shrink_to_fit gives the memory back instead of only emptying the buffer.
    FPixelMap.shrink_to_fit();
    FPalette.fill(0);
}

void TLinearBitmap::TakeRows(const TContainerView& view)
{
    Allocate(view.Width(), view.Height(), view.PixelFormat());
    for (int y = 0; y < FHeight; ++y)
        view.CopyRow(y, ScanLine(y));
    // Only 8-bit pictures carry a palette.
    if (FPixelFormat != pf8bit)
        return;
    // Without a source palette a grey ramp is built, where entry i is (i, i, i).
    if (const uint8_t* palette = view.Palette())
        std::memcpy(FPalette.data(), palette, FPalette.size());
    else
        for (int i = 0; i < 256; ++i)
            FPalette[static_cast<size_t>(i) * 3] = FPalette[static_cast<size_t>(i) * 3 + 1] =
                FPalette[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(i);
}

void TLinearBitmap::Assign(const TLinearBitmap& source)
{
    // Assigning a bitmap to itself returns at once.
    if (&source == this)
        return;
    if (!source.Present()) {
        Clear();
        return;
    }
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FPixelFormat = source.FPixelFormat;
    FPixelMap = source.FPixelMap;
    FPalette = source.FPalette;
}

void TLinearBitmap::Assign(const TBitmap& source)
{
    if (source.Empty()) {
        Clear();
        return;
    }
    const TPixelFormat format = source.PixelFormat();
    // Other formats go through a 24-bit copy; the recursive call then takes the direct path
    // because the copy is pf24bit.
    if (format != pf8bit && format != pf24bit && format != pf32bit) {
        TBitmap copy(source);
        copy.SetPixelFormat(pf24bit);
        Assign(copy);
        return;
    }
    // A copy of an image in memory: only what the program can address counts.
    AllocateWithin(source.Width(), source.Height(), format, kMaxImagePixels);
    // Each row copies BytesPerLine bytes, which assumes the source rows use the same layout for
    // this format.
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(ScanLine(y), source.ScanLine(y), BytesPerLine());
    if (format == pf8bit) {
        const TPalette& palette = source.Palette();
        for (size_t i = 0; i < 256; ++i) {
            // Entries the source lacks are black.
            const TPaletteEntry entry = i < palette.size() ? palette[i] : TPaletteEntry{};
            FPalette[i * 3] = entry.Red;
            FPalette[i * 3 + 1] = entry.Green;
            FPalette[i * 3 + 2] = entry.Blue;
        }
    }
}

void TLinearBitmap::Assign(const TBitmap32& source)
{
    if (source.Empty()) {
        Clear();
        return;
    }
    // A TBitmap32 always becomes 24-bit, and the top byte of each pixel is dropped.
    AllocateWithin(source.Width(), source.Height(), pf24bit, kMaxImagePixels);
    for (int y = 0; y < FHeight; ++y) {
        const TColor32* in = source.ScanLine(y);
        uint8_t* out = ScanLine(y);
        for (int x = 0; x < FWidth; ++x, out += 3) {
            // The low byte comes first: 0x00AABBCC is stored as CC, BB, AA.
            out[0] = static_cast<uint8_t>(in[x]);
            out[1] = static_cast<uint8_t>(in[x] >> 8);
            out[2] = static_cast<uint8_t>(in[x] >> 16);
        }
    }
}

void TLinearBitmap::AssignTo(TBitmap& dest) const
{
    // dest is cleared first, so an empty bitmap leaves dest empty.
    dest.Clear();
    if (!Present())
        return;
    // A 16-bit picture is treated as grey: it comes out 8-bit with the grey ramp palette.
    const bool indexed = FPixelFormat == pf8bit || FPixelFormat == pf16bit;
    dest.SetPixelFormat(indexed ? pf8bit : FPixelFormat);
    dest.SetSize(FWidth, FHeight);
    // A palette is built for every format but set only on indexed output; an 8-bit picture uses
    // its own stored palette.
    TPalette palette(256);
    for (size_t i = 0; i < 256; ++i)
        palette[i] = FPixelFormat == pf8bit
                         ? TPaletteEntry{FPalette[i * 3], FPalette[i * 3 + 1], FPalette[i * 3 + 2], 0}
                         : TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    if (indexed)
        dest.SetPalette(palette);
    for (int y = 0; y < FHeight; ++y) {
        const uint8_t* in = ScanLine(y);
        uint8_t* out = dest.ScanLine(y);
        if (FPixelFormat == pf16bit)
            for (int x = 0; x < FWidth; ++x)
                out[x] = in[x * 2 + 1];
        else
            std::memcpy(out, in, BytesPerLine());
    }
}

// The loader is found before Clear, so an unknown extension throws with the bitmap unchanged.
void TLinearBitmap::LoadFromFile(const std::string& fileName)
{
    const std::string extension = LoaderExtension(fileName);
    TBitmapLoader& loader = BitmapLoaders().FindLoader(extension);
    Clear();
    loader.LoadFile(fileName, extension, *this, loader.DefaultOptions());
}

void TLinearBitmap::SaveToFile(const std::string& fileName)
{
    const std::string extension = LoaderExtension(fileName);
    TBitmapLoader& loader = BitmapLoaders().FindSaver(extension);
    loader.SaveFile(fileName, extension, *this, loader.DefaultOptions());
}

// This overload passes the given options and hooks instead of the loader's defaults.
void TLinearBitmap::SaveToFile(const std::string& fileName, const std::string& options, const TOutputHooks& hooks)
{
    const std::string extension = LoaderExtension(fileName);
    BitmapLoaders().FindSaver(extension).SaveFile(fileName, extension, *this, options, hooks);
}

std::string LoaderExtension(const std::string& fileName)
{
    // A slash or colon after the last dot means there is no extension: "dir.v/name" gives "", and
    // "photo.jpg" gives "JPG".
    const size_t last = fileName.find_last_of("./:");
    if (last == std::string::npos || fileName[last] != '.')
        return {};
    return UpperCase(fileName.substr(last + 1));
}

// ---- TBitmapLoader ----

namespace {

std::string TemporaryFolder()
{
    // TMPDIR is used when it is set and non-empty, otherwise /tmp, and a trailing '/' is added
    // when missing.
    const char* folder = std::getenv("TMPDIR");
    std::string result = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    if (result.back() != '/')
        result += '/';
    return result;
}

// A file of its own in the temporary folder, removed when it goes.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& extension)
    {
        std::string pattern = TemporaryFolder() + "rastiva-XXXXXX." + extension;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // The suffix length is the extension plus its dot ("png" gives 4), so mkstemps replaces
        // only the XXXXXX and creates a new file.
        const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size() + 1));
        if (fd < 0) {
            // errno is saved before SysErrorMessage or Format can change it.
            const int error = errno;
            throw EOSError(Format("System Error.  Code: %d.\r\n%s", error, SysErrorMessage(error).c_str()));
        }
        FName = buffer.data();
        FStream = std::make_unique<TFileStream>(fd, FName);
    }
    ~TTemporaryFile()
    {
        // The stream is closed before the file is unlinked.
        FStream.reset();
        ::unlink(FName.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    const std::string& Name() const { return FName; }
    TFileStream& Stream() { return *FStream; }
    void Close() { FStream->Close(); }

private:
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
};

} // namespace

void TBitmapLoader::LoadStream(TStream& stream, const std::string& extension, TLinearBitmap& bitmap,
                               const std::string& options)
{
    const int64_t remaining = stream.Remaining();
    // The size is checked before anything is copied.
    if (remaining > kMaxStreamBytes)
        throw EReadError(Format("The image data is too large (%lld bytes; at most %lld are read)",
                                static_cast<long long>(remaining), static_cast<long long>(kMaxStreamBytes)));
    TTemporaryFile file(extension);
    std::vector<uint8_t> piece(4096);
    // Copies in 4096-byte pieces: 10000 bytes go as 4096, 4096 and 1808.
    for (int64_t left = remaining; left > 0;) {
        const int64_t count = std::min<int64_t>(left, static_cast<int64_t>(piece.size()));
        stream.ReadBuffer(piece.data(), count);
        file.Stream().WriteBuffer(piece.data(), count);
        left -= count;
    }
    // Closed, so every byte is written before LoadFile reopens the file by name.
    file.Close();
    LoadFile(file.Name(), extension, bitmap, options);
}

void TBitmapLoader::SaveStream(TStream& stream, const std::string& extension, const TLinearBitmap& bitmap,
                               const std::string& options)
{
    TTemporaryFile file(extension);
    // Closed before the plug-in writes to the file by name; the bytes are read back afterwards.
    file.Close();
    SaveFile(file.Name(), extension, bitmap, options);
    TMemoryStream written(ReadFileBytes(file.Name()));
    stream.CopyFrom(written, 0);
}

void TBitmapLoader::LoadFile(const std::string& fileName, const std::string& extension, TLinearBitmap& bitmap,
                             const std::string& options)
{
    TFileStream file(fileName, fmOpenRead);
    LoadStream(file, extension, bitmap, options);
}

void TBitmapLoader::SaveFile(const std::string& fileName, const std::string& extension, const TLinearBitmap& bitmap,
                             const std::string& options, const TOutputHooks& hooks)
{
    // The plug-in's output reaches fileName only through WriteFileSafely and the caller's hooks.
    WriteFileSafely(fileName, [&](TStream& out) { SaveStream(out, extension, bitmap, options); }, hooks);
}

void TBitmapLoader::LoadFileToBitmap(const std::string& fileName, const std::string& extension, TBitmap& bitmap,
                                     const std::string& options)
{
    TLinearBitmap linear;
    // The target's pixel limit is passed on, so the plug-in load obeys it.
    linear.SetPixelLimit(bitmap.PixelLimit());
    LoadFile(fileName, extension, linear, options);
    linear.AssignTo(bitmap);
}

// ---- TBitmapLoaders ----

void TBitmapLoaders::AddLoader(TBitmapLoader* loader)
{
    std::lock_guard lock(FLock);
    // Duplicates are not checked. FindLoader and FindSaver return the first match, so registration
    // order decides which loader wins.
    FLoaders.push_back(loader);
}

void TBitmapLoaders::RemoveLoader(TBitmapLoader* loader)
{
    std::lock_guard lock(FLock);
    // Removes every entry for this loader.
    FLoaders.erase(std::remove(FLoaders.begin(), FLoaders.end(), loader), FLoaders.end());
}

TBitmapLoader& TBitmapLoaders::FindLoader(const std::string& extension) const
{
    const std::string upper = UpperCase(extension);
    std::lock_guard lock(FLock);
    // The lock is held only while scanning; the returned reference is used after it is released.
    for (TBitmapLoader* loader : FLoaders)
        if (loader->CanLoadExtension(upper))
            return *loader;
    throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

TBitmapLoader& TBitmapLoaders::FindSaver(const std::string& extension) const
{
    const std::string upper = UpperCase(extension);
    std::lock_guard lock(FLock);
    for (TBitmapLoader* loader : FLoaders)
        if (loader->CanSaveExtension(upper))
            return *loader;
    throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

TBitmapLoaders& BitmapLoaders()
{
    // Built on the first call and shared by every caller.
    static TBitmapLoaders loaders;
    return loaders;
}

// ---- TLinearGraphic ----

RASTIVA_DEFINE_GRAPHIC_CLASS(TLinearGraphic, TGraphic)

void TLinearGraphic::LoadFromFile(const std::string& fileName)
{
    const std::string extension = LoaderExtension(fileName);
    TBitmapLoader& loader = BitmapLoaders().FindLoader(extension);
    // The pixel limit is set and alpha reset before loading, so a load that throws leaves
    // FAlphaChannel false.
    FBitmap.SetPixelLimit(PixelLimit());
    FAlphaChannel = false;
    loader.LoadFileToBitmap(fileName, extension, FBitmap, loader.DefaultOptions());
    // Only an image with alpha comes out of a plug-in as 32 bits.
    FAlphaChannel = FBitmap.PixelFormat() == pf32bit;
}

void TLinearGraphic::SaveToFile(const std::string& fileName)
{
    TLinearBitmap linear;
    // The TBitmap is copied into the linear layout that the plug-in savers take.
    linear.Assign(FBitmap);
    linear.SaveToFile(fileName);
}

void TLinearGraphic::LoadFromStream(TStream& stream)
{
    FBitmap.SetPixelLimit(PixelLimit());
    FAlphaChannel = false;
    FBitmap.LoadFromStream(stream);
    // Here alpha comes from the bitmap itself rather than from its pixel format.
    FAlphaChannel = FBitmap.HasAlphaChannel();
}

void TLinearGraphic::SaveToStream(TStream& stream)
{
    FBitmap.SaveToStream(stream);
}

void TLinearGraphic::Draw(TCanvas& canvas, const TRect& rect) const
{
    FBitmap.Draw(canvas, rect);
}
