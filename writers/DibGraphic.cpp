/*
 * Holds an uncompressed image in memory as rows of 1, 4, 8 or 24 bits per pixel, each row padded
 * to a stride that CheckedRowBytes rounds to 4 bytes. Indexed images also hold a palette and a
 * cached nearest-colour converter. CreateImage sets all of this up together and ReleaseImage
 * clears it together, so pixel access is only valid after a successful create. Images can be
 * filled from other graphics, bitmaps or 32-bit pictures, copied out to bitmaps, and converted
 * between formats through an RGB row buffer. At this level, LoadFromStream goes to a ReadImage
 * that does nothing, SaveToStream writes nothing, and appending always throws.
 */
#include "DibGraphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Bitmap32.h"
#include "Canvas.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TDibGraphic, TGraphic)

namespace {

// One inch is 0.0254 metre, so each dpi is 1 / 0.0254 pels per metre. For example, 96 dpi becomes
// lround(3779.53) = 3780, and 3780 converts back to 96.
constexpr double kPelsPerMeterPerDpi = 39.370078740157480317;

// Narrows each channel to a byte and leaves the reserved byte at 0; callers pass values from 0 to
// 255.
TPaletteEntry Entry(int red, int green, int blue)
{
    return TPaletteEntry{static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 0};
}

// The CGA/EGA colours: black, blue, green, cyan, red, magenta, brown, light
// grey, dark grey, then the bright ones.
const int kEgaColors[16][3] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},   {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// The VGA's 6-bit DAC levels on the 8-bit scale.
int FromDac(int level) { return (level * 255 + 31) / 63; }

// One 24-step hue circle from blue through magenta, red, yellow, green and
// cyan, with channel levels low = v[0] ... high = v[4].
void AppendHueRamp(TPalette& palette, const int (&v)[5])
{
    // Each loop adds four entries and stops one step short, so the next segment does not repeat
    // its first colour. That gives 6 * 4 = 24 entries per circle. DAC levels scale by (level * 255
    // + 31) / 63, so 31 becomes 125 and 63 becomes 255.
    const auto add = [&](int r, int g, int b) { palette.push_back(Entry(FromDac(r), FromDac(g), FromDac(b))); };
    for (int i = 0; i < 4; ++i) add(v[i], v[0], v[4]);     // blue -> magenta
    for (int i = 4; i > 0; --i) add(v[4], v[0], v[i]);     // magenta -> red
    for (int i = 0; i < 4; ++i) add(v[4], v[i], v[0]);     // red -> yellow
    for (int i = 4; i > 0; --i) add(v[i], v[4], v[0]);     // yellow -> green
    for (int i = 0; i < 4; ++i) add(v[0], v[4], v[i]);     // green -> cyan
    for (int i = 4; i > 0; --i) add(v[0], v[i], v[4]);     // cyan -> blue
}

TPalette MakeEgaPalette()
{
    TPalette palette;
    for (const auto& c : kEgaColors)
        palette.push_back(Entry(c[0], c[1], c[2]));
    return palette;
}

// The VGA's power-on 256-colour table: the 16 EGA colours, a 16-step grey
// ramp, nine hue circles (three brightnesses, each at three saturations)
// and 8 blacks.
TPalette MakeVgaDefaultPalette()
{
    TPalette palette = MakeEgaPalette();
    // These 16 grey levels follow the 16 EGA colours, filling indices 16 to 31.
    for (int level : {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63})
        palette.push_back(Entry(FromDac(level), FromDac(level), FromDac(level)));
    static const int ramps[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // Nine circles of 24 add 216 entries, for 16 + 16 + 216 = 248 in total.
    for (const auto& ramp : ramps)
        AppendHueRamp(palette, ramp);
    // Pads the last 8 entries with black so the table always has 256 entries.
    palette.resize(256, Entry(0, 0, 0));
    return palette;
}

// Entry i is grey i * step. Count 16 with step 17 runs 0 to 255 in sixteen steps, and count 256
// with step 1 covers every level.
TPalette MakeGreyPalette(int count, int step)
{
    TPalette palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(Entry(i * step, i * step, i * step));
    return palette;
}

void CheckImageFormat(uint8_t imageFormat)
{
    // The name and bit tables index directly by format value, so any value above ifTrueColor is
    // rejected before it is used as an index.
    if (imageFormat > ifTrueColor)
        throw EDibGraphicError("Internal error: Invalid image format");
}

int DpiToPelsPerMeter(int dpi)
{
    return static_cast<int>(std::lround(dpi * kPelsPerMeterPerDpi));
}

int PelsPerMeterToDpi(int pelsPerMeter)
{
    return static_cast<int>(std::lround(pelsPerMeter / kPelsPerMeterPerDpi));
}

int IndexAt(const uint8_t* row, int bits, int x)
{
    switch (bits) {
    case 1:
        // Pixels are packed most significant bit first. For x = 10, that reads byte 1 shifted
        // right by 7 - 2 = 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // Even x is the high nibble and odd x is the low nibble.
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        return row[x];
    }
}

void StoreIndex(uint8_t* row, int bits, int x, int index)
{
    switch (bits) {
    case 1: {
        const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
        // In 1-bit rows any positive index sets the bit and 0 or below clears it; the other bits
        // in the byte are kept.
        row[x >> 3] = static_cast<uint8_t>(index > 0 ? row[x >> 3] | mask : row[x >> 3] & ~mask);
        break;
    }
    case 4: {
        uint8_t& b = row[x >> 1];
        const auto nibble = static_cast<uint8_t>(index & 0x0F);
        // Only the low four bits of the index are stored, and the neighbouring nibble is kept.
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | nibble) : static_cast<uint8_t>((b & 0x0F) | (nibble << 4));
        break;
    }
    default:
        row[x] = static_cast<uint8_t>(index);
    }
}

uint8_t FormatForBitmap(TPixelFormat format)
{
    // Only 1, 4 and 8-bit bitmaps stay indexed, and they map to the colour formats, not the grey
    // ones. Every other bitmap format becomes 24-bit true colour.
    switch (format) {
    case pf1bit:
        return ifBlackWhite;
    case pf4bit:
        return ifColor16;
    case pf8bit:
        return ifColor256;
    default:
        return ifTrueColor;
    }
}

} // namespace

