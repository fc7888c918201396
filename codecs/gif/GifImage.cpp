/*
 * Holds the GIF object model in memory: TGIFImage owns the header with its global colour table and
 * a list of frames, and each frame owns its extensions, a local colour table and one byte per
 * pixel in row-major order. Frames are filled by copying another frame, through its extensions'
 * file form, or by importing a picture, where indexed bitmaps are copied and other pictures are
 * reduced to a palette or matched colour by colour. A frame is turned into an 8-bit bitmap and an
 * optional transparency mask only on request, and the result is cached until DropBitmap, which
 * resizing or changing the local colours triggers. Items report problems through the image's
 * OnWarning, and drawing uses only the first frame.
 */
#include "GifImage.h"

#include <algorithm>
#include <type_traits>

#include "Bitmap32.h"
#include "Canvas.h"
#include "ImageLimits.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TGIFImage, TGraphic)

std::vector<int> GifRowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(std::max(height, 0)));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            rows.push_back(y);
    return rows;
}

// ---- reading ----

namespace {

[[noreturn]] void RaisePrematureEnd()
{
    throw EGIFError("Premature end of data");
}

} // namespace

// The cursor is given RaisePrematureEnd, which throws EGIFError with "Premature end of data".
TGIFReader::TGIFReader(const uint8_t* data, size_t size) : TBinaryCursor(data, size, RaisePrematureEnd) {}

// ---- colour tables ----

int TGIFColorMap::BitsPerPixel() const
{
    // Smallest bit count of at least 1 whose power of two covers the colours: 1 or 2 colours give
    // 1, 5 give 3, 256 give 8; an empty table gives 0.
    if (FCount == 0)
        return 0;
    int bits = 1;
    while ((1 << bits) < FCount)
        ++bits;
    return bits;
}

int TGIFColorMap::AppendColor(const TGIFColor& color)
{
    // At most 256 colours fit, matching 8-bit pixel indices; the new colour's index is returned.
    if (FCount >= 256)
        throw EGIFError("Color table overflow");
    FColors[static_cast<size_t>(FCount)] = color;
    Changed();
    return FCount++;
}

int TGIFColorMap::FindColor(const TGIFColor& color) const
{
    // Searching from the end returns the highest index when a colour appears twice.
    for (int i = FCount - 1; i >= 0; --i)
        if (FColors[static_cast<size_t>(i)] == color)
            return i;
    return -1;
}

int TGIFColorMap::FindOrAppendColor(const TGIFColor& color)
{
    const int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::Clear()
{
    FCount = 0;
    Changed();
}

void TGIFColorMap::Assign(const TGIFColorMap& source)
{
    FColors = source.FColors;
    FCount = source.FCount;
    Changed();
}

void TGIFColorMap::SetColors(const uint8_t* rgb, int count)
{
    // count is clamped to 0..256, and rgb must hold 3 bytes per clamped colour in red, green, blue
    // order.
    count = std::clamp(count, 0, 256);
    for (int i = 0; i < count; ++i, rgb += 3)
        FColors[static_cast<size_t>(i)] = {rgb[0], rgb[1], rgb[2]};
    FCount = count;
    Changed();
}

void TGIFColorMap::LoadFromPalette(const TPalette& palette)
{
    const int count = static_cast<int>(std::min<size_t>(palette.size(), 256));
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry& e = palette[static_cast<size_t>(i)];
        FColors[static_cast<size_t>(i)] = {e.Red, e.Green, e.Blue};
    }
    FCount = count;
    Changed();
}

TPalette TGIFColorMap::AsPalette(uint8_t flags) const
{
    TPalette palette(static_cast<size_t>(FCount));
    for (int i = 0; i < FCount; ++i) {
        const TGIFColor& c = FColors[static_cast<size_t>(i)];
        palette[static_cast<size_t>(i)] = {c.Red, c.Green, c.Blue, flags};
    }
    return palette;
}

