/*
 * Reads a whole icon file into memory, walks its directory and decodes each entry into a 32-bit
 * bitmap, using the PNG decoder or the bitmap-coded decoder depending on what the entry's bytes
 * hold. ReadFromStream first calls Reset, then fills FHeader, FEntries and FImages in directory
 * order, and only then calls ChooseBestIndex, which reads FEntries and FImages side by side by
 * index. The pixel limit set beforehand applies to each image and to the sum over all images.
 */
#include "IconReader.h"

#include <algorithm>
#include <span>

#include "BinaryCursor.h"
#include "BmpCodec.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"
#include "png/PngCodec.h"

namespace {

constexpr uint32_t kMinInfoHeaderBytes = 40;
constexpr TColor32 kOpaque = 0xFF000000u;

// Result of decoding one entry; ColorCount is the full table size 2^bits for 1, 4 and 8 bits and 0
// otherwise.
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

// Reads the header fields at their fixed offsets; the stored height covers the colour image and
// the AND mask, so it is halved.
TIconDib ReadInfoHeader(std::span<const uint8_t> data, uint64_t pixelLimit)
{
    TBinaryCursor cursor(data);
    TIconDib dib;
    dib.HeaderBytes = cursor.U32LE();
    if (dib.HeaderBytes < kMinInfoHeaderBytes || dib.HeaderBytes > data.size())
        RaiseInvalidIcon("bad image header");
    const int32_t width = cursor.I32LE();
    const int32_t storedHeight = cursor.I32LE();
    cursor.Skip(2); // planes
    dib.Bits = cursor.U16LE();
    const uint32_t compression = cursor.U32LE();
    cursor.Skip(12); // image size and resolution
    dib.ColorsUsed = cursor.U32LE();
    if (dib.Bits != 1 && dib.Bits != 4 && dib.Bits != 8 && dib.Bits != 16 && dib.Bits != 24 && dib.Bits != 32)
        RaiseInvalidIcon("unsupported bit depth");
    if (compression != 0)
        RaiseInvalidIcon("compressed image");
    // A stored height of at least 2 keeps the halved height at 1 or more, e.g. 3 / 2 = 1, while 1
    // / 2 would give 0.
    if (width <= 0 || storedHeight <= 1)
        RaiseInvalidIcon("bad image size");
    dib.Width = width;
    dib.Height = storedHeight / 2;
    CheckImageSize(dib.Width, dib.Height, pixelLimit);
    return dib;
}

TDecoded DecodeBitmapCoded(std::span<const uint8_t> data, uint64_t pixelLimit)
{
    const TIconDib dib = ReadInfoHeader(data, pixelLimit);
    // 1, 4 or 8 bits give 2, 16 or 256 entries; 16, 24 and 32 bits have no table.
    const size_t fullTable = dib.Bits <= 8 ? size_t{1} << dib.Bits : 0;
    // A shorter table is stored when the header says so.
    const size_t tableCount =
        dib.ColorsUsed > 0 && dib.ColorsUsed < fullTable ? static_cast<size_t>(dib.ColorsUsed) : fullTable;
    // E.g. a 40-byte header and a 4-bit image with ColorsUsed 0 give 16 entries of 4 bytes, so the
    // pixels start at byte 104.
    const size_t pixelStart = dib.HeaderBytes + tableCount * 4;
    const size_t stride = CheckedRowBytes(dib.Width, dib.Bits, 4);
    const size_t colorBytes = CheckedMul(stride, static_cast<size_t>(dib.Height));
    // Only the colour rows are required here; the mask may be shorter, as the comment below says.
    if (pixelStart > data.size() || colorBytes > data.size() - pixelStart)
        RaiseInvalidIcon("image data truncated");

    TDibHeader header;
    header.HeaderSize = dib.HeaderBytes;
    header.Width = dib.Width;
    header.Height = dib.Height;
    header.BitCount = static_cast<uint16_t>(dib.Bits);
    header.ColorsUsed = dib.ColorsUsed;
    // The cursor ends where the pixels start, so reading the table stops at that boundary.
    TBinaryCursor table(data.first(pixelStart));
    table.Seek(dib.HeaderBytes);
    const TPalette palette = ReadColorTable(table, header, tableCount);
    // A 32-bit image with alpha values is drawn by them and its mask is
    // ignored; one whose fourth bytes are all 0 is drawn through the mask,
    // and mask rows the data leave out are opaque.
    TIconBitmap image = DecodeIconBitmap(header, palette, data.subspan(pixelStart), pixelLimit);
    // The count reported is the full table size, not the number of entries actually stored.
    return {std::move(image.Image), static_cast<int>(fullTable), image.HasAlpha};
}

TDecoded DecodePngCoded(std::span<const uint8_t> data, uint64_t pixelLimit)
{
    TMemoryStream stream(std::vector<uint8_t>(data.begin(), data.end()));
    TPNGPicture png;
    png.SetPixelLimit(pixelLimit);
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
    // Checking offset against file.size() first keeps file.size() - offset from wrapping around.
    if (size == 0 || offset < kIconHeaderBytes || offset > file.size() || size > file.size() - offset)
        RaiseInvalidIcon("image " + std::to_string(index) + " lies outside the file");
    return file.subspan(offset, size);
}

} // namespace

TInternalIcon::TInternalIcon() = default;
TInternalIcon::~TInternalIcon() = default;

// FPixelLimit is kept, so a limit set once holds for later reads.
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
    // The block covers the stream from its current position to its end.
    const TStreamBlock block(stream);
    const std::span<const uint8_t> file = block.Bytes();
    TIconDirectory directory = ReadIconDirectory(file, kMaxImages);
    FHeader = directory.Header;
    // Directory entries beyond kMaxImages are not decoded; a directory with fewer entries than its
    // count raises.
    const size_t count = std::min<size_t>(FHeader.Count, kMaxImages);
    if (directory.Entries.size() < count)
        throw EReadError("Stream read error");
    FEntries = std::move(directory.Entries);

    uint64_t pixels = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> data = EntryData(file, FEntries[i], i);
        TDecoded decoded =
            IsPngCoded(data) ? DecodePngCoded(data, FPixelLimit) : DecodeBitmapCoded(data, FPixelLimit);
        // All images together stay within the limit of one picture.
        pixels += static_cast<uint64_t>(decoded.Bitmap.Width()) * static_cast<uint64_t>(decoded.Bitmap.Height());
        if (pixels > FPixelLimit)
            RaiseInvalidIcon("images too large: " + PixelLimitText(FPixelLimit));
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
        // Each entry is compared with the entry just before it, not with the current best. Widths
        // 16, 32, 48 with counts 16, 256, 0 pick index 1 and then index 2.
        if (EntrySide(FEntries[i].Width) > FFirstWidth && (colors == 0 || FImages[i - 1].ColorCount < colors))
            FBestIndex = static_cast<int>(i);
    }
}

TIconImageRef TInternalIcon::ImageAt(int index) const
{
    // An index out of range yields a reference with a null Bitmap.
    if (index < 0 || index >= ImageCount())
        return {};
    const TImage& image = FImages[static_cast<size_t>(index)];
    return {image.Bitmap.get(), image.ColorCount, image.HasAlpha};
}
