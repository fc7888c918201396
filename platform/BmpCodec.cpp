#include "BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "BinaryCursor.h"
#include "Bitmap32.h"
#include "Exceptions.h"
#include "LittleEndianBuffer.h"
#include "ImageLimits.h"
#include "Stream.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

[[noreturn]] void Invalid(const char* detail)
{
    throw EInvalidGraphic(Format("Bitmap image is not valid (%s)", detail));
}

// ---------------------------------------------------------------------------
// Header parsing

void ReadOs2CoreHeader(TBinaryCursor& h, TDibHeader& header)
{
    header.Width = h.U16LE();
    header.Height = h.U16LE();
    header.Planes = h.U16LE();
    header.BitCount = h.U16LE();
    header.Os2 = true;
    header.PaletteEntrySize = 3;
}

// OS/2 2.x headers may stop after any field past the bit count.
void ReadOs2InfoHeader(TBinaryCursor& h, TDibHeader& header)
{
    header.Width = h.I32LE();
    int32_t height = h.I32LE();
    header.Height = height;
    header.Planes = h.U16LE();
    header.BitCount = h.U16LE();
    header.Os2 = true;
    if (h.Remaining() >= 4)
        header.Compression = h.U32LE();
    if (h.Remaining() >= 16) {
        h.Skip(12); // image size, resolution
        header.ColorsUsed = h.U32LE();
    }
}

void ReadWindowsInfoHeader(TBinaryCursor& h, TBinaryCursor& after, TDibHeader& header)
{
    header.Width = h.I32LE();
    header.Height = h.I32LE();
    header.Planes = h.U16LE();
    header.BitCount = h.U16LE();
    header.Compression = h.U32LE();
    h.Skip(12); // image size, resolution
    header.ColorsUsed = h.U32LE();
    h.Skip(4); // important colours
    if (header.Compression != BI_BITFIELDS && header.Compression != BI_ALPHABITFIELDS)
        return;
    header.HasMasks = true;
    int count = header.Compression == BI_ALPHABITFIELDS ? 4 : 3;
    if (header.HeaderSize >= 52) {
        // The masks live in the larger headers themselves.
        for (int i = 0; i < 3; ++i)
            header.Masks[i] = h.U32LE();
        if (header.HeaderSize >= 56)
            header.Masks[3] = h.U32LE();
        return;
    }
    for (int i = 0; i < count; ++i)
        header.Masks[i] = after.U32LE();
    header.InfoBytes += static_cast<size_t>(count) * 4;
}

bool IsOs2InfoHeaderSize(uint32_t size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

void ValidateHeader(TDibHeader& header, int32_t rawHeight, uint64_t pixelLimit)
{
    if (rawHeight == INT32_MIN)
        Invalid("height out of range");
    header.TopDown = rawHeight < 0;
    header.Height = rawHeight < 0 ? -rawHeight : rawHeight;
    CheckImageSize(header.Width, header.Height, pixelLimit);
}

} // namespace

size_t TDibHeader::DeclaredColorCount() const
{
    if (BitCount <= 8) {
        size_t full = size_t{1} << BitCount;
        return ColorsUsed == 0 ? full : std::min<size_t>(ColorsUsed, full);
    }
    return 0;
}

TDibHeader ReadDibHeader(TBinaryCursor& cursor, uint64_t pixelLimit)
{
    TDibHeader header;
    size_t start = cursor.Position();
    if (cursor.Remaining() < 4)
        Invalid("truncated header");
    header.HeaderSize = cursor.U32LE();
    cursor.Seek(start);
    if (header.HeaderSize < 12 || (header.HeaderSize > 12 && header.HeaderSize < 16) ||
        header.HeaderSize > cursor.Remaining())
        Invalid(header.HeaderSize > cursor.Remaining() ? "truncated header" : "unknown header size");
    TBinaryCursor h = cursor.Sub(header.HeaderSize);
    h.Skip(4);
    header.InfoBytes = header.HeaderSize;
    if (header.HeaderSize == 12)
        ReadOs2CoreHeader(h, header);
    else if (IsOs2InfoHeaderSize(header.HeaderSize))
        ReadOs2InfoHeader(h, header);
    else
        ReadWindowsInfoHeader(h, cursor, header);
    ValidateHeader(header, header.Height, pixelLimit);
    return header;
}

