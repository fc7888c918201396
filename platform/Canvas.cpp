/*
 * Draws onto either a TBitmap32 or a TBitmap through TCanvas: single pixels, brush fills, blits
 * with raster ops, masked and colour-keyed copies, and alpha blending. Most writes go through
 * TTargetRows, which hands out a TBitmap32's own scanline, or a TColor32 copy of a TBitmap row
 * that Commit stores back, re-indexing changed pixels for palette formats. Sources are read
 * through TSourceRows, which keeps the last converted TBitmap row. ForEachMappedRow clips the
 * destination to the target and maps each visible pixel to a source pixel by nearest neighbour, so
 * plain and stretched blits share one path. A source that is the target itself is first copied, so
 * rows already written are not read back as source.
 */
#include "Canvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Graphic.h"
#include "StretchMap.h"

namespace {

// TColor32 holds alpha in the top byte and the colour in the low three bytes; these masks split
// the two.
constexpr TColor32 kAlphaMask = 0xFF000000u;
constexpr TColor32 kRgbMask = 0x00FFFFFFu;

// Rectangles in 64 bits, so that sums and widths of extreme int coordinates
// cannot overflow.
struct TRect64 {
    int64_t Left = 0;
    int64_t Top = 0;
    int64_t Right = 0;
    int64_t Bottom = 0;
    int64_t Width() const { return Right - Left; }
    int64_t Height() const { return Bottom - Top; }
};

TRect64 Widen(const TRect& r)
{
    return TRect64{r.Left, r.Top, r.Right, r.Bottom};
}

// Right and Bottom are summed in 64 bits: x = INT_MAX with width 10 gives Right = INT_MAX + 10,
// not a wrapped negative value.
TRect64 Bounds64(int x, int y, int width, int height)
{
    return TRect64{x, y, int64_t{x} + width, int64_t{y} + height};
}

// Bits per palette index of an indexed format, or 0 for a direct format, whose rows Commit then
// stores whole through WriteRow32.
int PaletteIndexBits(const TBitmap& bitmap)
{
    switch (bitmap.PixelFormat()) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    default:
        return 0;
    }
}

// The rows of the canvas's target as TColor32 values. A TBitmap32 is changed
// in place; a TBitmap row is read into a buffer and stored again by Commit.
class TTargetRows {
public:
    // Width and Height read the bitmap whenever target32 is null, so one of the two must be set;
    // the row buffer and index width are only needed for a TBitmap.
    TTargetRows(TBitmap32* target32, TBitmap* bitmap) : FTarget32(target32), FBitmap(bitmap)
    {
        if (FBitmap) {
            FRow.resize(static_cast<size_t>(FBitmap->Width()));
            FIndexBits = PaletteIndexBits(*FBitmap);
        }
    }

    int Width() const { return FTarget32 ? FTarget32->Width() : FBitmap->Width(); }
    int Height() const { return FTarget32 ? FTarget32->Height() : FBitmap->Height(); }

    // The whole row y.
    TColor32* Row(int y)
    {
        if (FTarget32)
            return FTarget32->ScanLine(y);
        // Each call reads into the one shared buffer, so a pointer from an earlier Row call now
        // sees this row.
        FBitmap->ReadRow32(y, FRow.data());
        return FRow.data();
    }

    // Stores row y after the pixels [first, last) of Row(y) were changed.
    void Commit(int y, int first, int last)
    {
        if (FTarget32)
            return;
        // Indexed formats store only the changed span, as indices; direct formats write the whole
        // buffer, whose untouched pixels hold what was read.
        if (FIndexBits != 0)
            StoreIndices(y, first, last);
        else
            FBitmap->WriteRow32(y, FRow.data());
    }

private:
    // Only pixels whose colour changed are stored, so the others keep their
    // index even when the palette holds a colour twice, and only the changed
    // ones pay the palette search.
    void StoreIndices(int y, int first, int last)
    {
        uint8_t* line = FBitmap->ScanLine(y);
        const TPalette& palette = FBitmap->Palette();
        const int maxIndex = (1 << FIndexBits) - 1;
        // Pixels are packed from the most significant bits: for 4 bits, perByte is 2 and maxIndex
        // 15; x = 2 is the high nibble of byte 1 (shift 4), x = 3 its low nibble (shift 0).
        const int perByte = 8 / FIndexBits;
        for (int x = first; x < last; ++x) {
            const TColor32 color = FRow[static_cast<size_t>(x)] & kRgbMask;
            uint8_t& byte = line[x / perByte];
            const int shift = 8 - FIndexBits * (x % perByte + 1);
            const int old = (byte >> shift) & maxIndex;
            // An old index past the palette's end never matches and is always rewritten; both
            // sides are masked to RGB, so alpha does not count.
            if (old < static_cast<int>(palette.size()) && EntryColor(palette[static_cast<size_t>(old)]) == color)
                continue;
            // A lookup result outside 0..maxIndex, such as a negative one, is clamped so the
            // shifted index cannot spill into neighbouring pixels.
            const int index = std::clamp(IndexOf(color), 0, maxIndex);
            byte = static_cast<uint8_t>((byte & ~(maxIndex << shift)) | (index << shift));
        }
    }

