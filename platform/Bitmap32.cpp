/*
 * Implements TBitmap32: a top-down buffer of 32-bit pixels whose memory block is kept across
 * resizes when the new image fits. It converts to and from TBitmap and draws other graphics into
 * itself. StretchTo sends each stretch either to StretchNearest, which copies source pixels picked
 * by a TNearestMap, or to StretchLinear, which blends two cached, horizontally interpolated source
 * rows per output row. The canvas is created on first use and stays bound to this object.
 */
#include "Bitmap32.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Graphic.h"
#include "ImageLimits.h"
#include "StretchMap.h"

namespace {

constexpr TColor32 kOpaqueWhite = 0xFFFFFFFFu;

// Computed in 64 bits so that a rectangle spanning most of the int range, such as Left = -2 and
// Right = INT_MAX, cannot overflow.
int64_t SpanWidth(const TRect& r)
{
    return int64_t{r.Right} - r.Left;
}

int64_t SpanHeight(const TRect& r)
{
    return int64_t{r.Bottom} - r.Top;
}

void StretchNearest(const TBitmap32& src, TBitmap32& dst, const TRect& r)
{
    TNearestMap cols = NearestMap(r.Left, SpanWidth(r), dst.Width(), 0, src.Width(), src.Width());
    TNearestMap rows = NearestMap(r.Top, SpanHeight(r), dst.Height(), 0, src.Height(), src.Height());
    // An empty map means no destination pixel in that direction lies inside dest, so nothing is
    // written.
    if (cols.Empty() || rows.Empty())
        return;
    const size_t count = cols.Source.size();
    // Equal widths map each column onto itself: whole row pieces can be copied.
    const bool sameWidth = SpanWidth(r) == src.Width();
    for (int y = rows.First; y < rows.Last; ++y) {
        const TColor32* in = src.ScanLine(rows.Source[static_cast<size_t>(y - rows.First)]);
        TColor32* out = dst.ScanLine(y) + cols.First;
        if (sameWidth) {
            std::memcpy(out, in + cols.Source[0], count * sizeof(TColor32));
            continue;
        }
        for (size_t k = 0; k < count; ++k)
            out[k] = in[cols.Source[k]];
    }
}

// Source rows interpolated across, four channels per pixel scaled by 256; the
// two most recent rows are kept, since neighbouring output rows share them.
class TLinearRowCache {
public:
    // Each cached row holds four channel sums per tap, in the order the taps give the output
    // columns.
    TLinearRowCache(const TBitmap32& src, const std::vector<TLinearTap>& taps) : FSource(src), FTaps(taps)
    {
        for (std::vector<uint32_t>& row : FRows)
            row.resize(taps.size() * 4);
    }

    // A row already in a slot is returned without work. Otherwise the slot not used last is
    // overwritten, so the upper row fetched just before is still valid when StretchLinear asks for
    // the lower one.
    const uint32_t* Row(int y)
    {
        for (int slot = 0; slot < 2; ++slot)
            if (FY[slot] == y) {
                FRecent = slot;
                return FRows[slot].data();
            }
        int slot = 1 - FRecent;
        Interpolate(FSource.ScanLine(y), FRows[slot].data());
        FY[slot] = y;
        FRecent = slot;
        return FRows[slot].data();
    }

private:
    void Interpolate(const TColor32* in, uint32_t* out) const
    {
        for (const TLinearTap& tap : FTaps) {
            const TColor32 a = in[tap.I0];
            const TColor32 b = in[tap.I1];
            const uint32_t wb = static_cast<uint32_t>(tap.Weight);
            const uint32_t wa = kLinearWeightOne - wb;
            // wa and wb add up to kLinearWeightOne. With 256: a = 100, b = 200, wb = 64 gives 100
            // * 192 + 200 * 64 = 32000, the value 125 scaled by 256.
            for (int shift = 0; shift < 32; shift += 8)
                *out++ = ((a >> shift) & 0xFF) * wa + ((b >> shift) & 0xFF) * wb;
        }
    }

