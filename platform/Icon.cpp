/*
 * Reads Windows icon files into one 32-bit image and writes such an image back as a one-entry
 * icon. Loading runs ReadEntries, which parses the directory and drops entries pointing outside
 * the file, then ChooseEntry, then DecodeEntry, which hands the bitmap-coded image to
 * DecodeIconBitmap and turns the AND mask into alpha. FImage is the only state, and every path
 * leaves it pf32bit with alpha 0 where the icon is transparent. Assign turns a bitmap's
 * transparent colour into alpha, and Draw alpha-blends FImage, stretching it when the rectangle
 * differs in size.
 */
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

// Whether any fourth byte of a 32-bit image's stored rows is not 0.
bool AnyAlpha(std::span<const uint8_t> bits, const TDibHeader& header)
{
    // At 32 bits a row is already a multiple of 4 bytes, so rowBytes is Width*4; for example,
    // Width 3 gives 12.
    size_t rowBytes = CheckedRowBytes(header.Width, 32, 4);
    for (int y = 0; y < header.Height; ++y)
        for (int x = 0; x < header.Width; ++x)
            if (bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4 + 3] != 0)
                return true;
    return false;
}

// Alpha from the AND mask: 0 where its bit is 1, else 255. Rows the data
// leave out count as opaque.
void ApplyAndMask(std::span<const uint8_t> mask, size_t stride, TBitmap& image)
{
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* row = image.ScanLine(y);
        // Mask rows are stored bottom row first, so scanline y reads stored row Height-1-y; with
        // Height 16, y 0 starts at 15*stride.
        const size_t start = static_cast<size_t>(image.Height() - 1 - y) * stride;
        for (int x = 0; x < image.Width(); ++x) {
            const size_t at = start + static_cast<size_t>(x >> 3);
            // The leftmost pixel is the byte's most significant bit: x 10 reads byte 1, shifted
            // right by 5. A byte beyond the data leaves the pixel opaque.
            const bool transparent = at < mask.size() && ((mask[at] >> (7 - (x & 7))) & 1);
            row[static_cast<size_t>(x) * 4 + 3] = transparent ? 0 : 255;
        }
    }
}

} // namespace

TIconDirectory ReadIconDirectory(std::span<const uint8_t> file, size_t maxEntries)
{
    TBinaryCursor cursor(file);
    TIconDirectory directory;
    TIconDirectoryHeader& header = directory.Header;
    header.Reserved = cursor.U16LE();
    header.Type = cursor.U16LE();
    header.Count = cursor.U16LE();
    if (header.Reserved != 0 || (header.Type != 1 && header.Type != 2))
        RaiseInvalidIcon("no icon header");
    // The count is capped by what the bytes after the header hold whole; 40 remaining bytes give 2
    // entries. Callers compare Entries.size() with Header.Count to detect a truncated directory.
    const size_t count = std::min<size_t>({header.Count, maxEntries, cursor.Remaining() / kIconEntryBytes});
    for (size_t i = 0; i < count; ++i) {
        TIconDirectoryEntry entry;
        entry.Width = cursor.U8();
        entry.Height = cursor.U8();
        entry.ColorCount = cursor.U8();
        entry.Reserved = cursor.U8();
        entry.Planes = cursor.U16LE();
        entry.BitCount = cursor.U16LE();
        entry.BytesInResource = cursor.U32LE();
        entry.ImageOffset = cursor.U32LE();
        directory.Entries.push_back(entry);
    }
    return directory;
}

bool IsPngCoded(std::span<const uint8_t> image)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return image.size() >= 8 && std::memcmp(image.data(), signature, 8) == 0;
}

void RaiseInvalidIcon(const std::string& detail)
{
    throw EInvalidGraphic("Icon image is not valid (" + detail + ")");
}