const char* ImageFormatName(uint8_t imageFormat)
{
    static const char* const names[] = {"Black and white", "16 shades of gray", "256 shades of gray",
                                        "16 color",        "256 color",         "True color"};
    CheckImageFormat(imageFormat);
    return names[imageFormat];
}

int ImageFormatBits(uint8_t imageFormat)
{
    static const int bits[] = {1, 4, 8, 4, 8, 24};
    CheckImageFormat(imageFormat);
    return bits[imageFormat];
}

const TPalette& DefaultDibPalette(uint8_t imageFormat)
{
    // Each table is built once, on the first call, and then shared. True colour gets the empty
    // palette.
    static const TPalette blackWhite = {Entry(0, 0, 0), Entry(255, 255, 255)};
    static const TPalette grey16 = MakeGreyPalette(16, 17);
    static const TPalette grey256 = MakeGreyPalette(256, 1);
    static const TPalette ega = MakeEgaPalette();
    static const TPalette vga = MakeVgaDefaultPalette();
    static const TPalette none;
    CheckImageFormat(imageFormat);
    switch (imageFormat) {
    case ifBlackWhite:
        return blackWhite;
    case ifGray16:
        return grey16;
    case ifGray256:
        return grey256;
    case ifColor16:
        return ega;
    case ifColor256:
        return vga;
    default:
        return none;
    }
}

// ---------------------------------------------------------------------------

TRgbToPaletteConverter::TRgbToPaletteConverter(const TPalette& palette) : FPalette(palette) {}

int TRgbToPaletteConverter::NearestIndex(uint32_t color)
{
    // The cache is direct-mapped, with the slot chosen by color % kSlots. A negative slot index
    // marks an unused slot. A different colour landing in the same slot replaces it, which costs
    // one extra search later but never gives a wrong answer.
    TSlot& slot = FSlots[color % kSlots];
    if (slot.Index >= 0 && slot.Color == color) {
        ++FHits;
        return slot.Index;
    }
    ++FMisses;
    slot.Color = color;
    slot.Index = Search(color);
    return slot.Index;
}

