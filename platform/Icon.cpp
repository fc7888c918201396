#include "Icon.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BinaryCursor.h"
#include "Bitmap32.h"
#include "BmpCodec.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "LittleEndianBuffer.h"
#include "ImageLimits.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TIcon, TGraphic)

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr int kPreferredSize = 32;

[[noreturn]] void Invalid(const char* detail)
{
    throw EInvalidGraphic(Format("Icon image is not valid (%s)", detail));
}

struct TIconEntry {
    int Width = 0;
    int Height = 0;
    int Depth = 0;
    bool Png = false;
    std::span<const uint8_t> Data;
};

bool IsPngData(std::span<const uint8_t> data)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data.size() >= 8 && std::memcmp(data.data(), signature, 8) == 0;
}

// The directory's colour depth is often 0; the DIB header knows better.
int EntryDepth(const TIconEntry& entry, int directoryBits, int colorCount)
{
    if (!entry.Png && entry.Data.size() >= 16) {
        TBinaryCursor c(entry.Data);
        c.Seek(c.U32LE() == 12 ? 10 : 14);
        int bits = c.U16LE();
        if (bits > 0)
            return bits;
    }
    if (directoryBits > 0)
        return directoryBits;
    return colorCount == 0 ? 8 : std::bit_width(static_cast<unsigned>(colorCount - 1));
}

std::vector<TIconEntry> ReadDirectory(std::span<const uint8_t> file)
{
    TBinaryCursor c(file);
    if (file.size() < kDirectorySize)
        Invalid("truncated header");
    uint16_t reserved = c.U16LE(), type = c.U16LE(), count = c.U16LE();
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        Invalid("no icon header");
    if (file.size() < kDirectorySize + kEntrySize * count)
        Invalid("truncated directory");
    std::vector<TIconEntry> entries;
    for (int i = 0; i < count; ++i) {
        TIconEntry e;
        e.Width = c.U8();
        e.Height = c.U8();
        int colorCount = c.U8();
        c.Skip(3); // reserved, planes (or hot spot x)
        int bits = c.U16LE();
        c.Skip(4); // the image's byte count: often wrong, and its header knows better
        uint32_t offset = c.U32LE();
        if (e.Width == 0)
            e.Width = 256;
        if (e.Height == 0)
            e.Height = 256;
        if (offset < kDirectorySize || offset >= file.size())
            continue; // an entry that points nowhere cannot be chosen
        e.Data = file.subspan(offset);
        e.Png = IsPngData(e.Data);
        e.Depth = EntryDepth(e, bits, colorCount);
        entries.push_back(e);
    }
    if (entries.empty())
        Invalid("no image data");
    return entries;
}

// The image nearest to 32 x 32, and of those the one with the most colours.
const TIconEntry& ChooseEntry(const std::vector<TIconEntry>& entries)
{
    const TIconEntry* best = nullptr;
    int bestDistance = 0;
    for (const TIconEntry& e : entries) {
        int distance = std::abs(e.Width - kPreferredSize) + std::abs(e.Height - kPreferredSize);
        if (best == nullptr || distance < bestDistance || (distance == bestDistance && e.Depth > best->Depth)) {
            best = &e;
            bestDistance = distance;
        }
    }
    return *best;
}

bool AnyAlpha(std::span<const uint8_t> bits, const TDibHeader& header)
{
    size_t rowBytes = CheckedRowBytes(header.Width, 32, 4);
    for (int y = 0; y < header.Height; ++y)
        for (int x = 0; x < header.Width; ++x)
            if (bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4 + 3] != 0)
                return true;
    return false;
}

// Clears the alpha of every pixel the AND mask marks transparent (bit 1).
void ApplyAndMask(TBitmap& image, std::span<const uint8_t> mask)
{
    size_t rowBytes = CheckedRowBytes(image.Width(), 1, 4);
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* src = mask.data() + static_cast<size_t>(image.Height() - 1 - y) * rowBytes;
        uint8_t* dst = image.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x)
            if ((src[x >> 3] >> (7 - (x & 7))) & 1)
                dst[4 * x + 3] = 0;
    }
}

TBitmap DecodeEntry(const TIconEntry& entry)
{
    if (entry.Png)
        throw EInvalidGraphic("PNG-compressed icons are not supported by this reader");
    TBinaryCursor c(entry.Data);
    TDibHeader header = ReadDibHeader(c);
    // The header counts the rows of the colour image and the mask together.
    header.Height /= 2;
    header.TopDown = false;
    CheckImageSize(header.Width, header.Height);
    TPalette palette = ReadPackedColorTable(c, header);
    std::span<const uint8_t> bits(c.Current(), c.Remaining());
    TBitmap image;
    DecodeDibPixels(header, palette, bits, image);
    bool ownAlpha = header.BitCount == 32 && header.Compression == BI_RGB && AnyAlpha(bits, header);
    image.SetPixelFormat(pf32bit);
    if (ownAlpha || header.Compression != BI_RGB)
        return image;
    size_t colorBytes =
        CheckedMul(CheckedRowBytes(header.Width, header.BitCount, 4), static_cast<size_t>(header.Height));
    size_t maskBytes = CheckedMul(CheckedRowBytes(header.Width, 1, 4), static_cast<size_t>(header.Height));
    if (bits.size() < CheckedAdd(colorBytes, maskBytes))
        Invalid("mask truncated");
    ApplyAndMask(image, bits.subspan(colorBytes, maskBytes));
    return image;
}

} // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