TIconBitmap DecodeIconBitmap(const TDibHeader& header, const TPalette& palette, std::span<const uint8_t> pixels,
                             uint64_t pixelLimit)
{
    TIconBitmap result;
    DecodeDibPixels(header, palette, pixels, result.Image, pixelLimit);
    // Only uncompressed 32-bit images with at least one nonzero alpha byte keep their own alpha.
    // An all-zero alpha channel falls through to the mask.
    result.HasAlpha = header.BitCount == 32 && header.Compression == BI_RGB && AnyAlpha(pixels, header);
    result.Image.SetPixelFormat(pf32bit);
    if (result.HasAlpha || header.Compression != BI_RGB)
        return result;
    const size_t rows = static_cast<size_t>(header.Height);
    // The mask starts after the padded colour rows. At width 20 and 8 bits, a colour row is 20
    // bytes and a mask row is 4 (20 bits round up to 3 bytes, padded to 4).
    const size_t colorBytes = CheckedMul(CheckedRowBytes(header.Width, header.BitCount, 4), rows);
    const size_t maskStride = CheckedRowBytes(header.Width, 1, 4);
    result.MaskCut = pixels.size() < CheckedAdd(colorBytes, CheckedMul(maskStride, rows));
    // Clamping the offset turns data that end inside the colour rows into an empty mask, so every
    // pixel stays opaque.
    ApplyAndMask(pixels.subspan(std::min(colorBytes, pixels.size())), maskStride, result.Image);
    return result;
}

// ---------------------------------------------------------------------------
// TIcon