int TRgbToPaletteConverter::Search(uint32_t color) const
{
    const int red = DibRed(color), green = DibGreen(color), blue = DibBlue(color);
    // Searches by squared RGB distance. Ties keep the lower index, an exact match stops the scan,
    // and an empty palette returns 0.
    int best = 0;
    int bestDistance = -1;
    for (size_t i = 0; i < FPalette.size(); ++i) {
        const TPaletteEntry& e = FPalette[i];
        const int dr = e.Red - red, dg = e.Green - green, db = e.Blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------

TDibGraphic::TDibGraphic() = default;

TDibGraphic::~TDibGraphic() = default;

void TDibGraphic::ReleaseImage() noexcept
{
    // Also resets the format to true colour and the resolution to 0, leaving the object as an
    // empty image.
    FConverter.reset();
    FBits.reset();
    FLogPalette.clear();
    FWidth = 0;
    FHeight = 0;
    FRowStride = 0;
    FImageFormat = ifTrueColor;
    FHorzPelsPerMeter = 0;
    FVertPelsPerMeter = 0;
}

void TDibGraphic::NewImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi,
                           int vertDpi)
{
    // Public creation starts with zeroed pixels and uses the configurable PixelLimit() rather than
    // the fixed maximum.
    CreateImage(width, height, imageFormat, palette, horzDpi, vertDpi, true, PixelLimit());
}

void TDibGraphic::CreateImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi,
                              int vertDpi, bool zeroFill, uint64_t pixelLimit)
{
    // Releasing first means a failure part-way through leaves an empty image rather than a mix of
    // old and new members.
    ReleaseImage();
    try {
        const int bits = ImageFormatBits(imageFormat);
        CheckImageSize(width, height, pixelLimit);
        // Rows are padded to 4 bytes. For example, a 1-bit row 9 wide needs 2 bytes and gets a
        // stride of 4, and a 24-bit row 5 wide needs 15 bytes and gets 16.
        const size_t stride = CheckedRowBytes(width, bits, 4);
        const size_t size = CheckedMul(stride, static_cast<size_t>(height));
        FBits = MakeImageArray<uint8_t>(size);
        if (zeroFill)
            std::memset(FBits.get(), 0, size);
        FWidth = width;
        FHeight = height;
        FRowStride = stride;
        FImageFormat = imageFormat;
        // A dpi of 0 means unspecified and falls back to kScreenDpi.
        SetHorzDpi(horzDpi != 0 ? horzDpi : kScreenDpi);
        SetVertDpi(vertDpi != 0 ? vertDpi : kScreenDpi);
        if (imageFormat != ifTrueColor) {
            const size_t capacity = size_t{1} << bits;
            // A missing or empty palette takes the format's default. A palette longer than 2^bits
            // is cut to fit. A shorter palette is kept as is, and indices past its end read as
            // black.
            FLogPalette = palette != nullptr && !palette->empty() ? *palette : DefaultDibPalette(imageFormat);
            if (FLogPalette.size() > capacity)
                FLogPalette.resize(capacity);
            FConverter = std::make_unique<TRgbToPaletteConverter>(FLogPalette);
        }
    } catch (...) {
        ReleaseImage();
        throw;
    }
}

void TDibGraphic::SetWidth(int)
{
    // Dimensions only change by creating a new image, so this throws on every call.
    throw EDibGraphicError("Dimensions must be change with the NewImage method");
}

void TDibGraphic::SetHeight(int)
{
    throw EDibGraphicError("Dimensions must be change with the NewImage method");
}

// Resolution is stored in pels per metre and converted on each read, so a dpi value can change
// slightly on the round trip.
int TDibGraphic::HorzDpi() const { return PelsPerMeterToDpi(FHorzPelsPerMeter); }
int TDibGraphic::VertDpi() const { return PelsPerMeterToDpi(FVertPelsPerMeter); }
void TDibGraphic::SetHorzDpi(int dpi) { FHorzPelsPerMeter = DpiToPelsPerMeter(dpi); }
void TDibGraphic::SetVertDpi(int dpi) { FVertPelsPerMeter = DpiToPelsPerMeter(dpi); }

void TDibGraphic::RequirePalette() const
{
    if (FImageFormat == ifTrueColor)
        throw EDibGraphicError("The image does not have a palette");
}

uint32_t TDibGraphic::PixelColor(int x, int y) const
{
    const uint8_t* row = RowPointer(y);
    if (FImageFormat == ifTrueColor) {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        // True-colour pixels are stored blue, green, red.
        return DibRgb(p[2], p[1], p[0]);
    }
    const int index = IndexAt(row, BitsPerPixel(), x);
    // An index beyond a short palette reads as 0 rather than out of bounds.
    if (static_cast<size_t>(index) >= FLogPalette.size())
        return 0;
    const TPaletteEntry& e = FLogPalette[static_cast<size_t>(index)];
    return DibRgb(e.Red, e.Green, e.Blue);
}