TPalette ReadColorTable(TBinaryCursor& cursor, const TDibHeader& header, size_t count)
{
    TPalette palette(count);
    for (TPaletteEntry& e : palette) {
        e.Blue = cursor.U8();
        e.Green = cursor.U8();
        e.Red = cursor.U8();
        if (header.PaletteEntrySize == 4)
            cursor.Skip(1);
    }
    return palette;
}

TPalette ReadPackedColorTable(TBinaryCursor& cursor, const TDibHeader& header)
{
    size_t declared = header.DeclaredColorCount();
    TPalette palette = ReadColorTable(cursor, header, declared);
    size_t stored = header.ColorsUsed;
    if (stored > declared)
        cursor.Skip(CheckedMul(stored - declared, static_cast<size_t>(header.PaletteEntrySize)));
    return palette;
}

// ---------------------------------------------------------------------------
// Pixel decoding

namespace {

struct TDecodeTarget {
    TBitmap& Out;
    const TDibHeader& Header;

    // Output row of the file's row number (files store rows bottom-up unless top-down).
    uint8_t* RowOfFileRow(int fileRow) const
    {
        return Out.ScanLine(Header.TopDown ? fileRow : Header.Height - 1 - fileRow);
    }
};

size_t FileRowBytes(const TDibHeader& header)
{
    return CheckedRowBytes(header.Width, header.BitCount, 4);
}

// Rows of uncompressed data; the last row may lack its padding.
void CheckUncompressedSize(const TDibHeader& header, std::span<const uint8_t> bits)
{
    size_t rowBytes = FileRowBytes(header);
    size_t needed = CheckedAdd(CheckedMul(rowBytes, static_cast<size_t>(header.Height) - 1),
                               CheckedRowBytes(header.Width, header.BitCount, 1));
    if (bits.size() < needed)
        Invalid("pixel data truncated");
}

// Rows whose layout is the bitmap's own: one copy per row.
void CopyRows(const TDecodeTarget& t, std::span<const uint8_t> bits)
{
    size_t rowBytes = FileRowBytes(t.Header);
    size_t used = CheckedRowBytes(t.Header.Width, t.Header.BitCount, 1);
    for (int y = 0; y < t.Header.Height; ++y)
        std::memcpy(t.RowOfFileRow(y), bits.data() + static_cast<size_t>(y) * rowBytes, used);
}

void Expand2BitRows(const TDecodeTarget& t, std::span<const uint8_t> bits)
{
    size_t rowBytes = FileRowBytes(t.Header);
    for (int y = 0; y < t.Header.Height; ++y) {
        const uint8_t* src = bits.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* dst = t.RowOfFileRow(y);
        for (int x = 0; x < t.Header.Width; ++x) {
            unsigned index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
            dst[x >> 1] |= static_cast<uint8_t>(index << ((x & 1) ? 0 : 4));
        }
    }
}

// Fourth bytes that are all 0 were not meant to make the picture vanish: the
// writer left them unused, and the 32-bit bitmap is made opaque. Returns
// whether any fourth byte is not 0 (the bytes are then kept as they are).
bool MendUnusedAlpha(TBitmap& out)
{
    for (int y = 0; y < out.Height(); ++y) {
        const uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < out.Width(); ++x)
            if (row[4 * x + 3] != 0)
                return true;
    }
    for (int y = 0; y < out.Height(); ++y)
        MakeOpaque(out.ScanLine(y), static_cast<size_t>(out.Width()));
    return false;
}

// One mask scaled to 8 bits: value = (pixel & mask) >> Shift, out of Max.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;
    std::vector<uint8_t> Table; // for masks up to 12 bits wide

    explicit TChannel(uint32_t mask) : Mask(mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        Max = mask >> Shift;
        if (Max < 4096) {
            Table.resize(Max + 1);
            for (uint32_t v = 0; v <= Max; ++v)
                Table[v] = Scale(v);
        }
    }
    uint8_t Scale(uint32_t v) const { return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + Max / 2) / Max); }
    uint8_t Get(uint32_t pixel, uint8_t absent) const
    {
        if (Mask == 0)
            return absent;
        uint32_t v = (pixel & Mask) >> Shift;
        return Table.empty() ? Scale(v) : Table[v];
    }
};