void TGIFLocalColorMap::Changed()
{
    // Cached renders use the local colours, so any change to them discards the frame's bitmap and
    // mask.
    FFrame.DropBitmap();
}

// ---- items ----

void TGIFItem::Warning(const std::string& message) const
{
    // Without an owning image the warning is dropped.
    if (FImage != nullptr)
        FImage->Warning(message);
}

void TGIFHeader::Clear()
{
    FColorMap.Clear();
    LogicalScreenWidth = LogicalScreenHeight = 0;
    DeclaredScreenWidth = DeclaredScreenHeight = 0;
    PackedFields = BackgroundColorIndex = AspectRatio = 0;
}

TGIFExtension::TGIFExtension(TGIFFrame& frame) : TGIFItem(frame.Image()), FFrame(frame) {}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFFrame& frame) : TGIFExtension(frame)
{
    // Only the first control extension made for a frame becomes its ControlExtension; later ones
    // do not replace it.
    if (frame.ControlExtension() == nullptr)
        frame.SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    // A set transparent flag clears the frame's transparency state; the frame's link is reset only
    // if it points at this extension.
    if (TransparentFlag())
        Frame().SetHasTransparency(false);
    if (Frame().ControlExtension() == this)
        Frame().SetControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value)
{
    // Bit 0x01 of the packed field is the transparent flag, and the frame's transparency state
    // follows it.
    FPackedFields = static_cast<uint8_t>(value ? (FPackedFields | 0x01) : (FPackedFields & ~0x01));
    Frame().SetHasTransparency(value);
}

void TGIFGraphicControlExtension::SetTransparentIndex(int value)
{
    const int count = Frame().ActiveColorMap().Count();
    // An index outside a non-empty active colour map warns and falls back to 0; with no colours
    // any value is stored, cut to 8 bits. Example: 16 colours and value 20 store 0.
    if (count > 0 && (value < 0 || value >= count)) {
        Warning("Invalid color index");
        value = 0;
    }
    FTransparentIndex = static_cast<uint8_t>(value);
}

TGIFLoopExtension::TGIFLoopExtension(TGIFFrame& frame) : TGIFApplicationExtension(frame)
{
    // copy_n takes 8 and 3 characters, leaving out the literals' terminating nulls.
    std::copy_n("NETSCAPE", 8, Identifier.begin());
    std::copy_n("2.0", 3, Authentication.begin());
}

std::unique_ptr<TGIFExtension> TGIFExtensionList::Remove(TGIFExtension* extension)
{
    // Ownership passes to the caller; an extension not in the list gives nullptr and leaves the
    // list unchanged.
    auto it = std::find_if(FItems.begin(), FItems.end(), [extension](const auto& e) { return e.get() == extension; });
    if (it == FItems.end())
        return nullptr;
    std::unique_ptr<TGIFExtension> taken = std::move(*it);
    FItems.erase(it);
    return taken;
}

void TGIFExtensionList::Clear()
{
    // Last first, so that a frame's control extension is let go of in order.
    while (!FItems.empty())
        FItems.pop_back();
}

// ---- frames ----

TGIFFrame::TGIFFrame(TGIFImage* image) : TGIFItem(image), FLocalColors(*this) {}

TGIFFrame::~TGIFFrame()
{
    // Extensions refer back to the frame while they go.
    FExtensions.Clear();
}