void TDibGraphic::SetPixelColor(int x, int y, uint32_t color)
{
    if (FImageFormat == ifTrueColor) {
        uint8_t* p = RowPointer(y) + static_cast<size_t>(x) * 3;
        p[0] = DibBlue(color);
        p[1] = DibGreen(color);
        p[2] = DibRed(color);
        return;
    }
    // Indexed images store the nearest palette entry, so the colour read back may differ from the
    // one written.
    StoreIndex(RowPointer(y), BitsPerPixel(), x, NearestIndex(color));
}

int TDibGraphic::PixelIndex(int x, int y) const
{
    RequirePalette();
    return IndexAt(RowPointer(y), BitsPerPixel(), x);
}

void TDibGraphic::SetPixelIndex(int x, int y, int index)
{
    RequirePalette();
    StoreIndex(RowPointer(y), BitsPerPixel(), x, index);
}

int TDibGraphic::NearestIndex(uint32_t color)
{
    RequirePalette();
    // Masks off the top byte so only RGB is matched and colours that differ only there share one
    // cache entry.
    return FConverter->NearestIndex(color & 0xFFFFFF);
}

// Both counters read 0 while there is no converter, which is the case for true-colour or released
// images.
uint64_t TDibGraphic::NearestIndexHits() const { return FConverter ? FConverter->Hits() : 0; }
uint64_t TDibGraphic::NearestIndexMisses() const { return FConverter ? FConverter->Misses() : 0; }

// The rgb buffer needs 3 * FWidth bytes and is filled in red, green, blue order.
void TDibGraphic::ReadRowRgb(int y, uint8_t* rgb) const
{
    const uint8_t* row = RowPointer(y);
    if (FImageFormat == ifTrueColor) {
        for (int x = 0; x < FWidth; ++x, row += 3, rgb += 3) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
        }
        return;
    }
    const int bits = BitsPerPixel();
    const TPaletteEntry black{};
    for (int x = 0; x < FWidth; ++x, rgb += 3) {
        const auto index = static_cast<size_t>(IndexAt(row, bits, x));
        const TPaletteEntry& e = index < FLogPalette.size() ? FLogPalette[index] : black;
        rgb[0] = e.Red;
        rgb[1] = e.Green;
        rgb[2] = e.Blue;
    }
}

void TDibGraphic::WriteRowFromRgb(int y, const uint8_t* rgb, bool byLuminance)
{
    uint8_t* row = RowPointer(y);
    if (FImageFormat == ifTrueColor) {
        for (int x = 0; x < FWidth; ++x, row += 3, rgb += 3) {
            row[0] = rgb[2];
            row[1] = rgb[1];
            row[2] = rgb[0];
        }
        return;
    }
    const int bits = BitsPerPixel();
    for (int x = 0; x < FWidth; ++x, rgb += 3) {
        int index;
        if (byLuminance) {
            const int level = DibLuminance(rgb[0], rgb[1], rgb[2]);
            // The luminance level picks the index directly. Black and white splits at 128. The
            // 16-grey format rounds: level 128 gives (1920 + 127) / 255 = 8. The 256-grey format
            // uses the level itself.
            index = FImageFormat == ifBlackWhite ? (level >= 128 ? 1 : 0)
                    : FImageFormat == ifGray16   ? (level * 15 + 127) / 255
                                                 : level;
        } else {
            // Other indexed formats match each colour to the palette through the cached converter.
            index = FConverter->NearestIndex(DibRgb(rgb[0], rgb[1], rgb[2]));
        }
        StoreIndex(row, bits, x, index);
    }
}