void DecodeBitfieldRows(const TDecodeTarget& t, std::span<const uint8_t> bits)
{
    const TDibHeader& h = t.Header;
    TChannel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]), alpha(h.Masks[3]);
    bool withAlpha = h.Masks[3] != 0;
    size_t rowBytes = FileRowBytes(h);
    int bytesPerPixel = h.BitCount / 8;
    for (int y = 0; y < h.Height; ++y) {
        const uint8_t* src = bits.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* dst = t.RowOfFileRow(y);
        for (int x = 0; x < h.Width; ++x, src += bytesPerPixel) {
            uint32_t p = src[0] | (src[1] << 8);
            if (bytesPerPixel >= 3)
                p |= static_cast<uint32_t>(src[2]) << 16;
            if (bytesPerPixel == 4)
                p |= static_cast<uint32_t>(src[3]) << 24;
            *dst++ = blue.Get(p, 0);
            *dst++ = green.Get(p, 0);
            *dst++ = red.Get(p, 0);
            if (withAlpha)
                *dst++ = alpha.Get(p, 255);
        }
    }
}

// Returns whether the pixels' alpha is the image's own: an alpha mask is
// declared and not every alpha sample is 0. Writers of A1R5G5B5, A4R4G4B4
// and A8R8G8B8 layouts often declare the mask and leave every sample 0, over
// colours that make the whole picture; a wholly transparent picture is never
// what such a file means, so its alpha is taken as unused and the picture as
// opaque, as a 32-bit file's unused fourth bytes are.
bool DecodeBitfields(const TDecodeTarget& t, std::span<const uint8_t> bits)
{
    const TDibHeader& h = t.Header;
    if (h.BitCount != 16 && h.BitCount != 24 && h.BitCount != 32)
        Invalid("bit fields need 16, 24 or 32 bits per pixel");
    if ((h.Masks[0] | h.Masks[1] | h.Masks[2]) == 0)
        Invalid("empty colour masks");
    CheckUncompressedSize(h, bits);
    const uint32_t* m = h.Masks;
    if (h.BitCount == 16 && m[3] == 0 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) {
        t.Out.SetPixelFormat(pf15bit);
        t.Out.SetSize(h.Width, h.Height);
        CopyRows(t, bits);
    } else if (h.BitCount == 16 && m[3] == 0 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) {
        t.Out.SetPixelFormat(pf16bit);
        t.Out.SetSize(h.Width, h.Height);
        CopyRows(t, bits);
    } else if (h.BitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && m[3] == 0xFF000000u) {
        t.Out.SetPixelFormat(pf32bit);
        t.Out.SetSize(h.Width, h.Height);
        CopyRows(t, bits);
    } else {
        t.Out.SetPixelFormat(m[3] != 0 ? pf32bit : pf24bit);
        t.Out.SetSize(h.Width, h.Height);
        DecodeBitfieldRows(t, bits);
    }
    return m[3] != 0 && MendUnusedAlpha(t.Out);
}

// Run-length data (RLE4, RLE8 and OS/2 RLE24): runs, absolute runs padded to
// 16 bits, end of line, end of bitmap and delta escapes. Pixels no code
// reaches keep the zero the bitmap starts with (palette index 0, or black).
class TRleDecoder {
public:
    TRleDecoder(const TDecodeTarget& t, std::span<const uint8_t> bits, int pixelBits)
        : FTarget(t), FData(bits.data(), bits.size()), FPixelBits(pixelBits)
    {
    }

