#pragma once
// Colour reduction of true-colour pictures to at most 256 colours: the fixed
// palettes, the octree quantizer, the colour lookups and the error-diffusion
// ditherers, brought together by ReduceToPalette.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Bitmap.h"

class TBitmap32;

enum class TReductionMethod : uint8_t {
    NoReduction = 0,
    SystemColors20 = 1,
    Halftone256 = 2,
    SystemGray4 = 3,
    Monochrome = 4,
    GrayScale256 = 5,
    ColorCube216 = 6,
    OptimizedPalette = 7,
    OptimizedSystemPalette = 8,
    GivenPalette = 9,
};

enum class TDitherMethod : uint8_t {
    NearestColor = 0,
    FloydSteinberg = 1,
    Stucki = 2,
    Sierra = 3,
    JarvisJudiceNinke = 4,
    StevensonArce = 5,
    Burkes = 6,
};

// Palette entries whose flag says they must not be merged with others.
constexpr uint8_t kPaletteNoCollapse = 4;

// Reduces source to an 8-bit picture whose colour table is the palette of
// method (256 entries, unused ones black), or to a 24-bit copy for
// NoReduction. The source is only read, whatever its pixel format. An
// unknown method or ditherer, or a palette without colours, gives an empty
// bitmap. paletteBits is clamped to 1..8.
std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap& source, TReductionMethod method, TDitherMethod dither,
                                         int paletteBits, const TPalette* givenPalette = nullptr);
// The same from a 32-bit picture (its alpha is not read), without a 24-bit
// copy of it.
std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap32& source, TReductionMethod method, TDitherMethod dither,
                                         int paletteBits, const TPalette* givenPalette = nullptr);

// The fixed palettes.
const TPalette& SystemColors20Palette(); // the stock 20-colour default palette
const TPalette& SystemGray4Palette();
const TPalette& MonochromePalette();
const TPalette& GrayScale256Palette();
const TPalette& ColorCube216Palette();

// Rows of a picture as blue, green, red byte triplets, converting other
// pixel formats one row at a time so that the picture itself is never changed.
class TDIBReader {
public:
    explicit TDIBReader(const TBitmap& bitmap);
    explicit TDIBReader(const TBitmap32& bitmap);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    const uint8_t* RowAt(int y);

private:
    const TBitmap* FBitmap = nullptr;
    const TBitmap32* FBitmap32 = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    std::vector<TColor32> FRow32;
    std::vector<uint8_t> FRow24;
};

// The octree palette of the reader's picture: colours entries; with
// systemFrame, 256 entries framed by the stock default palette.
TPalette BuildOptimizedPalette(TDIBReader& reader, int colours, int depth, bool systemFrame);

struct TRGB {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
};

// Maps a colour to the nearest palette entry, searching each 5-5-5 cell of
// the colour space once and remembering the winner for the whole cell.
class TFastColorLookup {
public:
    explicit TFastColorLookup(const TPalette& palette);
    int ColorTotal() const { return FColorTotal; }
    int MapColor(int red, int green, int blue, TRGB& color)
    {
        const int cell = ((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3);
        int index = FCellCache[static_cast<size_t>(cell)];
        if (index < 0) {
            index = NearestEntry(red, green, blue);
            FCellCache[static_cast<size_t>(cell)] = static_cast<int16_t>(index);
        }
        color = FColors[static_cast<size_t>(index)];
        return index;
    }

private:
    int NearestEntry(int red, int green, int blue) const;

    std::array<TRGB, 256> FColors{};
    int FColorTotal = 0;
    std::vector<int16_t> FCellCache;
};

// The 6x6x6 colour cube, computed rather than searched.
class TNetscapeColorLookup {
public:
    int MapColor(int red, int green, int blue, TRGB& color) const
    {
        const int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
        color = {51 * r, 51 * g, 51 * b};
        return r * 36 + g * 6 + b;
    }
};

class TGrayScaleLookup {
public:
    int MapColor(int red, int green, int blue, TRGB& color) const
    {
        const int g = (red * 77 + green * 150 + blue * 29) >> 8;
        color = {g, g, g};
        return g;
    }
};

class TMonochromeLookup {
public:
    int MapColor(int red, int green, int blue, TRGB& color) const
    {
        if (red * 77 + green * 150 + blue * 29 < 32513) {
            color = {0, 0, 0};
            return 0;
        }
        color = {255, 255, 255};
        return 1;
    }
};

// The serpentine scan every ditherer shares: even rows run left to right,
// odd rows right to left. Without diffusion it maps each colour as it is.
template <class TLookup>
class TDitherEngine {
public:
    TDitherEngine(int rowWidth, TLookup& lookup) : FRowWidth(rowWidth), FColorSource(lookup) {}

    int CurrentColumn() const { return FCurrentColumn; }

    int DitherPixel(int red, int green, int blue, TRGB& color)
    {
        const int index = FColorSource.MapColor(red, green, blue, color);
        FCurrentColumn += FScanDirection;
        return index;
    }
    void StartNextRow()
    {
        FScanDirection = -FScanDirection;
        FCurrentColumn = FScanDirection > 0 ? 0 : FRowWidth - 1;
    }

protected:
    int FScanDirection = 1;
    int FCurrentColumn = 0;
    int FRowWidth;
    TLookup& FColorSource;
};

inline int ClampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Floyd-Steinberg with one accumulator array per channel: the 7/16 share
// travels along the row in Carry, the 3/16, 5/16 and 1/16 shares of the row
// below are built up in Pending and Behind before they land in RowErrors.
template <class TLookup>
class TFloydSteinbergDitherer : public TDitherEngine<TLookup> {
    using Base = TDitherEngine<TLookup>;

public:
    TFloydSteinbergDitherer(int rowWidth, TLookup& lookup) : Base(rowWidth, lookup)
    {
        for (auto& errors : FRowErrors)
            errors.assign(static_cast<size_t>(rowWidth) + 2, 0);
    }

