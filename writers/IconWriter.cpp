#include "IconWriter.h"

#include <algorithm>
#include <vector>

#include "Bitmap.h"
#include "ImageLimits.h"
#include "LittleEndianBuffer.h"
#include "SafeOutput.h"
#include "Stream.h"

namespace {

constexpr TColor32 kRgb = 0x00FFFFFFu;
constexpr TColor32 kOpaque = 0xFF000000u;
constexpr TColor32 kBlack = 0;
// Black takes this colour while the mask is made, so that it stays apart from
// a transparent colour that is not black.
constexpr TColor32 kBlackStandIn = Color32(250, 249, 248, 0);

constexpr uint32_t kDirectoryBytes = 6 + 16;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kColorTableBytes = 256 * 4;

struct TIconImage {
    TBitmap Colors{kIconWidth, kIconHeight, pf8bit};
    // Rows bottom first, 1 bit per pixel, most significant bit leftmost.
    std::vector<uint8_t> Mask;
    size_t MaskStride = CheckedRowBytes(kIconWidth, 1, 4);
};

// Row y of the bitmap laid on a black icon-sized square, as RGB values.
void ReadSquareRow(const TBitmap& bitmap, int y, std::vector<TColor32>& source, std::vector<TColor32>& row)
{
    std::fill(row.begin(), row.end(), kBlack);
    if (y >= bitmap.Height() || bitmap.Width() == 0)
        return;
    bitmap.ReadRow32(y, source.data());
    const size_t count = std::min<size_t>(source.size(), row.size());
    for (size_t x = 0; x < count; ++x)
        row[x] = source[x] & kRgb;
}

TColor32 BottomLeftColor(const TBitmap& bitmap)
{
    if (bitmap.Width() == 0 || bitmap.Height() < kIconHeight)
        return kBlack;
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    bitmap.ReadRow32(kIconHeight - 1, row.data());
    return row[0] & kRgb;
}

TIconImage MakeIcon(const TBitmap& bitmap)
{
    TIconImage icon;
    icon.Colors.SetPalette(HalftonePalette());
    icon.Mask.assign(icon.MaskStride * kIconHeight, 0);
    const TColor32 key = BottomLeftColor(bitmap);
    // With the stand-in colour as the transparent colour, black pixels turn
    // into it before the mask is made and so become transparent as well.
    const bool blackIsKey = key == kBlack || key == kBlackStandIn;
    std::vector<TColor32> source(static_cast<size_t>(bitmap.Width()));
    std::vector<TColor32> row(kIconWidth);
    for (int y = 0; y < kIconHeight; ++y) {
        ReadSquareRow(bitmap, y, source, row);
        uint8_t* mask = icon.Mask.data() + static_cast<size_t>(kIconHeight - 1 - y) * icon.MaskStride;
        for (int x = 0; x < kIconWidth; ++x) {
            const TColor32 c = row[static_cast<size_t>(x)];
            const bool transparent = c == key || (blackIsKey && c == kBlack);
            if (transparent)
                mask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            row[static_cast<size_t>(x)] = (transparent || c == kBlackStandIn ? kBlack : c) | kOpaque;
        }
        icon.Colors.WriteRow32(y, row.data());
    }
    return icon;
}

void WriteIcon(const TIconImage& icon, TStream& stream)
{
    const TBitmap& colors = icon.Colors;
    const auto colorBytes = static_cast<uint32_t>(colors.RowStride() * kIconHeight);
    const auto maskBytes = static_cast<uint32_t>(icon.Mask.size());
    TLittleEndianBuffer out;
    out.U16(0);
    out.U16(1); // an icon
    out.U16(1); // of one image
    out.U8(static_cast<uint8_t>(kIconWidth));
    out.U8(static_cast<uint8_t>(kIconHeight));
    out.U16(1 * 8); // planes x bits per pixel
    out.U16(0);
    out.U16(0);
    out.U32(kInfoHeaderBytes + kColorTableBytes + colorBytes + maskBytes);
    out.U32(kDirectoryBytes);

    out.U32(kInfoHeaderBytes);
    out.I32(kIconWidth);
    out.I32(2 * kIconHeight); // the colour image and the mask
    out.U16(1);
    out.U16(8);
    out.U32(0); // uncompressed
    out.U32(colorBytes);
    for (int i = 0; i < 4; ++i) // resolution, colours used and important
        out.U32(0);
    for (const TPaletteEntry& entry : colors.Palette()) {
        out.U8(entry.Blue);
        out.U8(entry.Green);
        out.U8(entry.Red);
        out.U8(0);
    }
    out.FlushTo(stream);
    for (int y = kIconHeight - 1; y >= 0; --y)
        stream.WriteBuffer(colors.ScanLine(y), static_cast<int64_t>(colors.RowStride()));
    stream.WriteBuffer(icon.Mask.data(), static_cast<int64_t>(icon.Mask.size()));
}

} // namespace

void TIconWriter::SaveBitmapAsIcon(const TBitmap& bitmap, const std::string& path) const
{
    const TIconImage icon = MakeIcon(bitmap);
    WriteFileSafely(path, [&icon](TStream& out) { WriteIcon(icon, out); });
}

void TIconWriter::SaveBitmapAsIcon(const TBitmap& bitmap, TStream& stream) const
{
    WriteIcon(MakeIcon(bitmap), stream);
}