void TGIFFrame::SetBounds(int left, int top, int width, int height)
{
    // Each value must fit a 16-bit field; the message names only the size even when left or top is
    // out of range.
    for (int value : {left, top, width, height})
        if (value < 0 || value > 65535)
            throw EGIFError(Format("Image is too large for GIF (%d x %d)", width, height));
    const bool resized = width != Width() || height != Height();
    FDescriptor.Left = static_cast<uint16_t>(left);
    FDescriptor.Top = static_cast<uint16_t>(top);
    FDescriptor.Width = static_cast<uint16_t>(width);
    FDescriptor.Height = static_cast<uint16_t>(height);
    // Resizing discards the cached render and all pixels, leaving a zero-filled buffer of the new
    // size; a pure move keeps them.
    if (resized) {
        DropBitmap();
        FPixels.clear();
        AllocatePixels();
    }
    TGIFHeader& header = Image()->Header();
    bool warned = false;
    // The logical screen grows to cover the frame, capped at 65535. A side that was 0 grows
    // silently; otherwise each grown side warns and a final warning follows. Example: width 100
    // with a frame at 50 of width 80 grows to 130 and, if the height fits, warns twice.
    if (header.LogicalScreenWidth < left + width) {
        warned = header.LogicalScreenWidth >= 1;
        header.LogicalScreenWidth = static_cast<uint16_t>(std::min(65535, left + width));
        if (warned)
            Warning("Image width too small for contained frames");
    }
    if (header.LogicalScreenHeight < top + height) {
        const bool taller = header.LogicalScreenHeight >= 1;
        header.LogicalScreenHeight = static_cast<uint16_t>(std::min(65535, top + height));
        if (taller)
            Warning("Image height too small for contained frames");
        warned = warned || taller;
    }
    if (warned)
        Warning("Image exceeds Logical Screen size");
}

void TGIFFrame::AllocatePixels()
{
    // A zero-sized frame keeps an empty buffer, so PixelAt and FrameRow throw for it.
    if (Width() == 0 || Height() == 0)
        return;
    // A frame read from a file was checked against the load's limit when its
    // descriptor was read (TGIFFrame::LoadDescriptor); here, as for a frame
    // made from a picture, only what the program can address counts.
    CheckImageSize(Width(), Height(), kMaxImagePixels);
    FPixels.assign(static_cast<size_t>(Width()) * static_cast<size_t>(Height()), 0);
}

void TGIFFrame::SetInterlaced(bool value)
{
    FDescriptor.PackedFields =
        static_cast<uint8_t>(value ? (FDescriptor.PackedFields | 0x40) : (FDescriptor.PackedFields & ~0x40));
}

uint8_t TGIFFrame::PixelAt(int x, int y) const
{
    if (FPixels.empty())
        throw EGIFError("Image is empty");
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        throw EGIFError("Invalid pixel coordinates");
    // Pixels are stored one byte each, row after row, Width() bytes per row.
    return FPixels[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)];
}

uint8_t* TGIFFrame::FrameRow(int y)
{
    if (FPixels.empty())
        throw EGIFError("Image is empty");
    if (y < 0 || y >= Height())
        throw EGIFError("Invalid pixel coordinates");
    return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
}

const TGIFColorMap& TGIFFrame::ActiveColorMap() const
{
    // Local colours win when present, then a non-empty global table; otherwise the empty local map
    // is returned.
    if (FLocalColors.Count() > 0)
        return FLocalColors;
    if (Image() != nullptr && Image()->Header().ColorMap().Count() > 0)
        return Image()->Header().ColorMap();
    return FLocalColors;
}

int TGIFFrame::Version() const
{
    // Any extension needs GIF89a, reported as 2; a frame without extensions is 1.
    return FExtensions.Count() > 0 ? 2 : 1;
}

void TGIFFrame::Clear()
{
    // Extensions go first, since a control extension's destructor calls back into the frame; the
    // fields are then reset whatever those calls did.
    FExtensions.Clear();
    FLocalColors.Clear();
    FPixels.clear();
    FDescriptor = TGIFImageDescriptor{};
    FHasTransparency = false;
    FControlExtension = nullptr;
    DropBitmap();
}

void TGIFFrame::DropBitmap()
{
    FBitmap.reset();
    FMask.reset();
    FRendered = false;
}

