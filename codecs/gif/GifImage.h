#pragma once
// A GIF file as objects: the header with the logical screen and the global
// colour table, the frames with their extensions, local colour tables and
// palette indices. TGIFImage reads and writes GIF87a and GIF89a files and
// draws its first frame; it makes a frame from any picture by way of
// ReduceToPalette.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinaryCursor.h"
#include "Bitmap.h"
#include "GifError.h"
#include "GifQuantizer.h"
#include "Graphic.h"

class TBitmap32;
class TGIFImage;
class TGIFFrame;
class TGIFGraphicControlExtension;
class TStream;

using TGIFWarningEvent = std::function<void(TGIFImage& sender, int severity, const std::string& message)>;

enum class TGIFEncoding : uint8_t { LzwEncoding = 0, RunLengthEncoding = 1 };

// Draw options (a bit set).
enum : uint16_t {
    DrawAsync = 0x0001,
    DrawTransparent = 0x0002,
    DrawAnimate = 0x0004,
    DrawLoop = 0x0008,
    DrawLoopForever = 0x0010,
    DrawValidateCanvas = 0x0020,
    DrawDirect = 0x0040,
    DrawClearOnLoop = 0x0080,
    DrawTiled = 0x0100,
    DrawDither = 0x0200,
    DrawAutoDither = 0x0400,
};
constexpr uint16_t kDefaultDrawOptions = 0x060F;

// Bounded reading of a GIF held in memory: every short read of a fixed-size
// part raises "Premature end of data".
// The GIF reader's cursor: a short read raises "Premature end of data".
class TGIFReader : public TBinaryCursor {
public:
    TGIFReader(const uint8_t* data, size_t size);
};

struct TGIFColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};

// Up to 256 colours.
class TGIFColorMap {
public:
    TGIFColorMap() = default;
    virtual ~TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    int Count() const { return FCount; }
    // Smallest n >= 1 with 2^n >= Count (0 when empty).
    int BitsPerPixel() const;

    int AppendColor(const TGIFColor& color);
    int FindColor(const TGIFColor& color) const;
    int FindOrAppendColor(const TGIFColor& color);
    const TGIFColor* Colors() const { return FColors.data(); }
    void Clear();
    void Assign(const TGIFColorMap& source);
    void LoadFromPalette(const TPalette& palette);
    // The colours as a platform palette with the given entry flag.
    TPalette AsPalette(uint8_t flags = 0) const;
    // Sets count colours from red, green, blue triplets.
    void SetColors(const uint8_t* rgb, int count);
    // Writes the entries padded with black to 2^BitsPerPixel.
    void SaveToStream(TStream& stream) const;

protected:
    virtual void Changed() {}

private:
    std::array<TGIFColor, 256> FColors{};
    int FCount = 0;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    using TGIFColorMap::TGIFColorMap;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFFrame& frame) : FFrame(frame) {}

protected:
    void Changed() override;

private:
    TGIFFrame& FFrame;
};

// The base of the header, frames and extensions.
class TGIFItem {
public:
    explicit TGIFItem(TGIFImage* image) : FImage(image) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    TGIFImage* Image() const { return FImage; }
    // 1 = 87a, 2 = 89a.
    virtual int Version() const { return 1; }
    void Warning(const std::string& message) const;
    virtual void SaveToStream(TStream& stream) = 0;

private:
    TGIFImage* FImage;
};

// The Logical Screen Descriptor as stored, and the global colour table.
class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image) : TGIFItem(image) {}

    uint16_t LogicalScreenWidth = 0;
    uint16_t LogicalScreenHeight = 0;
    // The screen's size as the file gave it: the two fields above grow while
    // frames reaching beyond them are read, these do not.
    uint16_t DeclaredScreenWidth = 0;
    uint16_t DeclaredScreenHeight = 0;
    uint8_t PackedFields = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t AspectRatio = 0;

    TGIFGlobalColorMap& ColorMap() { return FColorMap; }
    const TGIFGlobalColorMap& ColorMap() const { return FColorMap; }
    void Clear();
    void SaveToStream(TStream& stream) override;
    void Load(TGIFReader& reader);

private:
    TGIFGlobalColorMap FColorMap;
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFFrame& frame);
    TGIFFrame& Frame() const { return FFrame; }
    int Version() const override { return 2; }
    virtual uint8_t Label() const = 0;
    // Reads the whole extension, introducer and label included.
    virtual void Load(TGIFReader& reader) = 0;

protected:
    // Checks the introducer and label.
    void LoadIntroducer(TGIFReader& reader) const;
    void SaveIntroducer(TStream& stream) const;