    void Run()
    {
        while (FRow < FTarget.Header.Height) {
            if (FData.Remaining() < 2)
                Invalid("run-length data truncated");
            uint8_t count = FData.U8();
            uint8_t value = FData.U8();
            if (count > 0)
                EncodedRun(count, value);
            else if (value == 0)
                NextLine();
            else if (value == 1)
                return;
            else if (value == 2)
                Delta();
            else
                AbsoluteRun(value);
        }
    }

private:
    void Put(uint32_t pixel)
    {
        if (FX < FTarget.Header.Width) {
            uint8_t* row = FTarget.RowOfFileRow(FRow);
            int x = static_cast<int>(FX);
            switch (FPixelBits) {
            case 4:
                row[x >> 1] = static_cast<uint8_t>((x & 1) ? ((row[x >> 1] & 0xF0) | (pixel & 15))
                                                           : ((row[x >> 1] & 0x0F) | (pixel << 4)));
                break;
            case 8:
                row[x] = static_cast<uint8_t>(pixel);
                break;
            default:
                row[3 * x] = static_cast<uint8_t>(pixel);
                row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
                break;
            }
        }
        ++FX;
    }

    void EncodedRun(int count, uint32_t value)
    {
        if (FPixelBits == 24) {
            // The count is followed by a whole pixel; value was its first byte.
            uint32_t g = FData.U8(), r = FData.U8();
            value |= (g << 8) | (r << 16);
        }
        // Pixels past the row are dropped, not wrapped to the next row.
        for (int i = 0; i < count; ++i)
            Put(FPixelBits == 4 ? ((i & 1) ? (value & 15) : (value >> 4)) : value);
    }

    void AbsoluteRun(int count)
    {
        size_t bytes = FPixelBits == 4 ? (static_cast<size_t>(count) + 1) / 2
                                       : static_cast<size_t>(count) * static_cast<size_t>(FPixelBits / 8);
        if (FData.Remaining() < bytes)
            Invalid("run-length data truncated");
        const uint8_t* p = FData.Current();
        for (int i = 0; i < count; ++i) {
            if (FPixelBits == 4)
                Put((i & 1) ? (p[i / 2] & 15u) : (p[i / 2] >> 4u));
            else if (FPixelBits == 8)
                Put(p[i]);
            else
                Put(p[3 * i] | (p[3 * i + 1] << 8) | (p[3 * i + 2] << 16));
        }
        FData.Skip(bytes);
        // Absolute runs end on a 16-bit boundary.
        if (bytes % 2 != 0 && FData.Remaining() > 0)
            FData.Skip(1);
    }

    void NextLine()
    {
        FX = 0;
        ++FRow;
    }

    void Delta()
    {
        if (FData.Remaining() < 2)
            Invalid("run-length data truncated");
        FX += FData.U8();
        FRow += FData.U8();
    }

    const TDecodeTarget& FTarget;
    TBinaryCursor FData;
    int FPixelBits;
    int64_t FX = 0;
    int FRow = 0;
};

void DecodeRle(const TDecodeTarget& t, std::span<const uint8_t> bits, int pixelBits)
{
    if (t.Header.TopDown)
        Invalid("run-length data cannot be top-down");
    t.Out.SetPixelFormat(pixelBits == 4 ? pf4bit : pixelBits == 8 ? pf8bit : pf24bit);
    t.Out.SetSize(t.Header.Width, t.Header.Height);
    try {
        TRleDecoder(t, bits, pixelBits).Run();
    } catch (const EReadError&) {
        Invalid("run-length data truncated");
    }
}

void DecodeUncompressed(const TDecodeTarget& t, std::span<const uint8_t> bits)
{
    const TDibHeader& h = t.Header;
    TPixelFormat format;
    switch (h.BitCount) {
    case 1:
        format = pf1bit;
        break;
    case 2:
    case 4:
        format = pf4bit;
        break;
    case 8:
        format = pf8bit;
        break;
    case 16:
        format = pf15bit;
        break;
    case 24:
        format = pf24bit;
        break;
    case 32:
        format = pf32bit;
        break;
    default:
        Invalid("unsupported bit count");
    }
    CheckUncompressedSize(h, bits);
    t.Out.SetPixelFormat(format);
    t.Out.SetSize(h.Width, h.Height);
    if (h.BitCount == 2)
        Expand2BitRows(t, bits);
    else
        CopyRows(t, bits);
    // A 32-bit pixel without bit fields has no alpha channel: its fourth byte
    // stays as stored, and is made 255 only when it is 0 in every pixel.
    if (h.BitCount == 32)
        MendUnusedAlpha(t.Out);
}

} // namespace

