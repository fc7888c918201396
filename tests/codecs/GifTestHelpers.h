#pragma once
// Small builders shared by the GIF tests.

#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Stream.h"
#include "TestSupport.h"
#include "gif/GifImage.h"

namespace giftest {

// A pf8bit bitmap of the given palette whose index at (x, y) is index(x, y).
template <class F>
TBitmap IndexedBitmap(int width, int height, const TPalette& palette, F index)
{
    TBitmap bitmap(width, height, pf8bit);
    TPalette full = palette;
    full.resize(256);
    bitmap.SetPalette(full);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = static_cast<uint8_t>(index(x, y));
    return bitmap;
}

// count distinct, well-separated colours.
inline TPalette DistinctPalette(int count)
{
    TPalette palette;
    for (int i = 0; i < count; ++i)
        palette.push_back({static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>((i * 91 + 13) % 256), 0});
    return palette;
}

inline std::vector<uint8_t> SaveToBytes(TGIFImage& gif)
{
    TMemoryStream stream;
    gif.SaveToStream(stream);
    return stream.Bytes();
}

inline void LoadFromBytes(TGIFImage& gif, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
}

// The colour of frame 0's pixel (x, y) through its active table.
inline TGIFColor FrameColor(const TGIFImage& gif, int x, int y)
{
    const TGIFFrame& frame = gif.Frame(0);
    return frame.ActiveColorMap().Colors()[frame.PixelAt(x, y)];
}

// The screen as giflib's gif2rgb renders it: RGB triplets.
inline std::vector<uint8_t> Gif2Rgb(const std::string& gifPath, const testsupport::TempDir& dir)
{
    const std::string out = dir.File("gif2rgb.rgb");
    if (testsupport::RunCommand("gif2rgb -1 -o " + testsupport::Quote(out) + " " + testsupport::Quote(gifPath) +
                                " >/dev/null 2>&1") != 0)
        return {};
    return testsupport::ReadBytes(out);
}

// Packs codes of the given widths least significant bit first and wraps
// them into a raster: minimum code size, sub-blocks of subBlock bytes, terminator.
inline std::vector<uint8_t> PackRaster(int minCodeSize, const std::vector<std::pair<int, int>>& codes,
                                       size_t subBlock = 255)
{
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        data.push_back(static_cast<uint8_t>(acc));
    std::vector<uint8_t> raster{static_cast<uint8_t>(minCodeSize)};
    for (size_t pos = 0; pos < data.size(); pos += subBlock) {
        const size_t n = std::min(subBlock, data.size() - pos);
        raster.push_back(static_cast<uint8_t>(n));
        raster.insert(raster.end(), data.begin() + static_cast<ptrdiff_t>(pos),
                      data.begin() + static_cast<ptrdiff_t>(pos + n));
    }
    raster.push_back(0);
    return raster;
}

// A whole GIF89a of one width x height frame with a global table of
// 2^(bits) grey entries and the given raster; extensions go before the frame.
inline std::vector<uint8_t> MakeGif(int width, int height, int bits, const std::vector<uint8_t>& raster,
                                    const std::vector<uint8_t>& extensions = {}, uint8_t framePacked = 0)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                                static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0};
    for (int i = 0; i < (1 << bits); ++i)
        for (int c = 0; c < 3; ++c)
            gif.push_back(static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
    gif.insert(gif.end(), extensions.begin(), extensions.end());
    const uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                  static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), framePacked};
    gif.insert(gif.end(), std::begin(descriptor), std::end(descriptor));
    gif.insert(gif.end(), raster.begin(), raster.end());
    gif.push_back(0x3B);
    return gif;
}

} // namespace giftest
