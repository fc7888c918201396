#pragma once
// The pixel buffer images travel in to and from the loaders of formats the
// program does not code itself, the loaders' interface and their registry,
// and the graphic the picture registry creates for those formats' extensions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Graphic.h"
#include "ImageLimits.h"
#include "SafeOutput.h"

class TBitmap32;
class TContainerView;

RASTIVA_EXCEPTION(ELinearBitmap, Exception);
RASTIVA_EXCEPTION(EUnsupportedFileFormat, Exception);

// Rows top first without padding: pf8bit (palette indexes, with a 256-entry
// red, green, blue palette), pf16bit (16-bit little-endian grey), pf24bit
// (blue, green, red) or pf32bit (blue, green, red, a fourth byte: straight
// alpha when a plug-in loaded it); pfCustom
// when empty.
class TLinearBitmap {
public:
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    int BytesPerPixel() const;
    size_t BytesPerLine() const { return static_cast<size_t>(FWidth) * static_cast<size_t>(BytesPerPixel()); }
    size_t Size() const { return BytesPerLine() * static_cast<size_t>(FHeight); }
    bool Present() const { return FPixelFormat != pfCustom && FWidth > 0 && FHeight > 0; }
    uint8_t* ScanLine(int y) { return FPixelMap.data() + static_cast<size_t>(y) * BytesPerLine(); }
    const uint8_t* ScanLine(int y) const { return FPixelMap.data() + static_cast<size_t>(y) * BytesPerLine(); }
    const uint8_t* PixelMap() const { return FPixelMap.data(); }
    // 256 red, green, blue triples; meaningful for pf8bit only.
    std::array<uint8_t, 768>& Palette() { return FPalette; }
    const std::array<uint8_t, 768>& Palette() const { return FPalette; }

    // Raises ELinearBitmap "Invalid bitmap size" for a size outside
    // 1..PixelLimit() and "Unsupported pixel format" for other formats.
    void Allocate(int width, int height, TPixelFormat format);
    // The most pixels a load into this bitmap (LoadFromFile, a loader's
    // LoadFile, Allocate) may bring, as TGraphic::SetPixelLimit:
    // kDefaultMaxImagePixels unless set; 0 means kMaxImagePixels, and nothing
    // above kMaxImagePixels is kept. The copies (Assign) take any image the
    // program can address.
    void SetPixelLimit(uint64_t limit)
    {
        FPixelLimit = limit == 0 ? kMaxImagePixels : std::min(limit, kMaxImagePixels);
    }
    uint64_t PixelLimit() const { return FPixelLimit; }
    void Clear();

    // The image of a checked plug-in container.
    void TakeRows(const TContainerView& view);

    void Assign(const TLinearBitmap& source);
    // pf8bit, pf24bit and pf32bit keep their format; others become pf24bit.
    void Assign(const TBitmap& source);
    // pf24bit of the same size; an empty source clears the bitmap.
    void Assign(const TBitmap32& source);
    // 16-bit grey becomes pf8bit grey of its high bytes.
    void AssignTo(TBitmap& dest) const;

    // Through the loader registered for the file's extension; raises
    // EUnsupportedFileFormat when there is none. options: the option text
    // handed to the loader.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName, const std::string& options, const TOutputHooks& hooks = {});

private:
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pfCustom;
    std::vector<uint8_t> FPixelMap;
    std::array<uint8_t, 768> FPalette{};
    uint64_t FPixelLimit = kDefaultMaxImagePixels;

    void AllocateWithin(int width, int height, TPixelFormat format, uint64_t pixelLimit);
};

// The upper-case extension of a file name ("JP2"): the text after the last
// of '.', '/' and ':' when that character is a dot, else "".
std::string LoaderExtension(const std::string& fileName);

// A source of formats the program does not code itself. Extensions are upper
// case without the dot.
class TBitmapLoader {
public:
    virtual ~TBitmapLoader() = default;
    virtual bool CanLoadExtension(const std::string& extension) const = 0;
    virtual bool CanSaveExtension(const std::string& extension) const = 0;
    virtual std::string LoadFilter() const = 0;
    virtual std::string SaveFilter() const = 0;
    // The option text a call without its own options hands on.
    virtual std::string DefaultOptions() const { return {}; }

    // Through a temporary file made with mkstemps in the temporary folder and
    // removed afterwards. LoadStream refuses streams longer than
    // kMaxStreamBytes with EReadError.
    static constexpr int64_t kMaxStreamBytes = 104857600;
    virtual void LoadStream(TStream& stream, const std::string& extension, TLinearBitmap& bitmap,
                            const std::string& options);
    virtual void SaveStream(TStream& stream, const std::string& extension, const TLinearBitmap& bitmap,
                            const std::string& options);
    // Open the file as a stream and go through LoadStream / SaveStream.
    virtual void LoadFile(const std::string& fileName, const std::string& extension, TLinearBitmap& bitmap,
                          const std::string& options);
    // hooks: what the caller wants done when the file is committed.
    virtual void SaveFile(const std::string& fileName, const std::string& extension, const TLinearBitmap& bitmap,
                          const std::string& options, const TOutputHooks& hooks = {});
    // Straight into a platform bitmap (8-bit with a palette or 24-bit); by
    // default through a TLinearBitmap.
    virtual void LoadFileToBitmap(const std::string& fileName, const std::string& extension, TBitmap& bitmap,
                                  const std::string& options);
};

// The loaders of the program, searched in the order they were added.
class TBitmapLoaders {
public:
    void AddLoader(TBitmapLoader* loader);
    void RemoveLoader(TBitmapLoader* loader);
    // The first loader that can load (save) the upper-cased extension; raises
    // EUnsupportedFileFormat "Unsupported file format: EXT" when none can.
    TBitmapLoader& FindLoader(const std::string& extension) const;
    TBitmapLoader& FindSaver(const std::string& extension) const;

private:
    mutable std::mutex FLock;
    std::vector<TBitmapLoader*> FLoaders;
};

TBitmapLoaders& BitmapLoaders();

// The graphic the picture registry creates for a plug-in's extensions. It
// loads by file name through the loaders, straight into the bitmap whose rows
// the working bitmap takes; streams hold Windows bitmap data.
class TLinearGraphic : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    int Width() const override { return FBitmap.Width(); }
    int Height() const override { return FBitmap.Height(); }
    void LoadFromFile(const std::string& fileName) override;
    void SaveToFile(const std::string& fileName) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    const TBitmap* DecodedRows() const override { return &FBitmap; }
    const TBitmap& Bitmap() const { return FBitmap; }
    // The plug-in gave the image straight alpha (layout 0x24), or the
    // stream's bitmap declared an alpha mask.
    bool HasAlphaChannel() const override { return FAlphaChannel; }

private:
    TBitmap FBitmap;
    bool FAlphaChannel = false;
};