namespace {

constexpr int kPreferredSize = 32;

// An entry TIcon can choose: its image runs to the end of the file (the
// directory's byte count is often wrong, and the image's header knows better).
struct TIconEntry {
    int Width = 0;
    int Height = 0;
    int Depth = 0;
    bool Png = false;
    std::span<const uint8_t> Data;
};

// The directory's colour depth is often 0; the DIB header knows better.
int EntryDepth(const TIconEntry& entry, int directoryBits, int colorCount)
{
    if (!entry.Png && entry.Data.size() >= 16) {
        TBinaryCursor c(entry.Data);
        // A header size of 12 is the core header, where the bit count sits at offset 10; larger
        // headers keep it at 14, which is why 16 bytes are required.
        c.Seek(c.U32LE() == 12 ? 10 : 14);
        int bits = c.U16LE();
        if (bits > 0)
            return bits;
    }
    if (directoryBits > 0)
        return directoryBits;
    // This is the fallback from the colour count: 16 colours give bit_width(15) = 4, 2 give 1, and
    // 0 is taken as 8.
    return colorCount == 0 ? 8 : std::bit_width(static_cast<unsigned>(colorCount - 1));
}

// Every entry of the directory, which must be whole; entries that point
// outside the file are left out.
std::vector<TIconEntry> ReadEntries(std::span<const uint8_t> file)
{
    if (file.size() < kIconHeaderBytes)
        RaiseInvalidIcon("truncated header");
    // SIZE_MAX reads every entry the bytes hold, so the size check below detects a directory cut
    // short.
    const TIconDirectory directory = ReadIconDirectory(file, SIZE_MAX);
    if (directory.Header.Count == 0)
        RaiseInvalidIcon("no icon header");
    if (directory.Entries.size() < directory.Header.Count)
        RaiseInvalidIcon("truncated directory");
    std::vector<TIconEntry> entries;
    for (const TIconDirectoryEntry& d : directory.Entries) {
        if (d.ImageOffset < kIconHeaderBytes || d.ImageOffset >= file.size())
            continue; // an entry that points nowhere cannot be chosen
        TIconEntry e;
        e.Width = EntrySide(d.Width);
        e.Height = EntrySide(d.Height);
        // The image runs to the end of the file, not to BytesInResource.
        e.Data = file.subspan(d.ImageOffset);
        e.Png = IsPngCoded(e.Data);
        e.Depth = EntryDepth(e, d.BitCount, d.ColorCount);
        entries.push_back(e);
    }
    if (entries.empty())
        RaiseInvalidIcon("no image data");
    return entries;
}

// The image nearest to 32 x 32, and of those the one with the most colours.
const TIconEntry& ChooseEntry(const std::vector<TIconEntry>& entries)
{
    const TIconEntry* best = nullptr;
    int bestDistance = 0;
    for (const TIconEntry& e : entries) {
        // The distance sums both sides' offsets from 32, so 16x16 and 48x48 both score 32. The
        // greater depth breaks the tie, and on equal depth the earlier entry stays.
        int distance = std::abs(e.Width - kPreferredSize) + std::abs(e.Height - kPreferredSize);
        if (best == nullptr || distance < bestDistance || (distance == bestDistance && e.Depth > best->Depth)) {
            best = &e;
            bestDistance = distance;
        }
    }
    // ReadEntries raises on an empty list, so best is set here.
    return *best;
}

// Any header the BMP codec reads; a mask must be whole.
TBitmap DecodeEntry(const TIconEntry& entry, uint64_t pixelLimit)
{
    if (entry.Png)
        throw EInvalidGraphic("PNG-compressed icons are not supported by this reader");
    TBinaryCursor c(entry.Data);
    TDibHeader header = ReadDibHeader(c, pixelLimit);
    // The header counts the rows of the colour image and the mask together.
    header.Height /= 2;
    // The mask walk in ApplyAndMask reads rows bottom first, so the colour rows are decoded bottom
    // first too.
    header.TopDown = false;
    // The size is checked again with the halved height, which is the size actually allocated.
    CheckImageSize(header.Width, header.Height, pixelLimit);
    TPalette palette = ReadPackedColorTable(c, header);
    TIconBitmap image = DecodeIconBitmap(header, palette, std::span<const uint8_t>(c.Current(), c.Remaining()),
                                         pixelLimit);
    // DecodeIconBitmap tolerates a short mask, but TIcon rejects it.
    if (image.MaskCut)
        RaiseInvalidIcon("mask truncated");
    return std::move(image.Image);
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
        FImage = DecodeEntry(ChooseEntry(ReadEntries(file.Bytes())), PixelLimit());
    } catch (const EReadError&) {
        RaiseInvalidIcon("truncated file");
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
    // The 40 bytes are the info header. At 32x32 this is 40 + 4096 + 128 = 4264 bytes.
    size_t imageBytes = 40 + colorBytes + maskBytes;
    // The image offset of 22 (the 6-byte header plus one 16-byte entry) plus the image must fit
    // the 32-bit size fields.
    if (imageBytes > UINT32_MAX - 22)
        throw EInvalidGraphicOperation("Icon too large");

    TLittleEndianBuffer out;
    out.U16(0);
    out.U16(1); // icon
    out.U16(1); // one image
    // A side of 256 or more is written as 0, which EntrySide reads back as 256.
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
    // The stored height counts the colour rows and the mask rows together, as DecodeEntry expects
    // when it halves it.
    out.U32(static_cast<uint32_t>(height) * 2);
    out.U16(1);
    out.U16(32);
    out.U32(BI_RGB);
    out.U32(static_cast<uint32_t>(colorBytes + maskBytes));
    // The resolution and palette-count fields are all written as 0.
    for (int i = 0; i < 4; ++i)
        out.U32(0);

    out.FlushTo(stream);

    // Converting a copy leaves FImage's format untouched.
    TBitmap image(FImage);
    image.SetPixelFormat(pf32bit);
    // Colour rows are written bottom row first.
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
    // Only non-32-bit bitmaps use the colour key; a 32-bit bitmap keeps its own alpha.
    bool keyed = image.Transparent() && image.PixelFormat() != pf32bit && !image.Empty();
    // Only the 24 colour bits are compared, so the key's top byte never matters.
    TColor32 key = keyed ? (Color32FromColor(image.TransparentColor()) & 0xFFFFFFu) : 0;
    image.SetPixelFormat(pf32bit);
    if (keyed) {
        // A bitmap's transparent colour becomes the icon's mask.
        for (int y = 0; y < image.Height(); ++y) {
            uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < image.Width(); ++x) {
                // Row bytes are blue, green, red, alpha, so indices 2, 1 and 0 rebuild the colour
                // for comparison with the key.
                TColor32 c = Color32(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                if ((c & 0xFFFFFFu) == key)
                    row[4 * x + 3] = 0;
            }
        }
    }
    // The transparency now lives in the alpha channel, so the colour key is cleared.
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
    // ReadRow32 copies each row into a TBitmap32 for the canvas's alpha blend.
    TBitmap32 image(FImage.Width(), FImage.Height());
    for (int y = 0; y < FImage.Height(); ++y)
        FImage.ReadRow32(y, image.ScanLine(y));
    // An equal size is blended directly; any other rectangle gets a stretched copy of exactly its
    // size.
    if (rect.Width() == image.Width() && rect.Height() == image.Height()) {
        canvas.AlphaBlend(rect.Left, rect.Top, image);
        return;
    }
    TBitmap32 stretched(rect.Width(), rect.Height());
    image.StretchTo(stretched, Rect(0, 0, rect.Width(), rect.Height()));
    canvas.AlphaBlend(rect.Left, rect.Top, stretched);
}