void TGIFFrame::Assign(const TGIFFrame& source)
{
    // Self-assignment must stop here, as Clear would otherwise wipe the source.
    if (&source == this)
        return;
    Clear();
    if (source.Empty())
        return;
    // SetBounds allocates the pixel buffer, which is then overwritten, and may grow this image's
    // logical screen.
    SetBounds(source.Left(), source.Top(), source.Width(), source.Height());
    FDescriptor.PackedFields = source.FDescriptor.PackedFields;
    FPixels = source.FPixels;
    FLocalColors.Assign(source.FLocalColors);
    // Extensions are copied through their file form.
    TMemoryStream copy;
    source.FExtensions.SaveToStream(copy);
    TGIFReader reader(copy.Memory(), static_cast<size_t>(copy.Size()));
    LoadExtensions(reader);
    // Copied last so it matches the source, whatever loading the extensions set.
    FHasTransparency = source.FHasTransparency;
}

namespace {

bool IsIndexed(const TBitmap& source)
{
    const TPixelFormat format = source.PixelFormat();
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

} // namespace

template <class TSource>
void TGIFFrame::AssignPicture(const TSource& source)
{
    Clear();
    if (source.Empty())
        return;
    // GIF sizes are 16-bit; refuse before any work is done.
    if (source.Width() > 65535 || source.Height() > 65535)
        throw EGIFError(Format("Image is too large for GIF (%d x %d)", source.Width(), source.Height()));
    SetWidth(source.Width());
    SetHeight(source.Height());
    TGIFImage& image = *Image();
    image.ReportProgress(TProgressStage::psStarting, 0, "Converting...");
    try {
        // The image's reduction, dither and palette-size settings decide the palette; an empty
        // result imports nothing.
        auto reduce = [&] {
            const auto reduced = ReduceToPalette(source, image.ReductionMethod(), image.DitherMethod(),
                                                 image.PaletteBits());
            if (!reduced->Empty())
                ImportBitmap(*reduced);
        };
        // A TBitmap32 is always reduced; an indexed TBitmap keeps its own palette and indices.
        if constexpr (std::is_same_v<TSource, TBitmap>) {
            if (IsIndexed(source))
                ImportBitmap(source);
            else
                reduce();
        } else {
            reduce();
        }
    } catch (...) {
        // Progress ends with 0 on failure and 100 on success; the exception is rethrown.
        image.ReportProgress(TProgressStage::psEnding, 0, "Converting...");
        throw;
    }
    image.ReportProgress(TProgressStage::psEnding, 100, "Converting...");
}

void TGIFFrame::Assign(const TBitmap& source)
{
    AssignPicture(source);
}

void TGIFFrame::Assign(const TBitmap32& source)
{
    AssignPicture(source);
}

void TGIFFrame::Assign(const TGraphic& source)
{
    // A TBitmap goes straight to the bitmap path; other graphics are converted first.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        Assign(*bitmap);
        return;
    }
    TBitmap bitmap;
    try {
        bitmap.Assign(source);
    } catch (const EConvertError&) {
        // A graphic that cannot be assigned to a bitmap is drawn onto a 24-bit one of the same
        // size instead.
        bitmap = TBitmap(source.Width(), source.Height(), pf24bit);
        bitmap.Canvas().Draw(0, 0, source);
    }
    Assign(bitmap);
}