    int DitherPixel(int red, int green, int blue, TRGB& color)
    {
        const size_t cursor = static_cast<size_t>(FErrorCursor);
        const int samples[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c)
            FCarry[c] = ClampByte(samples[c] + (FRowErrors[c][cursor] + FCarry[c] + 8) / 16);
        const int index = Base::DitherPixel(FCarry[0], FCarry[1], FCarry[2], color);
        const int palette[3] = {color.Red, color.Green, color.Blue};
        for (int c = 0; c < 3; ++c) {
            const int e = FCarry[c] - palette[c];
            if (e != 0) {
                FRowErrors[c][cursor] = FPending[c] + 3 * e;
                FPending[c] = FBehind[c] + 5 * e;
                FBehind[c] = e;
            }
            FCarry[c] = 7 * e;
        }
        FErrorCursor += this->FScanDirection;
        return index;
    }

    void StartNextRow()
    {
        for (int c = 0; c < 3; ++c) {
            FRowErrors[c][static_cast<size_t>(FErrorCursor)] = FPending[c];
            FCarry[c] = FPending[c] = FBehind[c] = 0;
        }
        Base::StartNextRow();
        FErrorCursor = this->FScanDirection > 0 ? 0 : this->FRowWidth + 1;
    }

private:
    std::array<std::vector<int32_t>, 3> FRowErrors;
    int32_t FCarry[3] = {0, 0, 0};
    int32_t FPending[3] = {0, 0, 0};
    int32_t FBehind[3] = {0, 0, 0};
    int FErrorCursor = 0;
};

// One weight of a diffusion kernel: row 0 is the current row, offsets count
// in the scan direction.
struct TKernelTap {
    int Row;
    int Offset;
    int Weight;
};

struct TDitherKernel {
    int Divisor;
    int Margin;
    int Rows;
    int TapCount;
    TKernelTap Taps[14];
};

constexpr TDitherKernel kStuckiKernel{42, 2, 3, 12, {{0, 1, 8}, {0, 2, 4},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}};
constexpr TDitherKernel kSierraKernel{32, 2, 3, 10, {{0, 1, 5}, {0, 2, 3},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
    {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}};
constexpr TDitherKernel kJarvisJudiceNinkeKernel{48, 2, 3, 12, {{0, 1, 7}, {0, 2, 5},
    {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
    {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}};
constexpr TDitherKernel kBurkesKernel{32, 2, 2, 7, {{0, 1, 8}, {0, 2, 4},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}};
constexpr TDitherKernel kStevensonArceKernel{200, 3, 4, 12, {{0, 2, 32},
    {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
    {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
    {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}};

// The wider kernels: one error array per channel and reached row, each with a
// margin on both sides so that column x is entry x + margin in either direction.
template <class TLookup, const TDitherKernel& Kernel>
class TKernelDitherer : public TDitherEngine<TLookup> {
    using Base = TDitherEngine<TLookup>;

public:
    TKernelDitherer(int rowWidth, TLookup& lookup)
        : Base(rowWidth, lookup), FStride(static_cast<size_t>(rowWidth) + 2 * Kernel.Margin),
          FErrors(3 * Kernel.Rows * FStride, 0)
    {
    }

    int DitherPixel(int red, int green, int blue, TRGB& color)
    {
        const size_t column = static_cast<size_t>(this->FCurrentColumn + Kernel.Margin);
        const int direction = this->FScanDirection;
        const int samples[3] = {red, green, blue};
        int adjusted[3];
        for (int c = 0; c < 3; ++c)
            adjusted[c] =
                ClampByte(samples[c] + (Row(c, 0)[column] + Kernel.Divisor / 2) / Kernel.Divisor);
        const int index = Base::DitherPixel(adjusted[0], adjusted[1], adjusted[2], color);
        const int palette[3] = {color.Red, color.Green, color.Blue};
        for (int c = 0; c < 3; ++c) {
            const int e = adjusted[c] - palette[c];
            if (e == 0)
                continue;
            for (int t = 0; t < Kernel.TapCount; ++t) {
                const TKernelTap& tap = Kernel.Taps[t];
                Row(c, tap.Row)[static_cast<ptrdiff_t>(column) + tap.Offset * direction] += e * tap.Weight;
            }
        }
        return index;
    }

    void StartNextRow()
    {
        for (int c = 0; c < 3; ++c)
            std::fill_n(Row(c, 0), FStride, 0);
        FFirstRow = (FFirstRow + 1) % Kernel.Rows;
        Base::StartNextRow();
    }

private:
    int32_t* Row(int channel, int row)
    {
        const size_t physical = static_cast<size_t>((FFirstRow + row) % Kernel.Rows);
        return FErrors.data() + (static_cast<size_t>(channel) * Kernel.Rows + physical) * FStride;
    }

    size_t FStride;
    std::vector<int32_t> FErrors;
    int FFirstRow = 0;
};

template <class L>
using TStuckiDitherer = TKernelDitherer<L, kStuckiKernel>;
template <class L>
using TSierraDitherer = TKernelDitherer<L, kSierraKernel>;
template <class L>
using TJaJuNiDitherer = TKernelDitherer<L, kJarvisJudiceNinkeKernel>;
template <class L>
using TBurkesDitherer = TKernelDitherer<L, kBurkesKernel>;
template <class L>
using TSteveArcheDitherer = TKernelDitherer<L, kStevensonArceKernel>;