void TDibGraphic::ConvertTo(uint8_t imageFormat, const TPalette* palette)
{
    CheckImageFormat(imageFormat);
    // An empty image only records the new format; there are no pixels to convert.
    if (Empty()) {
        FImageFormat = imageFormat;
        return;
    }
    // Luminance is used only for grey or black-and-white targets without an explicit palette.
    // Given a palette, those targets are matched by nearest colour like any other.
    const bool byLuminance = (palette == nullptr || palette->empty()) &&
                             (imageFormat == ifBlackWhite || imageFormat == ifGray16 || imageFormat == ifGray256);
    TDibGraphic source;
    source.FWidth = FWidth;
    source.FHeight = FHeight;
    source.FRowStride = FRowStride;
    source.FImageFormat = FImageFormat;
    // The temporary takes ownership of the old pixels and palette, so it can read them while
    // CreateImage builds the new buffer.
    source.FBits = std::move(FBits);
    source.FLogPalette = std::move(FLogPalette);
    const int horzPpm = FHorzPelsPerMeter, vertPpm = FVertPelsPerMeter;
    try {
        // The new buffer is not zero-filled because each row is cleared before writing. The
        // resolution is restored afterwards because CreateImage sets it from 1 dpi.
        CreateImage(source.FWidth, source.FHeight, imageFormat, palette, 1, 1, false, kMaxImagePixels);
    } catch (...) {
        // Put the old image back: moving the members back cannot fail.
        FWidth = source.FWidth;
        FHeight = source.FHeight;
        FRowStride = source.FRowStride;
        FImageFormat = source.FImageFormat;
        FBits = std::move(source.FBits);
        FLogPalette = std::move(source.FLogPalette);
        if (FImageFormat != ifTrueColor)
            FConverter = std::make_unique<TRgbToPaletteConverter>(FLogPalette);
        FHorzPelsPerMeter = horzPpm;
        FVertPelsPerMeter = vertPpm;
        throw;
    }
    FHorzPelsPerMeter = horzPpm;
    FVertPelsPerMeter = vertPpm;
    std::vector<uint8_t> rgb(static_cast<size_t>(FWidth) * 3);
    for (int y = 0; y < FHeight; ++y) {
        // Clearing each row zeroes its padding bytes and any bits WriteRowFromRgb does not write.
        std::memset(RowPointer(y), 0, FRowStride);
        source.ReadRowRgb(y, rgb.data());
        WriteRowFromRgb(y, rgb.data(), byLuminance);
    }
}

// ---------------------------------------------------------------------------

void TDibGraphic::Assign(const TGraphic& source)
{
    // Assigning an image to itself would release its own pixels before reading them, so it returns
    // early.
    if (&source == this)
        return;
    // The order matters: a DIB copies exactly, a bitmap keeps its layout, and decoded rows are
    // reused. Only other graphics are rendered into a 32-bit picture, which then goes through the
    // TBitmap32 overload.
    if (const auto* dib = dynamic_cast<const TDibGraphic*>(&source)) {
        AssignDib(*dib);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        AssignBitmap(*bitmap);
        return;
    }
    if (const TBitmap* rows = source.DecodedRows()) {
        AssignBitmap(*rows);
        return;
    }
    if (source.Empty()) {
        ReleaseImage();
        return;
    }
    TBitmap32 page;
    page.Assign(source);
    Assign(page);
}

void TDibGraphic::AssignDib(const TDibGraphic& source)
{
    if (source.Empty()) {
        ReleaseImage();
        return;
    }
    CreateImage(source.FWidth, source.FHeight, source.FImageFormat, &source.FLogPalette, source.HorzDpi(),
                source.VertDpi(), false, kMaxImagePixels);
    // The pels-per-metre values are copied directly, so the dpi rounding in CreateImage does not
    // change the resolution.
    FHorzPelsPerMeter = source.FHorzPelsPerMeter;
    FVertPelsPerMeter = source.FVertPelsPerMeter;
    // The same width and format give the same stride, so one copy moves the whole buffer, padding
    // included.
    std::memcpy(FBits.get(), source.FBits.get(), FRowStride * static_cast<size_t>(FHeight));
}