bool DecodeDibPixels(const TDibHeader& header, const TPalette& palette, std::span<const uint8_t> bits, TBitmap& out,
                     uint64_t pixelLimit)
{
    CheckImageSize(header.Width, header.Height, pixelLimit);
    out.Clear();
    TDecodeTarget target{out, header};
    uint32_t compression = header.Compression;
    if (header.BitCount <= 8) {
        // Set before the size so that the bitmap keeps the file's table.
        out.SetPixelFormat(header.BitCount == 1 ? pf1bit : header.BitCount == 8 ? pf8bit : pf4bit);
        out.SetPalette(palette);
    }
    if (compression == BI_RGB)
        DecodeUncompressed(target, bits);
    else if (compression == BI_RLE8 && header.BitCount == 8)
        DecodeRle(target, bits, 8);
    else if (compression == BI_RLE4 && header.BitCount == 4)
        DecodeRle(target, bits, 4);
    else if (header.Os2 && compression == 4 && header.BitCount == 24)
        DecodeRle(target, bits, 24);
    else if (!header.Os2 && (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS))
        return DecodeBitfields(target, bits);
    else if (header.Os2 && compression == 3)
        Invalid("unsupported Huffman compression");
    else if (compression == BI_RLE8 || compression == BI_RLE4 || compression == BI_BITFIELDS)
        Invalid("compression does not match the bit count");
    else
        throw EInvalidGraphic(Format("Bitmap image is not valid (unsupported compression %u)", compression));
    return false;
}

// ---------------------------------------------------------------------------
// Files