void TGIFFrame::ImportBitmap(const TBitmap& bitmap)
{
    const int width = Width();
    switch (bitmap.PixelFormat()) {
    case pf8bit:
        FLocalColors.LoadFromPalette(bitmap.Palette());
        for (int y = 0; y < Height(); ++y)
            std::copy_n(bitmap.ScanLine(y), width, FrameRow(y));
        return;
    // Two pixels per byte, high nibble first: pixel 3 is the low nibble of byte 1.
    case pf4bit:
        FLocalColors.LoadFromPalette(bitmap.Palette());
        for (int y = 0; y < Height(); ++y) {
            const uint8_t* src = bitmap.ScanLine(y);
            uint8_t* dst = FrameRow(y);
            for (int x = 0; x < width; ++x)
                dst[x] = static_cast<uint8_t>((x & 1) != 0 ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
        }
        return;
    // Eight pixels per byte, most significant bit first: pixel 10 is bit 5 of byte 1.
    case pf1bit:
        FLocalColors.LoadFromPalette(bitmap.Palette());
        for (int y = 0; y < Height(); ++y) {
            const uint8_t* src = bitmap.ScanLine(y);
            uint8_t* dst = FrameRow(y);
            for (int x = 0; x < width; ++x)
                dst[x] = static_cast<uint8_t>((src[x >> 3] >> (7 - (x & 7))) & 1);
        }
        return;
    default:
        ImportTrueColor(bitmap);
    }
}

void TGIFFrame::ImportTrueColor(const TBitmap& bitmap)
{
    // Neighbouring pixels mostly repeat a recent colour: a ring of the last
    // eight spares most searches of the table.
    struct TRingEntry {
        // Key -1 marks an unused slot; real keys are 24-bit and never negative.
        int32_t Key = -1;
        int Index = 0;
    };
    std::array<TRingEntry, 8> ring{};
    int last = 0;
    TDIBReader reader(bitmap);
    for (int y = 0; y < Height(); ++y) {
        const uint8_t* src = reader.RowAt(y);
        uint8_t* dst = FrameRow(y);
        for (int x = 0; x < Width(); ++x, src += 3) {
            // Bytes are read as blue, green, red: the key packs them with the first byte lowest,
            // and the colour takes the third byte as red.
            const int32_t key = src[0] | (src[1] << 8) | (src[2] << 16);
            int found = -1;
            // The search walks backwards from the last slot hit or filled and stops at the first
            // unused slot.
            for (int i = 0, slot = last; i < 8 && ring[static_cast<size_t>(slot)].Key >= 0; ++i, slot = (slot + 7) & 7)
                if (ring[static_cast<size_t>(slot)].Key == key) {
                    found = ring[static_cast<size_t>(slot)].Index;
                    last = slot;
                    break;
                }
            if (found < 0) {
                // A miss falls back to the table, which throws "Color table overflow" on a 257th
                // distinct colour; the result goes into the slot after last.
                found = FLocalColors.FindOrAppendColor({src[2], src[1], src[0]});
                last = (last + 1) & 7;
                ring[static_cast<size_t>(last)] = {key, found};
            }
            dst[x] = static_cast<uint8_t>(found);
        }
    }
}

const TBitmap* TGIFFrame::Bitmap() const
{
    if (Empty())
        return nullptr;
    // Rendering happens on first use and is cached until DropBitmap resets FRendered.
    if (!FRendered)
        Render();
    return FBitmap.get();
}

const TBitmap* TGIFFrame::Mask() const
{
    // Called to make sure a render has happened; the mask may still be null.
    Bitmap();
    return FMask.get();
}

void TGIFFrame::Render() const
{
    TPalette palette = ActiveColorMap().AsPalette(kPaletteNoCollapse);
    // Padding to 256 entries gives every byte value a palette entry.
    palette.resize(256);
    auto bitmap = std::make_unique<TBitmap>(Width(), Height(), pf8bit);
    bitmap->SetPalette(palette);
    for (int y = 0; y < Height(); ++y)
        std::copy_n(FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width()), Width(),
                    bitmap->ScanLine(y));
    FMask.reset();
    // A mask is built only when the frame has transparency and its registered control extension
    // has the flag set; bits for pixels equal to the transparent index are set, most significant
    // bit first.
    if (FHasTransparency && FControlExtension != nullptr && FControlExtension->TransparentFlag()) {
        const uint8_t key = FControlExtension->TransparentIndex();
        auto mask = std::make_unique<TBitmap>(Width(), Height(), pf1bit);
        bool any = false;
        for (int y = 0; y < Height(); ++y) {
            const uint8_t* row = FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
            uint8_t* bits = mask->ScanLine(y);
            for (int x = 0; x < Width(); ++x)
                if (row[x] == key) {
                    bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
                    any = true;
                }
        }
        // A mask in which no pixel matched is dropped, so Mask() returns null.
        if (any)
            FMask = std::move(mask);
    }
    FBitmap = std::move(bitmap);
    FRendered = true;
}

// ---- the image ----

