/*
 * Stores a bitmap as rows of 1, 4, 8, 15, 16, 24 or 32 bits per pixel, stride apart in one byte
 * vector, plus the shared default palettes for indexed formats. Every conversion passes through
 * rows of TColor32: DecodeRow expands a stored row and EncodeRow packs one back. EncodeRow maps
 * colours to palette indices through a small hash cache in front of a nearest-colour search.
 * Allocate sets size, stride and palette in one place; SetPixelFormat and LoadFromStream build
 * their new pixels aside before replacing the old ones. The transparent colour is either fixed or
 * taken from the pixel at x 0 of the last row.
 */
#include "Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "BmpCodec.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TBitmap, TGraphic)

// ---------------------------------------------------------------------------
// Default palettes

namespace {

// Builds the 16-entry palette that pf4bit defaults to, in the table's order, with the fourth byte
// zero.
TPalette MakeVgaPalette()
{
    static const uint8_t rgb[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    TPalette palette;
    for (const auto& c : rgb)
        palette.push_back(TPaletteEntry{c[0], c[1], c[2], 0});
    return palette;
}

// The 6 x 6 x 6 colour cube (black first), the eight VGA colours the cube
// lacks, and 32 greys between the cube's grey steps: 256 entries that
// reproduce every VGA colour exactly and keep smooth grey ramps.
TPalette MakeHalftonePalette()
{
    // 216 cube entries + 8 VGA colours + 32 greys = 256, the most a pf8bit index can address.
    TPalette palette;
    palette.reserve(256);
    // Six levels per channel at steps of 51 (0, 51, ..., 255). The index is r*36 + g*6 + b, so
    // entry 0 is black and entry 215 is white.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back(TPaletteEntry{static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                                static_cast<uint8_t>(b * 51), 0});
    const TPalette& vga = VgaPalette();
    // VGA entries 1 to 8 use levels 128 and 192, which the 51-step cube cannot reach. The other
    // VGA entries use only 0 and 255 and are already in the cube.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8})
        palette.push_back(vga[static_cast<size_t>(i)]);
    for (int k = 1; k <= 32; ++k) {
        // Rounds k*255/33 to the nearest integer: k=1 gives 271/33 = 8, k=16 gives 4096/33 = 124,
        // and k=32 gives 8176/33 = 247.
        auto level = static_cast<uint8_t>((k * 255 + 16) / 33);
        palette.push_back(TPaletteEntry{level, level, level, 0});
    }
    return palette;
}

bool IsIndexed(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

// pf15bit shares pf16bit's 16 bits per pixel. pf24bit, pfDevice and any format not listed count as
// 24.
int FormatBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf32bit:
        return 32;
    default:
        return 24;
    }
}

// pfDevice is stored as pf24bit. Values ordered after pf32bit throw, so a stored format is always
// one that DecodeRow and EncodeRow handle.
TPixelFormat StoredFormat(TPixelFormat format)
{
    if (format == pfDevice)
        return pf24bit;
    if (format > pf32bit)
        throw EInvalidGraphicOperation("Invalid pixel format");
    return format;
}

// pf8bit and any other format get the 256-entry halftone palette.
const TPalette& DefaultPalette(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return BlackWhitePalette();
    case pf4bit:
        return VgaPalette();
    default:
        return HalftonePalette();
    }
}

// Bytes per stored row, computed by CheckedRowBytes from the width and the format's bit count.
size_t StrideOf(int width, TPixelFormat format)
{
    return CheckedRowBytes(width, FormatBits(format), 4);
}

// Channel scaling from 8 bits to 5 or 6 bits, rounded to nearest.
constexpr uint32_t Reduce5(uint32_t v)
{
    // Rounds v*31/255 to the nearest integer: 255 gives 31, 128 gives (3968+127)/255 = 16, and 0
    // gives 0.
    return (v * 31 + 127) / 255;
}
constexpr uint32_t Reduce6(uint32_t v)
{
    // Same rounding with 63 steps: 128 gives (8064+127)/255 = 32.
    return (v * 63 + 127) / 255;
}

