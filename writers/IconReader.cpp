#include "IconReader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"
#include "png/PngCodec.h"

namespace {

constexpr size_t kDirectoryHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint32_t kMinInfoHeaderBytes = 40;
constexpr TColor32 kOpaque = 0xFF000000u;

[[noreturn]] void Invalid(const std::string& detail)
{
    throw EInvalidGraphic("Icon image is not valid (" + detail + ")");
}

bool IsPngCoded(std::span<const uint8_t> data)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data.size() >= 8 && std::memcmp(data.data(), signature, 8) == 0;
}

TIconDirectoryEntry ReadEntry(TBinaryCursor& cursor)
{
    TIconDirectoryEntry entry;
    entry.Width = cursor.U8();
    entry.Height = cursor.U8();
    entry.ColorCount = cursor.U8();
    entry.Reserved = cursor.U8();
    entry.Planes = cursor.U16LE();
    entry.BitCount = cursor.U16LE();
    entry.BytesInResource = cursor.U32LE();
    entry.ImageOffset = cursor.U32LE();
    return entry;
}

struct TDecoded {
    TBitmap Bitmap;
    int ColorCount = 0;
    bool HasAlpha = false;
};

// The info header of a bitmap-coded image, with the fields the decoder uses.
struct TIconDib {
    uint32_t HeaderBytes = 0;
    int Width = 0;
    int Height = 0; // of the colour image, half the stored height
    int Bits = 0;
    uint32_t ColorsUsed = 0;
};

TIconDib ReadInfoHeader(std::span<const uint8_t> data)
{
    TBinaryCursor cursor(data);
    TIconDib dib;
    dib.HeaderBytes = cursor.U32LE();
    if (dib.HeaderBytes < kMinInfoHeaderBytes || dib.HeaderBytes > data.size())
        Invalid("bad image header");
    const int32_t width = cursor.I32LE();
    const int32_t storedHeight = cursor.I32LE();
    cursor.Skip(2); // planes
    dib.Bits = cursor.U16LE();
    const uint32_t compression = cursor.U32LE();
    cursor.Skip(12); // image size and resolution
    dib.ColorsUsed = cursor.U32LE();
    if (dib.Bits != 1 && dib.Bits != 4 && dib.Bits != 8 && dib.Bits != 16 && dib.Bits != 24 && dib.Bits != 32)
        Invalid("unsupported bit depth");
    if (compression != 0)
        Invalid("compressed image");
    if (width <= 0 || storedHeight <= 1)
        Invalid("bad image size");
    dib.Width = width;
    dib.Height = storedHeight / 2;
    CheckImageSize(dib.Width, dib.Height);
    return dib;
}

TPalette ReadIconColorTable(std::span<const uint8_t> data, size_t start, size_t count)
{
    TPalette palette(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* quad = data.data() + start + i * 4;
        palette[i] = TPaletteEntry{quad[2], quad[1], quad[0], 0};
    }
    return palette;
}