TGIFImage::TGIFImage() : FHeader(this) {}

TGIFImage::~TGIFImage()
{
    // Frames go in the destructor body, before any member is destroyed, since they refer back to
    // this image.
    FFrames.clear();
}

void TGIFImage::SetWidth(int value)
{
    // The width may not shrink below any frame's right edge; values above 65535 are clamped.
    for (const auto& frame : FFrames)
        if (value < frame->Left() + frame->Width())
            throw EGIFError("Image width too small for contained frames");
    FHeader.LogicalScreenWidth = static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

void TGIFImage::SetHeight(int value)
{
    for (const auto& frame : FFrames)
        if (value < frame->Top() + frame->Height())
            throw EGIFError("Image height too small for contained frames");
    FHeader.LogicalScreenHeight = static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

TGIFFrame& TGIFImage::AddFrame(std::unique_ptr<TGIFFrame> frame)
{
    // The image takes ownership; the returned reference stays valid while the frame stays in the
    // list.
    FFrames.push_back(std::move(frame));
    return *FFrames.back();
}

TGIFFrame& TGIFImage::AddFrame(const TGraphic& graphic)
{
    auto frame = std::make_unique<TGIFFrame>(this);
    frame->Assign(graphic);
    return AddFrame(std::move(frame));
}

void TGIFImage::ClearImage()
{
    FFrames.clear();
    FHeader.Clear();
}

int TGIFImage::BitsPerPixel() const
{
    int bits = FHeader.ColorMap().BitsPerPixel();
    for (const auto& frame : FFrames)
        bits = std::max(bits, frame->LocalColors().BitsPerPixel());
    return bits;
}

void TGIFImage::Warning(const std::string& message)
{
    if (OnWarning)
        OnWarning(*this, 1, message);
}

void TGIFImage::ReportProgress(TProgressStage stage, int percent, const std::string& message)
{
    Progress(stage, percent, false, TRect{}, message);
}

void TGIFImage::CopyFrom(const TGIFImage& source)
{
    ClearImage();
    // The logical screen is copied before the frames, so their SetBounds calls only grow it or
    // warn when a source frame lies outside it.
    FHeader.LogicalScreenWidth = source.FHeader.LogicalScreenWidth;
    FHeader.LogicalScreenHeight = source.FHeader.LogicalScreenHeight;
    FHeader.DeclaredScreenWidth = source.FHeader.DeclaredScreenWidth;
    FHeader.DeclaredScreenHeight = source.FHeader.DeclaredScreenHeight;
    FHeader.PackedFields = source.FHeader.PackedFields;
    FHeader.BackgroundColorIndex = source.FHeader.BackgroundColorIndex;
    FHeader.AspectRatio = source.FHeader.AspectRatio;
    FHeader.ColorMap().Assign(source.FHeader.ColorMap());
    FReductionMethod = source.FReductionMethod;
    FDitherMethod = source.FDitherMethod;
    FDrawOptions = source.FDrawOptions;
    for (const auto& frame : source.FFrames) {
        auto copy = std::make_unique<TGIFFrame>(this);
        // Each copy belongs to this image, and its extensions are rebuilt through the saved file
        // form.
        copy->Assign(*frame);
        FFrames.push_back(std::move(copy));
    }
}

void TGIFImage::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    // Another GIF is copied frame by frame; anything else becomes one frame.
    if (const auto* gif = dynamic_cast<const TGIFImage*>(&source)) {
        CopyFrom(*gif);
        return;
    }
    ClearImage();
    auto frame = std::make_unique<TGIFFrame>(this);
    try {
        frame->Assign(source);
    } catch (const EConvertError&) {
        // A source that cannot be converted is left to TGraphic::Assign with this image emptied;
        // the frame is destroyed first, while this image still exists.
        frame.reset();
        ClearImage();
        TGraphic::Assign(source);
        return;
    } catch (...) {
        // Any other failure leaves the image empty and rethrows.
        frame.reset();
        ClearImage();
        throw;
    }
    FFrames.push_back(std::move(frame));
}

void TGIFImage::Assign(const TBitmap32& source)
{
    // A failing conversion here propagates with the image already cleared.
    ClearImage();
    auto frame = std::make_unique<TGIFFrame>(this);
    frame->Assign(source);
    FFrames.push_back(std::move(frame));
}

bool TGIFImage::AssignTo(TGraphic& dest) const
{
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (bitmap == nullptr)
        return false;
    const TBitmap* first = FFrames.empty() ? nullptr : FFrames.front()->Bitmap();
    const TGIFFrame* frame = FFrames.empty() ? nullptr : FFrames.front().get();
    // Only a first frame covering the whole logical screen is copied as its 8-bit render;
    // otherwise the image is drawn onto a 24-bit bitmap.
    if (first != nullptr && frame->Left() == 0 && frame->Top() == 0 && frame->Width() == Width() &&
        frame->Height() == Height()) {
        *bitmap = *first;
        return true;
    }
    *bitmap = TBitmap(Width(), Height(), pf24bit);
    if (!bitmap->Empty())
        Draw(bitmap->Canvas(), Rect(0, 0, Width(), Height()));
    return true;
}

namespace {

// a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c)
{
    // Rounds half away from zero, for the positive c the callers pass. Example: 5 * 3 / 2 = 7.5
    // gives 8, and -7.5 gives -8.
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// One coordinate of a frame moved from the logical screen into the target;
// a screen without extent has nothing to scale by, so the frame keeps its size.
int ScaleToTarget(int value, int targetSize, int screenSize)
{
    // Example: a frame left of 50 on a 200-wide screen drawn into 100 pixels lands at 25.
    return screenSize > 0 ? MulDiv(value, targetSize, screenSize) : value;
}

// Restores the re-entrancy flag however drawing ends.
class TDrawGuard {
public:
    explicit TDrawGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TDrawGuard() { FFlag = false; }
    TDrawGuard(const TDrawGuard&) = delete;
    TDrawGuard& operator=(const TDrawGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) const
{
    // A draw started while one is running returns at once, as does an image without frames.
    if (FDrawing || FFrames.empty())
        return;
    TDrawGuard guard(FDrawing);
    const TGIFFrame& frame = *FFrames.front();
    const TBitmap* bitmap = frame.Bitmap();
    if (bitmap == nullptr)
        return;
    // Even with DrawTransparent and transparency set, Mask() can be null, and then the frame is
    // drawn opaque.
    const TBitmap* mask = (FDrawOptions & DrawTransparent) != 0 && frame.HasTransparency() ? frame.Mask() : nullptr;
    auto paint = [&](const TRect& target) {
        if (mask != nullptr)
            canvas.DrawMasked(target, *bitmap, *mask);
        else
            canvas.StretchBlt(target, *bitmap, Rect(0, 0, bitmap->Width(), bitmap->Height()), SRCCOPY);
    };
    // Tiling ignores the frame's offset on the logical screen and starts at rect's top-left
    // corner.
    if ((FDrawOptions & DrawTiled) != 0) {
        // Tiles at the frame's own size; the canvas clips the last ones.
        for (int y = rect.Top; y < rect.Bottom; y += frame.Height())
            for (int x = rect.Left; x < rect.Right; x += frame.Width())
                paint(Bounds(x, y, frame.Width(), frame.Height()));
        return;
    }
    const int tw = rect.Width(), th = rect.Height();
    // The frame's rectangle is scaled from logical screen to rect. Example: a 200 x 100 screen, a
    // frame at (50, 0) sized 100 x 100 and rect (0, 0, 400, 200) give (100, 0, 300, 200).
    paint(Rect(rect.Left + ScaleToTarget(frame.Left(), tw, Width()),
               rect.Top + ScaleToTarget(frame.Top(), th, Height()),
               rect.Left + ScaleToTarget(frame.Left() + frame.Width(), tw, Width()),
               rect.Top + ScaleToTarget(frame.Top() + frame.Height(), th, Height())));
}