    static TColor32 EntryColor(const TPaletteEntry& entry)
    {
        return Color32(entry.Red, entry.Green, entry.Blue) & kRgbMask;
    }

    // Caches the last lookup, so a run of one colour, as a fill gives, searches the palette once;
    // FLastIndex below 0 marks the cache empty. The search is made with full alpha.
    int IndexOf(TColor32 color)
    {
        if (FLastIndex < 0 || color != FLastColor) {
            FLastColor = color;
            FLastIndex = FBitmap->NearestPaletteIndex(color | kAlphaMask);
        }
        return FLastIndex;
    }

    TBitmap32* FTarget32;
    TBitmap* FBitmap;
    std::vector<TColor32> FRow;
    int FIndexBits = 0;
    TColor32 FLastColor = 0;
    int FLastIndex = -1;
};

// The rows of a blit's source as TColor32 values; a TBitmap row is converted
// once and kept while the next output rows still use it.
class TSourceRows {
public:
    explicit TSourceRows(const TBitmap32& source) : FSource32(&source) {}
    explicit TSourceRows(const TBitmap& source) : FBitmap(&source) { FRow.resize(static_cast<size_t>(source.Width())); }

    int Width() const { return FSource32 ? FSource32->Width() : FBitmap->Width(); }
    int Height() const { return FSource32 ? FSource32->Height() : FBitmap->Height(); }

    const TColor32* Row(int y)
    {
        if (FSource32)
            return FSource32->ScanLine(y);
        // FCachedY starts at -1, so the first call always converts; a repeat of one source row, as
        // vertical stretching gives, reuses the buffer.
        if (y != FCachedY) {
            FBitmap->ReadRow32(y, FRow.data());
            FCachedY = y;
        }
        return FRow.data();
    }

private:
    const TBitmap32* FSource32 = nullptr;
    const TBitmap* FBitmap = nullptr;
    std::vector<TColor32> FRow;
    int FCachedY = -1;
};

// Calls op(dst, srcCols, count, srcY) for each target row that dest covers,
// with dst the first visible pixel of the row and srcCols the source column
// of each of the count pixels. Only pixels inside the target whose source
// pixel (nearest neighbour from srcRect) is inside the source are visited.
template <typename RowOp>
void ForEachMappedRow(TTargetRows& target, const TRect64& dest, int srcWidth, int srcHeight, const TRect64& srcRect,
                      RowOp op)
{
    const TNearestMap cols =
        NearestMap(dest.Left, dest.Width(), target.Width(), srcRect.Left, srcRect.Width(), srcWidth);
    // An empty column map ends the call before any row is read or committed.
    if (cols.Empty())
        return;
    const TNearestMap rows =
        NearestMap(dest.Top, dest.Height(), target.Height(), srcRect.Top, srcRect.Height(), srcHeight);
    for (int y = rows.First; y < rows.Last; ++y) {
        TColor32* row = target.Row(y);
        op(row + cols.First, cols.Source.data(), cols.Source.size(), rows.Source[static_cast<size_t>(y - rows.First)]);
        // Commit follows op so that a TBitmap target receives the changed span [cols.First,
        // cols.Last).
        target.Commit(y, cols.First, cols.Last);
    }
}

struct TCopyOp {
    TColor32 operator()(TColor32, TColor32 s) const { return s; }
};
struct TAndOp {
    // The alpha mask is ORed into the source, so the target's alpha passes the AND unchanged and
    // only colour is combined.
    TColor32 operator()(TColor32 d, TColor32 s) const { return d & (s | kAlphaMask); }
};
struct TInvertOp {
    // Only the colour bits are XORed; the target's alpha stays.
    TColor32 operator()(TColor32 d, TColor32 s) const { return d ^ (s & kRgbMask); }
};
struct TPaintOp {
    TColor32 operator()(TColor32 d, TColor32 s) const { return d | (s & kRgbMask); }
};

template <typename Combine>
void Blit(TTargetRows& target, const TRect64& dest, TSourceRows& source, const TRect64& srcRect, Combine combine)
{
    ForEachMappedRow(target, dest, source.Width(), source.Height(), srcRect,
                     [&](TColor32* dst, const int* cols, size_t count, int sy) {
                         const TColor32* src = source.Row(sy);
                         for (size_t k = 0; k < count; ++k)
                             dst[k] = combine(dst[k], src[cols[k]]);
                     });
}