TColor32 EntryColor(const TPalette& palette, unsigned index)
{
    // An index beyond the palette reads as black rather than past the vector, e.g. index 9 in a
    // palette of 4 entries.
    if (index >= palette.size())
        return Color32(0, 0, 0);
    const TPaletteEntry& e = palette[index];
    return Color32(e.Red, e.Green, e.Blue);
}

// Finds the entry with the smallest squared RGB distance, at most 3*255*255 = 195075, so an int
// cannot overflow. On a tie the earlier entry wins. An empty palette returns 0.
int NearestIndex(const TPalette& palette, TColor32 color)
{
    int r = RedComponent(color), g = GreenComponent(color), b = BlueComponent(color);
    int best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = palette[i].Red - r, dg = palette[i].Green - g, db = palette[i].Blue - b;
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            // An exact match cannot be beaten, so the search stops early.
            if (distance == 0)
                break;
        }
    }
    return best;
}

// Remembers recent colour-to-index answers: images repeat colours heavily,
// and a full palette search per pixel is the costly part of a reduction.
class TNearestIndexCache {
public:
    // Every slot starts at 0, which no stored key can equal because stored keys carry bit 24, so
    // all slots start empty.
    explicit TNearestIndexCache(const TPalette& palette) : FPalette(palette) { FKeys.fill(0); }

    unsigned Find(TColor32 color)
    {
        // Only the RGB bits take part, so colours differing only in the fourth byte share one
        // answer, as they do in NearestIndex.
        uint32_t rgb = color & 0xFFFFFFu;
        // Multiplicative hash: the top 10 bits of the 32-bit product choose one of 1024 slots.
        uint32_t slot = (rgb * 2654435761u) >> (32 - kBits);
        // The extra bit keeps black (rgb 0) from matching a slot that was never filled.
        uint32_t key = rgb | 0x01000000u;
        // A colliding colour overwrites the slot; answers stay correct and are only recomputed.
        if (FKeys[slot] != key) {
            FKeys[slot] = key;
            // A uint8_t holds indices 0 to 255, which covers the indexed palettes, since those are
            // capped at 2, 16 or 256 entries.
            FValues[slot] = static_cast<uint8_t>(NearestIndex(FPalette, color));
        }
        return FValues[slot];
    }

private:
    static constexpr int kBits = 10;
    // A reference only: the palette must outlive the cache and stay unchanged while the cache is
    // in use.
    const TPalette& FPalette;
    std::array<uint32_t, 1u << kBits> FKeys;
    std::array<uint8_t, 1u << kBits> FValues;
};