namespace {

// A packed DIB (clipboard data, .dib files without a file header): the pixels
// follow the colour table directly.
bool LooksLikePackedDib(std::span<const uint8_t> file)
{
    if (file.size() < 16)
        return false;
    uint32_t size = LoadU32LE(file.data());
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool ReadPackedDib(std::span<const uint8_t> file, TBitmap& out, uint64_t pixelLimit)
{
    TBinaryCursor cursor(file);
    TDibHeader header = ReadDibHeader(cursor, pixelLimit);
    TPalette palette = ReadPackedColorTable(cursor, header);
    return DecodeDibPixels(header, palette, file.subspan(cursor.Position()), out, pixelLimit);
}

} // namespace

bool ReadBmp(std::span<const uint8_t> file, TBitmap& out, uint64_t pixelLimit)
{
    try {
        if (LooksLikePackedDib(file))
            return ReadPackedDib(file, out, pixelLimit);
        TBinaryCursor cursor(file);
        // An OS/2 bitmap array: the first image's file header follows the
        // 14-byte array header, and its offsets count from the array's start.
        size_t start = file.size() >= 2 * kFileHeaderSize && file[0] == 'B' && file[1] == 'A' ? kFileHeaderSize : 0;
        if (file.size() < start + kFileHeaderSize || file[start] != 'B' || file[start + 1] != 'M')
            Invalid("no bitmap signature");
        cursor.Skip(start + 10);
        uint32_t dataOffset = cursor.U32LE();
        TDibHeader header = ReadDibHeader(cursor, pixelLimit);
        size_t tableStart = cursor.Position();
        size_t declared = header.DeclaredColorCount();
        // Entries that lie before the pixel data; a colour table may be cut
        // short by the data offset, and a misleading offset inside the headers
        // is ignored in favour of the pixels right after the declared table.
        size_t pixelStart;
        if (dataOffset >= tableStart) {
            if (dataOffset >= file.size())
                Invalid("pixel data missing");
            pixelStart = dataOffset;
        } else {
            size_t table = header.BitCount <= 8 ? declared : header.ColorsUsed;
            pixelStart = CheckedAdd(tableStart, CheckedMul(table, static_cast<size_t>(header.PaletteEntrySize)));
        }
        size_t room = (std::min(pixelStart, file.size()) - tableStart) / static_cast<size_t>(header.PaletteEntrySize);
        TPalette palette = ReadColorTable(cursor, header, std::min(declared, room));
        if (pixelStart > file.size())
            Invalid("pixel data missing");
        return DecodeDibPixels(header, palette, file.subspan(pixelStart), out, pixelLimit);
    } catch (const EReadError&) {
        Invalid("truncated file");
    }
}

bool ReadBmpStream(TStream& stream, TBitmap& out, uint64_t pixelLimit)
{
    const TStreamBlock file(stream);
    return ReadBmp(file.Bytes(), out, pixelLimit);
}

namespace {

// The file header, the info header, the masks of pf16bit and the colour
// table, for rows of stride bytes; raises when the file would pass 4 GB.
void WriteBmpHeaders(TStream& stream, int width, int height, TPixelFormat format, int bitsPerPixel,
                     size_t stride, const TPalette& palette)
{
    size_t maskBytes = format == pf16bit ? 12 : 0;
    size_t imageSize = CheckedMul(stride, static_cast<size_t>(height));
    size_t dataOffset = kFileHeaderSize + kInfoHeaderSize + maskBytes + palette.size() * 4;
    size_t fileSize = CheckedAdd(dataOffset, imageSize);
    if (fileSize > UINT32_MAX)
        throw EInvalidGraphicOperation("Bitmap too large for a BMP file");

    TLittleEndianBuffer head;
    head.U8('B');
    head.U8('M');
    head.U32(static_cast<uint32_t>(fileSize));
    head.U32(0); // two reserved words
    head.U32(static_cast<uint32_t>(dataOffset));
    head.U32(kInfoHeaderSize);
    head.U32(static_cast<uint32_t>(width));
    head.U32(static_cast<uint32_t>(height));
    head.U16(1);
    head.U16(static_cast<uint16_t>(bitsPerPixel));
    head.U32(format == pf16bit ? BI_BITFIELDS : BI_RGB);
    head.U32(static_cast<uint32_t>(imageSize));
    head.U32(0); // no resolution
    head.U32(0);
    head.U32(static_cast<uint32_t>(palette.size()));
    head.U32(0);
    if (format == pf16bit) {
        head.U32(0xF800);
        head.U32(0x07E0);
        head.U32(0x001F);
    }
    for (const TPaletteEntry& e : palette) {
        head.U8(e.Blue);
        head.U8(e.Green);
        head.U8(e.Red);
        head.U8(0);
    }
    head.FlushTo(stream);
}

} // namespace

void WriteBmp(const TBitmap& bitmap, TStream& stream)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty bitmap");
    TPixelFormat format = bitmap.PixelFormat();
    bool indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    const TPalette& palette = indexed ? bitmap.Palette() : TPalette{};
    size_t stride = bitmap.RowStride();
    WriteBmpHeaders(stream, bitmap.Width(), bitmap.Height(), format, bitmap.BitsPerPixel(), stride, palette);
    for (int y = bitmap.Height() - 1; y >= 0; --y)
        stream.WriteBuffer(bitmap.ScanLine(y), static_cast<int64_t>(stride));
}

void WriteBmpFrom32(const TBitmap32& image, TPixelFormat format, TStream& stream)
{
    if (format != pf24bit && format != pf32bit && format != pfDevice)
        throw EInvalidGraphicOperation("Rows are converted only to 24 or 32 bits per pixel");
    if (image.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty bitmap");
    // One row of the stored format converts each row as a whole bitmap would.
    TBitmap row;
    row.SetPixelFormat(format);
    row.SetSize(image.Width(), 1);
    const size_t stride = row.RowStride();
    WriteBmpHeaders(stream, image.Width(), image.Height(), row.PixelFormat(), row.BitsPerPixel(), stride, TPalette{});
    for (int y = image.Height() - 1; y >= 0; --y) {
        row.WriteRow32(0, image.ScanLine(y));
        stream.WriteBuffer(row.ScanLine(0), static_cast<int64_t>(stride));
    }
}