// A raster op other than these four leaves the target untouched.
void BlitWithOp(TTargetRows& target, const TRect64& dest, TSourceRows& source, const TRect64& srcRect, TRasterOp op)
{
    switch (op) {
    case SRCCOPY:
        Blit(target, dest, source, srcRect, TCopyOp{});
        break;
    case SRCAND:
        Blit(target, dest, source, srcRect, TAndOp{});
        break;
    case SRCINVERT:
        Blit(target, dest, source, srcRect, TInvertOp{});
        break;
    case SRCPAINT:
        Blit(target, dest, source, srcRect, TPaintOp{});
        break;
    }
}

// Rounded blend of one 8-bit channel: sc = 200, dc = 100, a = 128 gives (25600 + 12700 + 127) /
// 255 = 150.
uint32_t BlendChannel(TColor32 s, TColor32 d, uint32_t a, int shift)
{
    const uint32_t sc = (s >> shift) & 0xFF;
    const uint32_t dc = (d >> shift) & 0xFF;
    return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
}

struct TBlendOp {
    TColor32 operator()(TColor32 d, TColor32 s) const
    {
        const uint32_t a = s >> 24;
        // Opaque and fully transparent source pixels skip the arithmetic: the first replaces the
        // target, the second leaves it.
        if (a == 255)
            return s;
        if (a == 0)
            return d;
        // Result alpha is a plus the rounded share of the target's alpha: a = 128 over an opaque
        // target gives 128 + (255 * 127 + 127) / 255 = 255; over a transparent one it stays 128.
        const uint32_t alpha = a + ((d >> 24) * (255 - a) + 127) / 255;
        return (alpha << 24) | BlendChannel(s, d, a, 16) | BlendChannel(s, d, a, 8) | BlendChannel(s, d, a, 0);
    }
};

// A blit from the target onto itself reads a snapshot, so that rows already
// written are not read again as source.
template <typename Bitmap>
const Bitmap& Unaliased(const Bitmap& source, const void* target, std::optional<Bitmap>& snapshot)
{
    // Sameness is by address only; a distinct bitmap is read directly even if its pixels equal the
    // target's.
    if (static_cast<const void*>(&source) != target)
        return source;
    snapshot.emplace(source);
    return *snapshot;
}

// Every blit of a whole bitmap: snapshot a source that is the target itself,
// then combine row by row.
template <typename Bitmap>
void BlitFrom(TBitmap32* target32, TBitmap* targetBitmap, const TRect64& dest, const Bitmap& source,
              const TRect64& sourceRect, TRasterOp op)
{
    // self is the target of the source's type; the other target pointer is null or of another
    // type, so a source of the other type is never snapshotted.
    const void* self = std::is_same_v<Bitmap, TBitmap32> ? static_cast<const void*>(target32)
                                                          : static_cast<const void*>(targetBitmap);
    std::optional<Bitmap> snapshot;
    // snapshot lives in this frame, so the reference TSourceRows holds stays valid for the whole
    // blit.
    TSourceRows rows(Unaliased(source, self, snapshot));
    TTargetRows target(target32, targetBitmap);
    BlitWithOp(target, dest, rows, sourceRect, op);
}

// Saturates instead of wrapping when an edge sum passes the int range.
int ClampToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TCanvas::TCanvas(TBitmap32& target) : FTarget32(&target) {}

TCanvas::TCanvas(TBitmap& target) : FTargetBitmap(&target) {}

int TCanvas::Width() const
{
    return FTarget32 ? FTarget32->Width() : FTargetBitmap->Width();
}

int TCanvas::Height() const
{
    return FTarget32 ? FTarget32->Height() : FTargetBitmap->Height();
}

TColor TCanvas::Pixel(int x, int y) const
{
    // Coordinates outside the target give clNone instead of a read.
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clNone;
    if (FTarget32)
        return ColorFromColor32(FTarget32->Pixel(x, y));
    return FTargetBitmap->GetPixel(x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    // For a TBitmap target this reads the whole row and stores it again, or rewrites just the one
    // index of a palette format.
    TTargetRows target(FTarget32, FTargetBitmap);
    target.Row(y)[x] = Color32FromColor(color);
    target.Commit(y, x, x + 1);
}

void TCanvas::FillRect(const TRect& rect)
{
    const TColor32 color = Color32FromColor(FBrush.Color);
    // A TBitmap32 fills itself; a TBitmap is clipped to its bounds here, and an empty or inverted
    // rectangle draws nothing.
    if (FTarget32) {
        FTarget32->FillRect(rect, color);
        return;
    }
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, Width());
    const int bottom = std::min(rect.Bottom, Height());
    if (left >= right || top >= bottom)
        return;
    TTargetRows target(FTarget32, FTargetBitmap);
    for (int y = top; y < bottom; ++y) {
        TColor32* row = target.Row(y);
        std::fill(row + left, row + right, color);
        target.Commit(y, left, right);
    }
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic)
{
    if (graphic.Empty())
        return;
    // The edges are summed in 64 bits and clamped, so a graphic placed near INT_MAX is cut rather
    // than given a wrapped rectangle.
    graphic.Draw(*this,
                 TRect{x, y, ClampToInt(int64_t{x} + graphic.Width()), ClampToInt(int64_t{y} + graphic.Height())});
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic)
{
    graphic.Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect)
{
    // The canvas's FCopyMode is the raster op.
    StretchBlt(dest, source, sourceRect, FCopyMode);
}