    const TBitmap32& FSource;
    const std::vector<TLinearTap>& FTaps;
    std::vector<uint32_t> FRows[2];
    // -1 marks an empty slot, since no row index is negative.
    int FY[2] = {-1, -1};
    int FRecent = 0;
};

void StretchLinear(const TBitmap32& src, TBitmap32& dst, const TRect& r)
{
    TLinearMap cols = LinearMap(r.Left, SpanWidth(r), dst.Width(), src.Width());
    TLinearMap rows = LinearMap(r.Top, SpanHeight(r), dst.Height(), src.Height());
    if (cols.Empty() || rows.Empty())
        return;
    TLinearRowCache cache(src, cols.Taps);
    const size_t count = cols.Taps.size();
    // Half of the combined scale of the two weights, so the shift below rounds to the nearest
    // value. With 8 weight bits this is 32768 out of 65536.
    constexpr uint32_t kRound = 1u << (2 * kLinearWeightBits - 1);
    for (int y = rows.First; y < rows.Last; ++y) {
        const TLinearTap& tap = rows.Taps[static_cast<size_t>(y - rows.First)];
        const uint32_t* upper = cache.Row(tap.I0);
        const uint32_t* lower = cache.Row(tap.I1);
        const uint32_t wl = static_cast<uint32_t>(tap.Weight);
        const uint32_t wu = kLinearWeightOne - wl;
        TColor32* out = dst.ScanLine(y) + cols.First;
        for (size_t k = 0; k < count; ++k, upper += 4, lower += 4) {
            TColor32 c = 0;
            for (int ch = 0; ch < 4; ++ch)
                c |= ((upper[ch] * wu + lower[ch] * wl + kRound) >> (2 * kLinearWeightBits)) << (8 * ch);
            out[k] = c;
        }
    }
}

} // namespace

TBitmap32::TBitmap32() = default;

TBitmap32::TBitmap32(int width, int height)
{
    SetSize(width, height);
    Clear(0);
}

TBitmap32::~TBitmap32() = default;

TBitmap32::TBitmap32(const TBitmap32& other)
{
    Assign(other);
}

TBitmap32& TBitmap32::operator=(const TBitmap32& other)
{
    Assign(other);
    return *this;
}

TBitmap32::TBitmap32(TBitmap32&& other) noexcept
{
    *this = std::move(other);
}

TBitmap32& TBitmap32::operator=(TBitmap32&& other) noexcept
{
    if (&other == this)
        return *this;
    // The canvas is neither moved nor cleared; each object keeps its own.
    FBits = std::move(other.FBits);
    FCapacity = std::exchange(other.FCapacity, 0);
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FStretchFilter = other.FStretchFilter;
    return *this;
}

void TBitmap32::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphicOperation(Format("Invalid bitmap size (%d x %d)", width, height));
    size_t pixels = 0;
    if (width > 0 && height > 0) {
        CheckImageSize(width, height, kMaxImagePixels);
        pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    // Keep the block when the new image fits and would not strand most of it:
    // a batch run loads many images of similar size into one bitmap.
    if (pixels > FCapacity || pixels < FCapacity / 4) {
        // The old block is freed before the new one is allocated, so both are never held at once.
        // The capacity is zeroed first, so it never counts a freed block if allocation throws.
        FBits.reset();
        FCapacity = 0;
        if (pixels > 0)
            FBits = MakeImageArray<TColor32>(pixels);
        FCapacity = pixels;
    }
    FWidth = width;
    FHeight = height;
}

void TBitmap32::Clear(TColor32 color)
{
    // Only width * height pixels are filled; any spare capacity behind them is left as it is.
    if (!Empty())
        std::fill_n(FBits.get(), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), color);
}

void TBitmap32::FillRect(const TRect& rect, TColor32 color)
{
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, FWidth);
    // Right and Bottom are exclusive, so a rectangle that ends at the bitmap's edge fills up to
    // the last pixel.
    const int bottom = std::min(rect.Bottom, FHeight);
    if (left >= right || top >= bottom)
        return;
    for (int y = top; y < bottom; ++y)
        std::fill(ScanLine(y) + left, ScanLine(y) + right, color);
}