int TIcon::Width() const
{
    return FImage.Width();
}

int TIcon::Height() const
{
    return FImage.Height();
}

void TIcon::LoadFromStream(TStream& stream)
{
    const TStreamBlock file(stream);
    try {
        std::vector<TIconEntry> entries = ReadDirectory(file.Bytes());
        FImage = DecodeEntry(ChooseEntry(entries));
    } catch (const EReadError&) {
        Invalid("truncated file");
    }
}

void TIcon::SaveToStream(TStream& stream)
{
    if (FImage.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty icon");
    int width = FImage.Width(), height = FImage.Height();
    size_t colorBytes = CheckedMul(static_cast<size_t>(width) * 4, static_cast<size_t>(height));
    size_t maskStride = CheckedRowBytes(width, 1, 4);
    size_t maskBytes = CheckedMul(maskStride, static_cast<size_t>(height));
    size_t imageBytes = 40 + colorBytes + maskBytes;
    if (imageBytes > UINT32_MAX - 22)
        throw EInvalidGraphicOperation("Icon too large");

    TLittleEndianBuffer out;
    out.U16(0);
    out.U16(1); // icon
    out.U16(1); // one image
    out.U8(static_cast<uint8_t>(width >= 256 ? 0 : width));
    out.U8(static_cast<uint8_t>(height >= 256 ? 0 : height));
    out.U8(0); // no colour table
    out.U8(0);
    out.U16(1);  // planes
    out.U16(32); // bits
    out.U32(static_cast<uint32_t>(imageBytes));
    out.U32(22);
    out.U32(40);
    out.U32(static_cast<uint32_t>(width));
    out.U32(static_cast<uint32_t>(height) * 2);
    out.U16(1);
    out.U16(32);
    out.U32(BI_RGB);
    out.U32(static_cast<uint32_t>(colorBytes + maskBytes));
    for (int i = 0; i < 4; ++i)
        out.U32(0);

    out.FlushTo(stream);

    TBitmap image(FImage);
    image.SetPixelFormat(pf32bit);
    for (int y = height - 1; y >= 0; --y)
        stream.WriteBuffer(image.ScanLine(y), static_cast<int64_t>(width) * 4);
    std::vector<uint8_t> mask(maskBytes, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.ScanLine(y);
        uint8_t* maskRow = mask.data() + static_cast<size_t>(height - 1 - y) * maskStride;
        for (int x = 0; x < width; ++x)
            if (row[4 * x + 3] == 0)
                maskRow[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
    stream.WriteBuffer(mask.data(), static_cast<int64_t>(mask.size()));
}

void TIcon::Assign(const TGraphic& source)
{
    const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
    if (bitmap == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    TBitmap image(*bitmap);
    bool keyed = image.Transparent() && image.PixelFormat() != pf32bit && !image.Empty();
    TColor32 key = keyed ? (Color32FromColor(image.TransparentColor()) & 0xFFFFFFu) : 0;
    image.SetPixelFormat(pf32bit);
    if (keyed) {
        // A bitmap's transparent colour becomes the icon's mask.
        for (int y = 0; y < image.Height(); ++y) {
            uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < image.Width(); ++x) {
                TColor32 c = Color32(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                if ((c & 0xFFFFFFu) == key)
                    row[4 * x + 3] = 0;
            }
        }
    }
    image.SetTransparent(false);
    FImage = std::move(image);
}

bool TIcon::AssignTo(TGraphic& dest) const
{
    if (auto* icon = dynamic_cast<TIcon*>(&dest)) {
        icon->FImage = FImage;
        return true;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        *bitmap = FImage;
        return true;
    }
    return false;
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (FImage.Empty() || rect.IsEmpty())
        return;
    TBitmap32 image(FImage.Width(), FImage.Height());
    for (int y = 0; y < FImage.Height(); ++y)
        FImage.ReadRow32(y, image.ScanLine(y));
    if (rect.Width() == image.Width() && rect.Height() == image.Height()) {
        canvas.AlphaBlend(rect.Left, rect.Top, image);
        return;
    }
    TBitmap32 stretched(rect.Width(), rect.Height());
    image.StretchTo(stretched, Rect(0, 0, rect.Width(), rect.Height()));
    canvas.AlphaBlend(rect.Left, rect.Top, stretched);
}
