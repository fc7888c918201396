#include "IconTarget.h"

#include <algorithm>
#include <vector>

#include "Bitmap.h"
#include "TargetInput.h"
#include "IconWriter.h"
#include "StretchMap.h"

namespace {

constexpr TColor32 kOpaque = 0xFF000000u;
constexpr TColor32 kWhite = 0xFFFFFFFFu;

// A wide picture wider than the icon: the icon's width, the height divided
// by the same whole factor.
bool FitWidth(int& width, int& height)
{
    if (width < height || width <= kIconWidth)
        return false;
    height = std::max(1, height / (width / kIconWidth));
    width = kIconWidth;
    return true;
}

// A tall picture taller than the icon, likewise.
bool FitHeight(int& width, int& height)
{
    if (width >= height || height <= kIconHeight)
        return false;
    width = std::max(1, width / (height / kIconHeight));
    height = kIconHeight;
    return true;
}

// The working bitmap's linear stretch (TBitmap32::StretchTo with sfLinear)
// into a new bitmap, without touching the source's filter setting.
TBitmap32 StretchLinear(const TBitmap32& source, int width, int height)
{
    TBitmap32 result(width, height);
    const TLinearMap columns = LinearMap(0, width, width, source.Width());
    const TLinearMap rows = LinearMap(0, height, height, source.Height());
    for (int y = rows.First; y < rows.Last; ++y) {
        const TLinearTap& v = rows.Taps[static_cast<size_t>(y - rows.First)];
        const TColor32* top = source.ScanLine(v.I0);
        const TColor32* bottom = source.ScanLine(v.I1);
        TColor32* out = result.ScanLine(y);
        const uint32_t fv = static_cast<uint32_t>(v.Weight);
        for (int x = columns.First; x < columns.Last; ++x) {
            const TLinearTap& u = columns.Taps[static_cast<size_t>(x - columns.First)];
            const uint32_t fu = static_cast<uint32_t>(u.Weight);
            TColor32 pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto channel = [shift](TColor32 c) { return (c >> shift) & 0xFFu; };
                const uint32_t upper = channel(top[u.I0]) * (256 - fu) + channel(top[u.I1]) * fu;
                const uint32_t lower = channel(bottom[u.I0]) * (256 - fu) + channel(bottom[u.I1]) * fu;
                pixel |= ((upper * (256 - fv) + lower * fv + 32768) >> 16) << shift;
            }
            out[x] = pixel;
        }
    }
    return result;
}

} // namespace

TIconFit FitToIcon(int width, int height)
{
    FitWidth(width, height);
    FitHeight(width, height);
    return {width, height};
}

TBitmap IconSquare(const TBitmap32& source)
{
    // The two steps scale one after the other, as a picture too tall after
    // the first is scaled again from its first result.
    TBitmap32 wide, tall;
    const TBitmap32* picture = &source;
    int width = source.Width(), height = source.Height();
    if (FitWidth(width, height)) {
        wide = StretchLinear(*picture, width, height);
        picture = &wide;
    }
    if (FitHeight(width, height)) {
        tall = StretchLinear(*picture, width, height);
        picture = &tall;
    }
    // Integer division truncates toward zero, also for a negative overhang.
    const int left = (kIconWidth - width) / 2;
    const int top = (kIconHeight - height) / 2;
    TBitmap square(kIconWidth, kIconHeight, pf24bit);
    std::vector<TColor32> row(kIconWidth);
    for (int y = 0; y < kIconHeight; ++y) {
        std::fill(row.begin(), row.end(), kWhite);
        const int sourceY = y - top;
        if (sourceY >= 0 && sourceY < height) {
            const TColor32* line = picture->ScanLine(sourceY);
            for (int x = std::max(0, left); x < std::min(kIconWidth, left + width); ++x)
                row[static_cast<size_t>(x)] = line[x - left] | kOpaque;
        }
        square.WriteRow32(y, row.data());
    }
    return square;
}

bool SaveAsIco(const TTargetInput& input, std::string& fileName)
{
    fileName = input.OutputName(fileName);
    const TBitmap square = IconSquare(input.Image);
    input.Write(fileName, [&square](TStream& out) { TIconWriter().SaveBitmapAsIcon(square, out); });
    return true;
}