// Expands width stored pixels of one row into out. Indexed formats look colours up in palette; all
// other formats ignore it.
void DecodeRow(TPixelFormat format, const TPalette& palette, const uint8_t* src, int width, TColor32* out)
{
    switch (format) {
    case pf1bit:
        for (int x = 0; x < width; ++x)
            out[x] = EntryColor(palette, (src[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case pf4bit:
        for (int x = 0; x < width; ++x)
            out[x] = EntryColor(palette, (x & 1) ? (src[x >> 1] & 0x0Fu) : (src[x >> 1] >> 4));
        break;
    case pf8bit:
        for (int x = 0; x < width; ++x)
            out[x] = EntryColor(palette, src[x]);
        break;
    case pf15bit:
        for (int x = 0; x < width; ++x) {
            // A little-endian 16-bit word holds 5 bits each of red (bits 10-14), green (5-9) and
            // blue (0-4); bit 15 is ignored.
            uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
            out[x] = Color32(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
        }
        break;
    case pf16bit:
        for (int x = 0; x < width; ++x) {
            uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
            // 5-6-5 layout: red in bits 11-15, six green bits in 5-10, blue in 0-4.
            out[x] = Color32(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
        }
        break;
    case pf32bit:
        // 32-bit rows are copied byte for byte, so their fourth byte reaches out unchanged.
        std::memcpy(out, src, static_cast<size_t>(width) * 4);
        break;
    default:
        for (int x = 0; x < width; ++x, src += 3)
            out[x] = Color32(src[2], src[1], src[0]);
        break;
    }
}

// The inverse of DecodeRow. cache is read only for indexed formats and may be null for the others.
void EncodeRow(TPixelFormat format, TNearestIndexCache* cache, const TColor32* in, int width, uint8_t* dst)
{
    switch (format) {
    case pf1bit:
        // Pixels are ORed into place, so the bytes covering width pixels are zeroed first (width
        // 10 clears 2 bytes); padding bytes past them are left alone.
        std::memset(dst, 0, (static_cast<size_t>(width) + 7) / 8);
        for (int x = 0; x < width; ++x)
            dst[x >> 3] |= static_cast<uint8_t>((cache->Find(in[x]) & 1u) << (7 - (x & 7)));
        break;
    case pf4bit:
        std::memset(dst, 0, (static_cast<size_t>(width) + 1) / 2);
        for (int x = 0; x < width; ++x)
            dst[x >> 1] |= static_cast<uint8_t>((cache->Find(in[x]) & 15u) << ((x & 1) ? 0 : 4));
        break;
    case pf8bit:
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<uint8_t>(cache->Find(in[x]));
        break;
    case pf15bit:
        for (int x = 0; x < width; ++x) {
            TColor32 c = in[x];
            uint32_t v =
                (Reduce5(RedComponent(c)) << 10) | (Reduce5(GreenComponent(c)) << 5) | Reduce5(BlueComponent(c));
            // Low byte first, the same little-endian order DecodeRow reads.
            dst[2 * x] = static_cast<uint8_t>(v);
            dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case pf16bit:
        for (int x = 0; x < width; ++x) {
            TColor32 c = in[x];
            uint32_t v =
                (Reduce5(RedComponent(c)) << 11) | (Reduce6(GreenComponent(c)) << 5) | Reduce5(BlueComponent(c));
            dst[2 * x] = static_cast<uint8_t>(v);
            dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case pf32bit:
        std::memcpy(dst, in, static_cast<size_t>(width) * 4);
        break;
    default:
        // std::max keeps a negative width from turning into a huge size_t count.
        StoreColors24(in, static_cast<size_t>(std::max(width, 0)), dst);
        break;
    }
}

} // namespace

// Each default palette is a function-local static, built on its first call and shared by all
// bitmaps after that.
const TPalette& BlackWhitePalette()
{
    static const TPalette palette{TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
    return palette;
}

const TPalette& VgaPalette()
{
    static const TPalette palette = MakeVgaPalette();
    return palette;
}

const TPalette& HalftonePalette()
{
    static const TPalette palette = MakeHalftonePalette();
    return palette;
}

// ---------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    // Pixels start zeroed, which is palette entry 0 for indexed formats.
    Allocate(width, height, StoredFormat(format));
}

TBitmap::~TBitmap() = default;

TBitmap::TBitmap(const TBitmap& other) : TGraphic(other)
{
    CopyImage(other);
}

// CopyImage leaves the base part alone, so the transparent flag is carried over through
// SetTransparent.
TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this != &other) {
        SetTransparent(other.Transparent());
        CopyImage(other);
    }
    return *this;
}

// The canvas is neither moved nor copied; each bitmap makes its own on demand through Canvas().
TBitmap::TBitmap(TBitmap&& other) noexcept
{
    SetTransparent(other.Transparent());
    MoveImage(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        SetTransparent(other.Transparent());
        MoveImage(other);
    }
    return *this;
}

// Leaves other empty (0 x 0, no pixels, no palette, no alpha) but with its pixel format. The
// clear() calls put the moved-from vectors into a known empty state rather than the unspecified
// one a move leaves.
void TBitmap::MoveImage(TBitmap& other) noexcept
{
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FPixelFormat = other.FPixelFormat;
    FStride = std::exchange(other.FStride, 0);
    FBits = std::move(other.FBits);
    other.FBits.clear();
    FPalette = std::move(other.FPalette);
    other.FPalette.clear();
    FTransparentColor = other.FTransparentColor;
    FTransparentMode = other.FTransparentMode;
    FAlphaChannel = std::exchange(other.FAlphaChannel, false);
}

// Copies pixel state only. The canvas, the pixel limit and the base class's transparent flag are
// untouched.
void TBitmap::CopyImage(const TBitmap& other)
{
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FPixelFormat = other.FPixelFormat;
    FStride = other.FStride;
    FBits = other.FBits;
    FPalette = other.FPalette;
    FTransparentColor = other.FTransparentColor;
    FTransparentMode = other.FTransparentMode;
    FAlphaChannel = other.FAlphaChannel;
}

void TBitmap::Allocate(int width, int height, TPixelFormat format)
{
    // A zero width or height is allowed and makes an empty bitmap that skips the pixel-count
    // check; negative sizes throw.
    if (width < 0 || height < 0)
        throw EInvalidGraphicOperation(Format("Invalid bitmap size (%d x %d)", width, height));
    if (width > 0 && height > 0)
        CheckImageSize(width, height, kMaxImagePixels);
    size_t stride = StrideOf(width, format);
    // The checks and the buffer assignment come before any member changes, so a throw here leaves
    // the width, height, stride and format as they were.
    FBits.assign(CheckedMul(stride, static_cast<size_t>(height)), 0);
    FWidth = width;
    FHeight = height;
    FStride = stride;
    FPixelFormat = format;
    // An indexed palette is kept if it fits the format (at most 2, 16 or 256 entries); an empty or
    // oversized one is replaced by the default.
    if (!IsIndexed(format))
        FPalette.clear();
    else if (FPalette.empty() || FPalette.size() > (size_t{1} << FormatBits(format)))
        FPalette = DefaultPalette(format);
}

void TBitmap::SetSize(int width, int height)
{
    // Keeps the overlapping top-left pixels and zeroes the rest; the same size does nothing.
    if (width == FWidth && height == FHeight)
        return;
    // The old pixels are moved out so that Allocate can build new storage, and they are put back
    // if it throws. Allocate changes no other member before it can fail, so the old dimensions
    // still match the restored pixels.
    TPixelBytes oldBits = std::move(FBits);
    size_t oldStride = FStride;
    int oldHeight = FHeight;
    try {
        Allocate(width, height, FPixelFormat);
    } catch (...) {
        FBits = std::move(oldBits);
        throw;
    }
    // Bytes that hold whole kept pixels plus, for sub-byte formats, the shared
    // last byte; bits past the new width are cleared so that they read as zero.
    size_t keepBits = static_cast<size_t>(std::min(width, FWidth)) * static_cast<size_t>(BitsPerPixel());
    // At this point FWidth is already the new width. Example: pf4bit narrowed from 10 to 5 pixels
    // gives keepBits 20 and keepBytes 3. The last byte is then masked with the low byte of
    // 0xFF00>>4, 0xF0, which clears the nibble that held pixel 5.
    size_t keepBytes = std::min({(keepBits + 7) / 8, oldStride, FStride});
    int keepRows = std::min(oldHeight, height);
    for (int y = 0; y < keepRows; ++y) {
        uint8_t* dst = FBits.data() + static_cast<size_t>(y) * FStride;
        std::memcpy(dst, oldBits.data() + static_cast<size_t>(y) * oldStride, keepBytes);
        if (keepBits % 8 != 0)
            dst[keepBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (keepBits % 8));
    }
}

int TBitmap::BitsPerPixel() const
{
    return FormatBits(FPixelFormat);
}

// Re-encodes every pixel into the new format through 32-bit rows, mapping colours to the nearest
// palette entry for indexed targets. The current palette is reused when it fits the target;
// otherwise the target's default palette is used.
void TBitmap::SetPixelFormat(TPixelFormat value)
{
    TPixelFormat target = StoredFormat(value);
    if (target == FPixelFormat)
        return;
    TPalette palette;
    if (IsIndexed(target))
        palette = (!FPalette.empty() && FPalette.size() <= (size_t{1} << FormatBits(target))) ? FPalette
                                                                                              : DefaultPalette(target);
    size_t stride = StrideOf(FWidth, target);
    // The new pixels are built aside and members change only after every row is encoded, so an
    // exception leaves the bitmap in its old format.
    TPixelBytes bits(CheckedMul(stride, static_cast<size_t>(FHeight)), 0);
    // An empty bitmap skips the conversion but still takes the new format, stride and palette.
    if (!bits.empty()) {
        std::vector<TColor32> row(static_cast<size_t>(FWidth));
        TNearestIndexCache cache(palette);
        for (int y = 0; y < FHeight; ++y) {
            ReadRow32(y, row.data());
            EncodeRow(target, &cache, row.data(), FWidth, bits.data() + static_cast<size_t>(y) * stride);
        }
    }
    FBits = std::move(bits);
    FStride = stride;
    FPixelFormat = target;
    FPalette = std::move(palette);
    // Cleared even when the target is pf32bit.
    FAlphaChannel = false;
}

uint8_t* TBitmap::ScanLine(int y)
{
    // Rows lie stride apart from the start of FBits. A y outside 0..FHeight-1 throws rather than
    // returning a stray pointer.
    if (y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation(Format("Scan line index out of range (%d)", y));
    return FBits.data() + static_cast<size_t>(y) * FStride;
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    // Shares the range check; the const_cast only reaches the same row for reading.
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

void TBitmap::SetPalette(const TPalette& palette)
{
    if (IsIndexed(FPixelFormat)) {
        // For indexed formats, an empty palette restores the default and a longer one is cut to 2,
        // 16 or 256 entries. Other formats keep the palette as given, although their pixels never
        // read it.
        size_t limit = size_t{1} << BitsPerPixel();
        if (palette.empty())
            FPalette = DefaultPalette(FPixelFormat);
        else
            FPalette.assign(palette.begin(), palette.begin() + static_cast<ptrdiff_t>(std::min(limit, palette.size())));
    } else {
        FPalette = palette;
    }
}

TColor TBitmap::GetPixel(int x, int y) const
{
    // x is checked here and y by ScanLine.
    if (x < 0 || x >= FWidth)
        throw EInvalidGraphicOperation(Format("Pixel index out of range (%d)", x));
    const uint8_t* row = ScanLine(y);
    TColor32 c;
    // Byte-aligned formats decode one pixel from its own address; sub-byte
    // formats need the bit position.
    switch (FPixelFormat) {
    case pf1bit:
        c = EntryColor(FPalette, (row[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case pf4bit:
        c = EntryColor(FPalette, (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
        break;
    default:
        // Byte-aligned formats decode one pixel at byte offset x*bits/8; for example, x=3 at
        // pf16bit starts at byte 6.
        DecodeRow(FPixelFormat, FPalette, row + static_cast<size_t>(x) * static_cast<size_t>(BitsPerPixel() / 8), 1,
                  &c);
        break;
    }
    return ColorFromColor32(c);
}

void TBitmap::ReadRow32(int y, TColor32* out) const
{
    // out must have room for FWidth colours.
    DecodeRow(FPixelFormat, FPalette, ScanLine(y), FWidth, out);
}

void TBitmap::WriteRow32(int y, const TColor32* in)
{
    uint8_t* row = ScanLine(y);
    if (IsIndexed(FPixelFormat)) {
        // A fresh cache is made for each row, so colour answers are not kept from one call to the
        // next.
        TNearestIndexCache cache(FPalette);
        EncodeRow(FPixelFormat, &cache, in, FWidth, row);
    } else {
        // Non-indexed formats never consult the cache, so none is made.
        EncodeRow(FPixelFormat, nullptr, in, FWidth, row);
    }
}

int TBitmap::NearestPaletteIndex(TColor32 color) const
{
    return NearestIndex(FPalette, color);
}

TColor TBitmap::TransparentColor() const
{
    // A fixed colour wins unless it is clDefault. Otherwise the pixel at x 0 of the last row is
    // used, or clDefault for an empty bitmap.
    if (FTransparentMode == TTransparentMode::tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (FWidth == 0 || FHeight == 0)
        return clDefault;
    return GetPixel(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor color)
{
    FTransparentColor = color;
    // Setting clDefault switches back to automatic mode.
    FTransparentMode = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
}

TCanvas& TBitmap::Canvas()
{
    // Made on first use and bound to this bitmap; copies and moves do not carry it over.
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void TBitmap::LoadFromStream(TStream& stream)
{
    // Decoded aside, so that a damaged file leaves this bitmap as it was.
    TBitmap loaded;
    // Reads under this graphic's pixel limit and reports whether the pixels carry alpha.
    const bool alpha = ReadBmpStream(stream, loaded, PixelLimit());
    MoveImage(loaded);
    // Set after MoveImage, because MoveImage takes loaded's own flag.
    FAlphaChannel = alpha;
    // A loaded file brings no transparency settings of its own.
    FTransparentColor = clDefault;
    FTransparentMode = TTransparentMode::tmAuto;
}

void TBitmap::SaveToStream(TStream& stream)
{
    WriteBmp(*this, stream);
}

void TBitmap::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    // Another TBitmap is copied directly, transparent flag included; any other source goes to
    // TGraphic::Assign.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        CopyImage(*bitmap);
        SetTransparent(bitmap->Transparent());
        return;
    }
    TGraphic::Assign(source);
}

bool TBitmap::AssignTo(TGraphic& dest) const
{
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    // A destination that is not a TBitmap returns false and is left for the caller to handle.
    // Assigning to itself copies nothing but still reports success.
    if (bitmap == nullptr)
        return false;
    if (bitmap != this) {
        bitmap->CopyImage(*this);
        bitmap->SetTransparent(Transparent());
    }
    return true;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (Empty())
        return;
    TRect whole = Rect(0, 0, FWidth, FHeight);
    // An opaque bitmap is stretch-copied whole onto rect. A transparent one is drawn through a
    // mask that is rebuilt on every call.
    if (!Transparent()) {
        canvas.StretchBlt(rect, *this, whole, SRCCOPY);
        return;
    }
    canvas.DrawMasked(rect, *this, TransparencyMask());
}

TBitmap TBitmap::TransparencyMask() const
{
    // 1 (white) where the pixel has the transparent colour, 0 (black) elsewhere.
    TBitmap mask(FWidth, FHeight, pf1bit);
    // Only the low 24 bits are compared, so the fourth byte of 32-bit pixels cannot prevent a
    // match.
    TColor32 key = Color32FromColor(TransparentColor()) & 0xFFFFFFu;
    std::vector<TColor32> row(static_cast<size_t>(FWidth));
    for (int y = 0; y < FHeight; ++y) {
        ReadRow32(y, row.data());
        uint8_t* dst = mask.ScanLine(y);
        for (int x = 0; x < FWidth; ++x)
            if ((row[static_cast<size_t>(x)] & 0xFFFFFFu) == key)
                dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
    return mask;
}

void TBitmap::Clear()
{
    // The pixel format and transparency settings are kept, so a later SetSize allocates in the
    // same format.
    FWidth = 0;
    FHeight = 0;
    FStride = 0;
    FBits.clear();
    // shrink_to_fit asks the vector to give back its capacity rather than keep it for reuse.
    FBits.shrink_to_fit();
    FPalette.clear();
    FAlphaChannel = false;
}