// One stored row (bottom-up rows) into B, G, R, A bytes with alpha 255.
void DecodeRow(const uint8_t* source, const TIconDib& dib, const TPalette& palette, uint8_t* out)
{
    const int width = dib.Width;
    auto put = [out](int x, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = out + static_cast<size_t>(x) * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
    };
    auto putIndex = [&](int x, unsigned index) {
        if (index < palette.size())
            put(x, palette[index].Red, palette[index].Green, palette[index].Blue);
        else
            put(x, 0, 0, 0);
    };
    switch (dib.Bits) {
    case 1:
        for (int x = 0; x < width; ++x)
            putIndex(x, (source[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            putIndex(x, (source[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu);
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            putIndex(x, source[x]);
        break;
    case 16:
        for (int x = 0; x < width; ++x) {
            const uint16_t v = LoadU16LE(source + static_cast<size_t>(x) * 2);
            put(x, Expand5((v >> 10) & 31u), Expand5((v >> 5) & 31u), Expand5(v & 31u));
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = source + static_cast<size_t>(x) * 3;
            put(x, p[2], p[1], p[0]);
        }
        break;
    default: // 32: the fourth byte is alpha
        std::memcpy(out, source, static_cast<size_t>(width) * 4);
        break;
    }
}

bool AnyAlpha(const TBitmap& image)
{
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x)
            if (row[static_cast<size_t>(x) * 4 + 3] != 0)
                return true;
    }
    return false;
}

// Alpha from the AND mask: 0 where its bit is 1. Rows the data leave out
// count as opaque.
void ApplyMask(std::span<const uint8_t> mask, size_t stride, TBitmap& image)
{
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* row = image.ScanLine(y);
        const size_t start = static_cast<size_t>(image.Height() - 1 - y) * stride;
        for (int x = 0; x < image.Width(); ++x) {
            const size_t at = start + static_cast<size_t>(x >> 3);
            const bool transparent = at < mask.size() && ((mask[at] >> (7 - (x & 7))) & 1);
            row[static_cast<size_t>(x) * 4 + 3] = transparent ? 0 : 255;
        }
    }
}

TDecoded DecodeBitmapCoded(std::span<const uint8_t> data)
{
    const TIconDib dib = ReadInfoHeader(data);
    const size_t fullTable = dib.Bits <= 8 ? size_t{1} << dib.Bits : 0;
    // A shorter table is stored when the header says so.
    const size_t tableCount =
        dib.ColorsUsed > 0 && dib.ColorsUsed < fullTable ? static_cast<size_t>(dib.ColorsUsed) : fullTable;
    const size_t pixelStart = dib.HeaderBytes + tableCount * 4;
    const size_t stride = CheckedRowBytes(dib.Width, dib.Bits, 4);
    const size_t colorBytes = CheckedMul(stride, static_cast<size_t>(dib.Height));
    if (pixelStart > data.size() || colorBytes > data.size() - pixelStart)
        Invalid("image data truncated");

    TDecoded decoded;
    decoded.ColorCount = static_cast<int>(fullTable);
    const TPalette palette = ReadIconColorTable(data, dib.HeaderBytes, tableCount);
    TBitmap& image = decoded.Bitmap;
    image.SetPixelFormat(pf32bit);
    image.SetSize(dib.Width, dib.Height);
    for (int y = 0; y < dib.Height; ++y)
        DecodeRow(data.data() + pixelStart + static_cast<size_t>(y) * stride, dib, palette,
                  image.ScanLine(dib.Height - 1 - y));
    // A 32-bit image with alpha values is drawn by them and its mask is
    // ignored; one whose fourth bytes are all 0 is drawn through the mask.
    decoded.HasAlpha = dib.Bits == 32 && AnyAlpha(image);
    if (!decoded.HasAlpha)
        ApplyMask(data.subspan(pixelStart + colorBytes), CheckedRowBytes(dib.Width, 1, 4), image);
    return decoded;
}

TDecoded DecodePngCoded(std::span<const uint8_t> data)
{
    TMemoryStream stream(std::vector<uint8_t>(data.begin(), data.end()));
    TPNGPicture png;
    png.LoadFromStream(stream);
    TDecoded decoded;
    const TTransparencyKind kind = png.TransparencyKind();
    decoded.HasAlpha = kind != TTransparencyKind::tkNone;
    // A tRNS key colour of a grey or colour image makes its pixels transparent.
    const bool keyed = kind == TTransparencyKind::tkKey && png.AlphaRow(0) == nullptr;
    const TColor32 key = Color32FromColor(png.TransparentColor()) & ~kOpaque;
    TBitmap& image = decoded.Bitmap;
    image.SetPixelFormat(pf32bit);
    image.SetSize(png.Width(), png.Height());
    std::vector<TColor32> row(static_cast<size_t>(png.Width()));
    for (int y = 0; y < png.Height(); ++y) {
        png.ReadRow32(y, row.data());
        if (keyed)
            for (TColor32& c : row)
                c = (c & ~kOpaque) == key ? c & ~kOpaque : c | kOpaque;
        image.WriteRow32(y, row.data());
    }
    return decoded;
}

// The bytes of an entry, which must lie inside the file.
std::span<const uint8_t> EntryData(std::span<const uint8_t> file, const TIconDirectoryEntry& entry, size_t index)
{
    const size_t offset = entry.ImageOffset;
    const size_t size = entry.BytesInResource;
    if (size == 0 || offset < kDirectoryHeaderBytes || offset > file.size() || size > file.size() - offset)
        Invalid("image " + std::to_string(index) + " lies outside the file");
    return file.subspan(offset, size);
}

} // namespace

TInternalIcon::TInternalIcon() = default;
TInternalIcon::~TInternalIcon() = default;

void TInternalIcon::Reset()
{
    FImages.clear();
    FEntries.clear();
    FHeader = {};
    FFirstWidth = 0;
    FBestIndex = 0;
}

void TInternalIcon::ReadFromFile(const std::string& fileName)
{
    TMemoryStream file(ReadFileBytes(fileName));
    ReadFromStream(file);
}

void TInternalIcon::ReadFromStream(TStream& stream)
{
    Reset();
    const TStreamBlock block(stream);
    const std::span<const uint8_t> file = block.Bytes();
    TBinaryCursor cursor(file);
    FHeader.Reserved = cursor.U16LE();
    FHeader.Type = cursor.U16LE();
    FHeader.Count = cursor.U16LE();
    if (FHeader.Reserved != 0 || (FHeader.Type != 1 && FHeader.Type != 2))
        Invalid("no icon header");
    const size_t count = std::min<size_t>(FHeader.Count, kMaxImages);
    if (file.size() < kDirectoryHeaderBytes + count * kEntryBytes)
        throw EReadError("Stream read error");
    for (size_t i = 0; i < count; ++i)
        FEntries.push_back(ReadEntry(cursor));

    uint64_t pixels = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> data = EntryData(file, FEntries[i], i);
        TDecoded decoded = IsPngCoded(data) ? DecodePngCoded(data) : DecodeBitmapCoded(data);
        // All images together stay within the limit of one picture.
        pixels += static_cast<uint64_t>(decoded.Bitmap.Width()) * static_cast<uint64_t>(decoded.Bitmap.Height());
        if (pixels > MaxImagePixels())
            Invalid("images too large: " + PixelLimitText());
        FImages.push_back(
            {std::make_unique<TBitmap>(std::move(decoded.Bitmap)), decoded.ColorCount, decoded.HasAlpha});
    }
    ChooseBestIndex();
}

void TInternalIcon::ChooseBestIndex()
{
    FBestIndex = 0;
    if (FImages.empty())
        return;
    FFirstWidth = EntrySide(FEntries[0].Width);
    for (size_t i = 1; i < FImages.size(); ++i) {
        const int colors = FImages[i].ColorCount;
        if (EntrySide(FEntries[i].Width) > FFirstWidth && (colors == 0 || FImages[i - 1].ColorCount < colors))
            FBestIndex = static_cast<int>(i);
    }
}

TIconImageRef TInternalIcon::ImageAt(int index) const
{
    if (index < 0 || index >= ImageCount())
        return {};
    const TImage& image = FImages[static_cast<size_t>(index)];
    return {image.Bitmap.get(), image.ColorCount, image.HasAlpha};
}