void TDibGraphic::AssignBitmap(const TBitmap& source)
{
    if (source.Empty()) {
        ReleaseImage();
        return;
    }
    const TPixelFormat pixelFormat = source.PixelFormat();
    const uint8_t imageFormat = FormatForBitmap(pixelFormat);
    CreateImage(source.Width(), source.Height(), imageFormat, &source.Palette(), 0, 0, false, kMaxImagePixels);
    // Rows are copied raw only when bit depth and stride both match. Otherwise each row is read as
    // 32-bit colours and stored as blue, green, red bytes.
    const bool sameLayout = source.BitsPerPixel() == BitsPerPixel() && source.RowStride() == FRowStride;
    std::vector<TColor32> wide(sameLayout ? 0 : static_cast<size_t>(FWidth));
    for (int y = 0; y < FHeight; ++y) {
        uint8_t* row = RowPointer(y);
        if (sameLayout) {
            std::memcpy(row, source.ScanLine(y), FRowStride);
            continue;
        }
        source.ReadRow32(y, wide.data());
        std::memset(row, 0, FRowStride);
        for (int x = 0; x < FWidth; ++x, row += 3) {
            const TColor32 c = wide[static_cast<size_t>(x)];
            row[0] = static_cast<uint8_t>(c);
            row[1] = static_cast<uint8_t>(c >> 8);
            row[2] = static_cast<uint8_t>(c >> 16);
        }
    }
}

void TDibGraphic::Assign(const TBitmap32& source)
{
    if (source.Empty()) {
        ReleaseImage();
        return;
    }
    // A 32-bit picture always becomes true colour. Its top byte is dropped, and the low byte goes
    // first, into the blue position.
    CreateImage(source.Width(), source.Height(), ifTrueColor, nullptr, 0, 0, false, kMaxImagePixels);
    for (int y = 0; y < FHeight; ++y) {
        const TColor32* in = source.ScanLine(y);
        uint8_t* row = RowPointer(y);
        uint8_t* out = row;
        for (int x = 0; x < FWidth; ++x, out += 3) {
            const TColor32 c = in[x];
            out[0] = static_cast<uint8_t>(c);
            out[1] = static_cast<uint8_t>(c >> 8);
            out[2] = static_cast<uint8_t>(c >> 16);
        }
        // Zeroes the row padding after the last pixel so the bytes in the buffer do not depend on
        // earlier contents.
        std::memset(out, 0, FRowStride - static_cast<size_t>(out - row));
    }
}

bool TDibGraphic::AssignTo(TGraphic& dest) const
{
    // Returns false for destinations that are neither DIBs nor bitmaps, so the caller can try
    // another route.
    if (auto* dib = dynamic_cast<TDibGraphic*>(&dest)) {
        dib->Assign(*this);
        return true;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (bitmap == nullptr)
        return false;
    if (Empty()) {
        bitmap->Clear();
        return true;
    }
    // The bitmap gets the same bit depth and palette, and each row copies the smaller of the two
    // strides.
    TBitmap copy(FWidth, FHeight, PixelFormatForBits(BitsPerPixel()));
    if (FImageFormat != ifTrueColor)
        copy.SetPalette(FLogPalette);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(copy.ScanLine(y), RowPointer(y), std::min(FRowStride, copy.RowStride()));
    *bitmap = std::move(copy);
    return true;
}

void TDibGraphic::Draw(TCanvas& canvas, const TRect& rect) const
{
    // An empty image draws nothing. Otherwise it is copied into a temporary bitmap and stretched
    // to fill rect.
    if (Empty())
        return;
    TBitmap bitmap;
    AssignTo(bitmap);
    canvas.StretchDraw(rect, bitmap);
}

// ---------------------------------------------------------------------------

bool TDibGraphic::CanLoad(TStream&) { return false; }

// At this level there is always exactly one image.
int TDibGraphic::ImageCount(TStream&) { return 1; }

// Reads nothing at this level.
void TDibGraphic::ReadImage(TStream&, int) {}

void TDibGraphic::AppendToStream(TStream&)
{
    // Appending a second image is refused for every class built on this one; the message names the
    // actual class.
    throw EDibGraphicError(Format("The %s format does not support multiple images", ClassName()));
}

// Loading asks for image number 1 through ReadImage.
void TDibGraphic::LoadFromStream(TStream& stream) { ReadImage(stream, 1); }

// Writes nothing at this level.
void TDibGraphic::SaveToStream(TStream&) {}

void TDibGraphic::ProgressPercent(int64_t value, int64_t low, int64_t high)
{
    if (!OnProgressPercent)
        return;
    // The percent is clamped to 0 to 100, and an empty or reversed range gives 0. For example,
    // value 50 in the range 0 to 200 reports 25. The callback fires only when the percent changes.
    int percent = 0;
    if (high > low)
        percent = static_cast<int>(std::clamp<int64_t>((value - low) * 100 / (high - low), 0, 100));
    if (percent == FLastPercent)
        return;
    FLastPercent = percent;
    OnProgressPercent(*this, percent);
}