private:
    TGIFFrame& FFrame;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFFrame& frame);
    ~TGIFGraphicControlExtension() override;
    uint8_t Label() const override { return 0xF9; }

    bool TransparentFlag() const { return (FPackedFields & 0x01) != 0; }
    void SetTransparentFlag(bool value);
    uint8_t TransparentIndex() const { return FTransparentIndex; }
    // An index outside the frame's active colour table warns and becomes 0.
    void SetTransparentIndex(int value);
    uint16_t Delay() const { return FDelay; }

    void SaveToStream(TStream& stream) override;
    void Load(TGIFReader& reader) override;

private:
    uint8_t FBlockSize = 4;
    uint8_t FPackedFields = 0;
    uint16_t FDelay = 0;
    uint8_t FTransparentIndex = 0;
    uint8_t FTerminator = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t Label() const override { return 0x01; }
    // The Plain Text block after the label: block size 12 and its fields.
    std::array<uint8_t, 13> Block{12};
    std::vector<std::string> Text;
    void SaveToStream(TStream& stream) override;
    void Load(TGIFReader& reader) override;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t Label() const override { return 0xFE; }
    std::vector<std::string> Text;
    void SaveToStream(TStream& stream) override;
    void Load(TGIFReader& reader) override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t Label() const override { return 0xFF; }
    std::array<uint8_t, 8> Identifier{};
    std::array<uint8_t, 3> Authentication{};
    void SaveToStream(TStream& stream) override;
    void Load(TGIFReader& reader) override;

protected:
    virtual void SaveData(TStream& stream) = 0;
    virtual void LoadData(TGIFReader& reader) = 0;
};

// "NETSCAPE2.0" (or "ANIMEXTS1.0"): the loop count and buffer size.
class TGIFLoopExtension : public TGIFApplicationExtension {
public:
    explicit TGIFLoopExtension(TGIFFrame& frame);
    uint16_t LoopCount = 0;
    uint32_t BufferSize = 0;

protected:
    void SaveData(TStream& stream) override;
    void LoadData(TGIFReader& reader) override;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::vector<std::vector<uint8_t>> Blocks;

protected:
    void SaveData(TStream& stream) override;
    void LoadData(TGIFReader& reader) override;
};

// The extensions of a frame, owned, in file order.
class TGIFExtensionList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TGIFExtension& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    template <class T>
    T* Add(std::unique_ptr<T> extension)
    {
        T* raw = extension.get();
        FItems.push_back(std::move(extension));
        return raw;
    }
    // Takes the extension out without freeing it.
    std::unique_ptr<TGIFExtension> Remove(TGIFExtension* extension);
    // Takes the extension out and frees it.
    void Delete(TGIFExtension* extension) { Remove(extension).reset(); }
    void Clear();
    void SaveToStream(TStream& stream) const;

private:
    std::vector<std::unique_ptr<TGIFExtension>> FItems;
};

// The Image Descriptor as stored.
struct TGIFImageDescriptor {
    uint8_t Separator = 0x2C;
    uint16_t Left = 0;
    uint16_t Top = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PackedFields = 0;
};

class TGIFFrame : public TGIFItem {
public:
    explicit TGIFFrame(TGIFImage* image);
    ~TGIFFrame() override;

    int Left() const { return FDescriptor.Left; }
    int Top() const { return FDescriptor.Top; }
    int Width() const { return FDescriptor.Width; }
    int Height() const { return FDescriptor.Height; }
    // Each setter stores all four bounds; a new size drops the pixels and
    // grows the logical screen when the frame no longer fits in it.
    void SetBounds(int left, int top, int width, int height);
    void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }
    bool Interlaced() const { return (FDescriptor.PackedFields & 0x40) != 0; }
    void SetInterlaced(bool value);
    bool Empty() const { return FPixels.empty() || Width() == 0 || Height() == 0; }

    uint8_t* Pixels() { return FPixels.data(); }
    const uint8_t* Pixels() const { return FPixels.data(); }
    uint8_t PixelAt(int x, int y) const;
    uint8_t* FrameRow(int y);

    TGIFLocalColorMap& LocalColors() { return FLocalColors; }
    const TGIFLocalColorMap& LocalColors() const { return FLocalColors; }
    // The local table when it has entries, else a non-empty global table,
    // else the (empty) local table.
    const TGIFColorMap& ActiveColorMap() const;

    TGIFExtensionList& Extensions() { return FExtensions; }
    const TGIFExtensionList& Extensions() const { return FExtensions; }
    bool HasTransparency() const { return FHasTransparency; }
    void SetHasTransparency(bool value) { FHasTransparency = value; }
    TGIFGraphicControlExtension* ControlExtension() const { return FControlExtension; }
    void SetControlExtension(TGIFGraphicControlExtension* value) { FControlExtension = value; }

    int Version() const override;
    void Clear();
    void Assign(const TGIFFrame& source);
    void Assign(const TBitmap& source);
    void Assign(const TBitmap32& source);
    void Assign(const TGraphic& source);

    // The frame rendered at its own size (cached); nullptr for an empty frame.
    const TBitmap* Bitmap() const;
    // 1 where the pixel is the transparent index; nullptr without transparent pixels.
    const TBitmap* Mask() const;
    void DropBitmap();

    void SaveToStream(TStream& stream) override;
    // Reads the extensions, the descriptor, the local table and the raster.
    void Load(TGIFReader& reader, uint64_t& pixelsSoFar);

