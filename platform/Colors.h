#pragma once
// Colours as the settings file and the option records store them, and the
// 32-bit ARGB colour of the working bitmap.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// $00BBGGRR for an RGB value, or $80000000 + index for a system colour.
using TColor = int32_t;

// A pixel of the working bitmap: $AARRGGBB (bytes B, G, R, A in memory).
using TColor32 = uint32_t;

// Pixel-format ordinals; option values store these numbers.
enum TPixelFormat : uint8_t {
    pfDevice = 0,
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,
    pf16bit = 5,
    pf24bit = 6,
    pf32bit = 7,
    pfCustom = 8,
};

// The bitmap format that holds pixels of 1, 4 or 8 bits as they are; any
// other depth is widened to 24-bit true colour.
constexpr TPixelFormat PixelFormatForBits(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    default:
        return pf24bit;
    }
}

constexpr TColor kSystemColorFlag = static_cast<TColor>(0x80000000u);
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr bool IsSystemColor(TColor c) { return (static_cast<uint32_t>(c) & 0xFF000000u) == 0x80000000u; }

// System colour indices.
enum TSystemColorIndex : int {
    COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
    kSystemColorCount = 25,
};

// Standard colour constants.
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                 clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// Resolves a system colour code through the fixed system colour table and
// returns $00BBGGRR; RGB values pass through with their top byte cleared.
TColor ColorToRGB(TColor color);

// One entry of the colour boxes' list: the identifier ("clWhite"), the name
// shown to the user ("White") and the stored value.
struct TNamedColor {
    const char* Ident;
    const char* Name;
    TColor Value;
};
// The standard colours, then the system colours, in the order the colour
// boxes list them.
const std::vector<TNamedColor>& NamedColors();
// Finds a colour by its shown name or its identifier, case-insensitively.
std::optional<TColor> ColorFromName(const std::string& name);

// Channel helpers.
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

// A 5- or 6-bit channel on the 8-bit scale, rounded to nearest (31 is 255).
constexpr uint8_t Expand5(uint32_t v)
{
    return static_cast<uint8_t>((v * 255 + 15) / 31);
}
constexpr uint8_t Expand6(uint32_t v)
{
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return (static_cast<TColor32>(a) << 24) | (static_cast<TColor32>(r) << 16) | (static_cast<TColor32>(g) << 8) | b;
}
constexpr uint8_t AlphaComponent(TColor32 c) { return static_cast<uint8_t>(c >> 24); }
constexpr uint8_t RedComponent(TColor32 c) { return static_cast<uint8_t>(c >> 16); }
constexpr uint8_t GreenComponent(TColor32 c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t BlueComponent(TColor32 c) { return static_cast<uint8_t>(c); }

// Sets the alpha of count working pixels to 255.
inline void MakeOpaque(TColor32* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pixels[i] |= 0xFF000000u;
}

// The same for count pixels stored as blue, green, red and alpha bytes (a
// row of a pf32bit bitmap).
inline void MakeOpaque(uint8_t* bgra, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bgra[i * 4 + 3] = 255;
}

// The colour of pixel laid over background by the pixel's alpha a, per
// channel (a * pixel + (255 - a) * background + 255) div 256; the result's
// alpha is 0, for the caller to set. (The canvas's AlphaBlend rounds
// otherwise, dividing by 255.)
constexpr TColor32 BlendOver(TColor32 pixel, TColor32 background)
{
    const uint32_t a = AlphaComponent(pixel);
    auto mix = [a](uint32_t s, uint32_t d) { return static_cast<uint8_t>((a * s + (255 - a) * d + 255) >> 8); };
    return Color32(mix(RedComponent(pixel), RedComponent(background)),
                   mix(GreenComponent(pixel), GreenComponent(background)),
                   mix(BlueComponent(pixel), BlueComponent(background)), 0);
}

// count working pixels as blue, green, red bytes (24-bit rows of BMP and
// Targa), the alpha byte dropped. Where a pixel is stored as those bytes in
// memory already, four are copied a pixel and the next pixel overwrites the
// fourth; the last pixel copies only its three.
inline void StoreColors24(const TColor32* in, size_t count, uint8_t* out)
{
    if (count == 0)
        return;
    if constexpr (std::endian::native == std::endian::little) {
        for (size_t i = 0; i + 1 < count; ++i, out += 3)
            std::memcpy(out, in + i, 4);
        std::memcpy(out, in + count - 1, 3);
    } else {
        for (size_t i = 0; i < count; ++i, out += 3) {
            out[0] = BlueComponent(in[i]);
            out[1] = GreenComponent(in[i]);
            out[2] = RedComponent(in[i]);
        }
    }
}

// TColor (system colours resolved) to an opaque TColor32, and back.
TColor32 Color32FromColor(TColor color);
TColor ColorFromColor32(TColor32 color);
