#pragma once
// A PNG picture held as its list of chunks, with the decoded image in the
// header chunk. It reads every colour type and depth of the standard and
// writes what it was assigned from a bitmap (8-bit truecolour for 24/32-bit
// sources, the source's own depth and palette for indexed ones).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Colors.h"
#include "Graphic.h"
#include "PngChunks.h"
#include "PngErrors.h"

class TBitmap;
class TBitmap32;

// Bits of TPNGPicture::FilterSet.
enum TPngFilter : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };
constexpr uint8_t FilterBit(TPngFilter f)
{
    return static_cast<uint8_t>(1u << f);
}

enum class TTransparencyKind { tkNone, tkKey, tkPartial };

// The chunks of one picture in file order; the picture owns them.
class TPNGList {
public:
    size_t Count() const { return FItems.size(); }
    TChunk* Item(size_t index) const { return index < FItems.size() ? FItems[index].get() : nullptr; }
    void Add(std::unique_ptr<TChunk> chunk) { FItems.push_back(std::move(chunk)); }
    void Clear() { FItems.clear(); }
    // The first chunk of class T, or nullptr.
    template <class T> T* ItemFromClass() const
    {
        for (const auto& item : FItems)
            if (auto* found = dynamic_cast<T*>(item.get()))
                return found;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<TChunk>> FItems;
};

struct TRowLayout {
    size_t RowBytes = 0;
    size_t FilterDistance = 0;
};

class TPNGPicture : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TPNGPicture();
    ~TPNGPicture() override;
    TPNGPicture(const TPNGPicture&) = delete;
    TPNGPicture& operator=(const TPNGPicture&) = delete;

    int Width() const override;
    int Height() const override;
    // Refused: the size changes only by assigning a new image.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FChunkList.Count() == 0; }

    void LoadFromStream(TStream& stream) override;
    // Reads the file front to back through a buffer: the chunks need no copy
    // of the whole file.
    void LoadFromFile(const std::string& fileName) override;
    void SaveToStream(TStream& stream) override;
    // From a TPNGPicture (copy) or a TBitmap (its pixels, palette and transparency).
    void Assign(const TGraphic& source) override;
    // From the working bitmap: 8-bit truecolour, its alpha dropped.
    void Assign(const TBitmap32& source);
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // Rebuilds the chunks from a bitmap: indexed formats keep their depth and
    // colour table, every other format becomes 24-bit truecolour.
    void AssignBitmapHandle(const TBitmap& bitmap, bool transparent, TColor transparentColor);
    void AssignBitmapHandle(const TBitmap32& bitmap, bool transparent, TColor transparentColor);

    uint8_t CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(uint8_t value) { FCompressionLevel = value; }
    uint8_t InterlaceMethod() const { return FInterlaceMethod; }
    void SetInterlaceMethod(uint8_t value) { FInterlaceMethod = value; }
    uint8_t FilterSet() const { return FFilterSet; }
    void SetFilterSet(uint8_t value) { FFilterSet = static_cast<uint8_t>(value & 0x1F); }

    TTransparencyKind TransparencyKind() const;
    bool Transparent() const { return TransparencyKind() != TTransparencyKind::tkNone; }
    // The tRNS key colour as $00BBGGRR, as the decoded pixels show it; 0 when
    // there is none.
    TColor TransparentColor() const;
    // Width alpha bytes of row y (0 = top) for colour types 4 and 6; nullptr otherwise.
    const uint8_t* AlphaRow(int y) const;
    // Row y as $AARRGGBB: the colours the image shows, and alpha from the
    // alpha plane or the palette's alpha values (255 where there are none).
    void ReadRow32(int y, TColor32* out) const;

    TChunkIHDR& HeaderChunk() const;
    TRowLayout RowLayout() const;
    TPNGList& ChunkList() { return FChunkList; }
    const TPNGList& ChunkList() const { return FChunkList; }

    std::array<uint8_t, 256>& GammaTable() { return FGammaTable; }
    const std::array<uint8_t, 256>& GammaTable() const { return FGammaTable; }
    std::array<uint8_t, 256>& InverseGammaTable() { return FInverseGammaTable; }
    const std::array<uint8_t, 256>& InverseGammaTable() const { return FInverseGammaTable; }

    // Frees every chunk and resets both gamma tables to identity.
    void ClearChunks();

private:
    void CopyPicture(const TPNGPicture& source);
    // The palette colour of an index, checked against the PLTE entry count.
    TRGBQuad PaletteEntry(int index) const;
    void DrawPartial(TCanvas& canvas, const TRect& rect) const;

    std::array<uint8_t, 256> FGammaTable{};
    std::array<uint8_t, 256> FInverseGammaTable{};
    uint8_t FFilterSet = FilterBit(pfSub);
    uint8_t FCompressionLevel = 7;
    uint8_t FInterlaceMethod = 0;
    TPNGList FChunkList;
};

// Row bytes of n pixels for a colour type and bit depth.
size_t PngRowBytes(uint8_t colorType, uint8_t bitDepth, uint64_t pixels);

// The Adam7 passes.
struct TAdam7Pass {
    int StartRow, StartColumn, RowStep, ColumnStep;
};
extern const std::array<TAdam7Pass, 7> kAdam7Passes;
// Pixels of a pass in a row of width pixels.
inline uint32_t PassColumns(const TAdam7Pass& pass, uint32_t width)
{
    return width > static_cast<uint32_t>(pass.StartColumn)
               ? (width - pass.StartColumn + pass.ColumnStep - 1) / pass.ColumnStep
               : 0;
}

// The 8-byte signature every PNG starts with.
extern const std::array<uint8_t, 8> kPngSignature;