void TCanvas::BitBlt(int x, int y, int width, int height, const TBitmap& source, int sx, int sy, TRasterOp op)
{
    // The source rectangle has the destination's size, so the nearest-neighbour map is one to one.
    BlitFrom(FTarget32, FTargetBitmap, Bounds64(x, y, width, height), source, Bounds64(sx, sy, width, height), op);
}

void TCanvas::StretchBlt(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TRasterOp op)
{
    BlitFrom(FTarget32, FTargetBitmap, Widen(dest), source, Widen(sourceRect), op);
}

void TCanvas::BitBlt(int x, int y, int width, int height, const TBitmap32& source, int sx, int sy, TRasterOp op)
{
    BlitFrom(FTarget32, FTargetBitmap, Bounds64(x, y, width, height), source, Bounds64(sx, sy, width, height), op);
}

void TCanvas::StretchBlt(const TRect& dest, const TBitmap32& source, const TRect& sourceRect, TRasterOp op)
{
    BlitFrom(FTarget32, FTargetBitmap, Widen(dest), source, Widen(sourceRect), op);
}

void TCanvas::DrawMasked(const TRect& dest, const TBitmap& source, const TBitmap& mask)
{
    // Source and mask are TBitmaps, so each is checked against the TBitmap target only.
    std::optional<TBitmap> sourceSnapshot, maskSnapshot;
    TSourceRows sourceRows(Unaliased(source, FTargetBitmap, sourceSnapshot));
    TSourceRows maskRows(Unaliased(mask, FTargetBitmap, maskSnapshot));
    const int maskWidth = maskRows.Width();
    const int maskHeight = maskRows.Height();
    TTargetRows target(FTarget32, FTargetBitmap);
    // The whole source is stretched into dest; the mask is read at the same source coordinates, so
    // it lines up with the source's top-left corner.
    const TRect64 whole{0, 0, sourceRows.Width(), sourceRows.Height()};
    ForEachMappedRow(target, Widen(dest), sourceRows.Width(), sourceRows.Height(), whole,
                     [&](TColor32* dst, const int* cols, size_t count, int sy) {
                         // Source rows below the mask's height leave the target as it is.
                         if (sy >= maskHeight)
                             return;
                         const TColor32* src = sourceRows.Row(sy);
                         const TColor32* maskRow = maskRows.Row(sy);
                         for (size_t k = 0; k < count; ++k) {
                             const int sx = cols[k];
                             // Only mask pixels that are black in RGB let the source through;
                             // columns past the mask's width are left alone.
                             if (sx < maskWidth && (maskRow[sx] & kRgbMask) == 0)
                                 dst[k] = src[sx];
                         }
                     });
}

void TCanvas::BrushCopy(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TColor transparentColor)
{
    // The key ignores alpha; source pixels of the key's colour become the brush colour, others are
    // copied, and the target pixel is never read.
    const TColor32 key = Color32FromColor(transparentColor) & kRgbMask;
    const TColor32 brush = Color32FromColor(FBrush.Color);
    std::optional<TBitmap> snapshot;
    TSourceRows rows(Unaliased(source, FTargetBitmap, snapshot));
    TTargetRows target(FTarget32, FTargetBitmap);
    Blit(target, Widen(dest), rows, Widen(sourceRect),
         [key, brush](TColor32, TColor32 s) { return (s & kRgbMask) == key ? brush : s; });
}

void TCanvas::AlphaBlend(int x, int y, const TBitmap32& source)
{
    std::optional<TBitmap32> snapshot;
    TSourceRows rows(Unaliased(source, FTarget32, snapshot));
    TTargetRows target(FTarget32, FTargetBitmap);
    // The source is drawn at its own size at (x, y), each pixel composited by TBlendOp from the
    // source's alpha.
    Blit(target, Bounds64(x, y, source.Width(), source.Height()), rows, Bounds64(0, 0, source.Width(), source.Height()),
         TBlendOp{});
}