private:
    void AllocatePixels();
    template <class TSource> void AssignPicture(const TSource& source);
    void ImportBitmap(const TBitmap& bitmap);
    void ImportTrueColor(const TBitmap& bitmap);
    void Render() const;
    void LoadExtensions(TGIFReader& reader);
    void LoadDescriptor(TGIFReader& reader, uint64_t& pixelsSoFar);

    TGIFImageDescriptor FDescriptor;
    std::vector<uint8_t> FPixels;
    TGIFLocalColorMap FLocalColors;
    TGIFExtensionList FExtensions;
    bool FHasTransparency = false;
    TGIFGraphicControlExtension* FControlExtension = nullptr;
    mutable std::unique_ptr<TBitmap> FBitmap;
    mutable std::unique_ptr<TBitmap> FMask;
    mutable bool FRendered = false;
};

class TGIFImage : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // The logical screen.
    int Width() const override { return FHeader.LogicalScreenWidth; }
    int Height() const override { return FHeader.LogicalScreenHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FFrames.empty(); }

    TGIFHeader& Header() { return FHeader; }
    const TGIFHeader& Header() const { return FHeader; }
    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    TGIFFrame& Frame(int index) const { return *FFrames[static_cast<size_t>(index)]; }
    TGIFFrame& AddFrame(std::unique_ptr<TGIFFrame> frame);
    TGIFFrame& AddFrame(const TGraphic& graphic);
    void ClearImage();

    TReductionMethod ReductionMethod() const { return FReductionMethod; }
    void SetReductionMethod(TReductionMethod value) { FReductionMethod = value; }
    TDitherMethod DitherMethod() const { return FDitherMethod; }
    void SetDitherMethod(TDitherMethod value) { FDitherMethod = value; }
    int PaletteBits() const { return FPaletteBits; }
    TGIFEncoding EncodingMethod() const { return FEncodingMethod; }
    void SetEncodingMethod(TGIFEncoding value) { FEncodingMethod = value; }

    // The largest bits per pixel of the global and every local table.
    int BitsPerPixel() const;

    TGIFWarningEvent OnWarning;
    void Warning(const std::string& message);
    void ReportProgress(TProgressStage stage, int percent, const std::string& message);

    // The frame's rendered bitmap; nullptr for an empty frame.
    const TBitmap* FrameBitmap(int index) const { return Frame(index).Bitmap(); }

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Assign(const TGraphic& source) override;
    // One frame reduced straight from a 32-bit picture (alpha not read).
    void Assign(const TBitmap32& source);
    bool AssignTo(TGraphic& dest) const override;
    // Draws frame 0 scaled from the logical screen into rect, through its
    // mask when it is transparent.
    void Draw(TCanvas& canvas, const TRect& rect) const override;

private:
    void LoadFrames(TGIFReader& reader);
    void WriteHeader(TStream& stream);
    void CopyFrom(const TGIFImage& source);

    TGIFHeader FHeader;
    std::vector<std::unique_ptr<TGIFFrame>> FFrames;
    uint16_t FDrawOptions = kDefaultDrawOptions;
    TReductionMethod FReductionMethod = TReductionMethod::ColorCube216;
    int FPaletteBits = 8;
    TDitherMethod FDitherMethod = TDitherMethod::NearestColor;
    TGIFEncoding FEncodingMethod = TGIFEncoding::LzwEncoding;
    mutable bool FDrawing = false;
};

// The order in which the rows of a frame are stored: top to bottom, or the
// four interlace passes (every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1).
std::vector<int> GifRowOrder(int height, bool interlaced);