void TBitmap32::ResetAlpha(uint8_t alpha)
{
    if (Empty())
        return;
    const TColor32 a = static_cast<TColor32>(alpha) << 24;
    TColor32* p = FBits.get();
    TColor32* end = p + static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
    for (; p != end; ++p)
        *p = (*p & 0x00FFFFFFu) | a;
}

void TBitmap32::Assign(const TBitmap32& source)
{
    if (&source == this)
        return;
    // SetSize may keep this bitmap's existing block, so only width * height pixels are copied.
    SetSize(source.FWidth, source.FHeight);
    if (!Empty())
        std::memcpy(FBits.get(), source.FBits.get(),
                    static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * sizeof(TColor32));
    FStretchFilter = source.FStretchFilter;
}

void TBitmap32::Assign(const TGraphic& source)
{
    // The pixels of a load obey the limit that load had: a reader that
    // decodes straight into this bitmap checks it itself, and the sizes it
    // offers otherwise are checked here before this bitmap takes them.
    if (source.DecodeInto(*this))
        return;
    if (const TBitmap* bitmap = source.DecodedRows()) {
        // ReadRow32 gives alpha 255 for every format but pf32bit.
        if (bitmap->Width() > 0 && bitmap->Height() > 0)
            CheckImageSize(bitmap->Width(), bitmap->Height(), source.PixelLimit());
        SetSize(bitmap->Width(), bitmap->Height());
        if (!Empty())
            for (int y = 0; y < FHeight; ++y)
                bitmap->ReadRow32(y, ScanLine(y));
        return;
    }
    if (source.Width() > 0 && source.Height() > 0)
        CheckImageSize(source.Width(), source.Height(), source.PixelLimit());
    SetSize(source.Width(), source.Height());
    if (Empty())
        return;
    // The graphic is drawn over this white background, and ResetAlpha then sets 255 in every alpha
    // byte, whatever the drawing left there.
    Clear(kOpaqueWhite);
    source.Draw(Canvas(), Rect(0, 0, FWidth, FHeight));
    ResetAlpha(255);
}

void TBitmap32::AssignTo(TBitmap& dest) const
{
    // Emptying first keeps the format change from converting old pixels.
    dest.Clear();
    // pf32bit lets WriteRow32 store each pixel's alpha byte as it is.
    dest.SetPixelFormat(pf32bit);
    dest.SetSize(FWidth, FHeight);
    if (!Empty())
        for (int y = 0; y < FHeight; ++y)
            dest.WriteRow32(y, ScanLine(y));
}

void TBitmap32::StretchTo(TBitmap32& dest, const TRect& dstRect) const
{
    if (Empty() || dest.Empty())
        return;
    if (&dest == this) {
        // Reading and writing the same pixels would feed the output back in.
        const TBitmap32 source(*this);
        source.StretchTo(dest, dstRect);
        return;
    }
    // At equal sizes the nearest map sends each pixel to itself, so the row-copying path gives the
    // exact pixels with either filter.
    const bool sameSize = SpanWidth(dstRect) == FWidth && SpanHeight(dstRect) == FHeight;
    if (FStretchFilter == TStretchFilter::sfNearest || sameSize)
        StretchNearest(*this, dest, dstRect);
    else
        StretchLinear(*this, dest, dstRect);
}

void TBitmap32::FlipHorz()
{
    if (Empty())
        return;
    for (int y = 0; y < FHeight; ++y)
        std::reverse(ScanLine(y), ScanLine(y) + FWidth);
}

void TBitmap32::FlipVert()
{
    if (Empty())
        return;
    // With an odd height the middle row meets itself and is left in place.
    for (int top = 0, bottom = FHeight - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(ScanLine(top), ScanLine(top) + FWidth, ScanLine(bottom));
}

void TBitmap32::DrawTo(TCanvas& canvas, int x, int y) const
{
    canvas.AlphaBlend(x, y, *this);
}

TCanvas& TBitmap32::Canvas()
{
    // The canvas is made on first use and draws onto this object's pixels.
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}
