/*
 * Reads and writes WBMP type 0 files and converts other pictures to their 1-bit form. Loading
 * parses four header integers with ReadWbmpInteger, checks the size, then copies each row's bytes
 * straight into a 1-bit TBitmap scan line. Saving emits the header with AppendWbmpInteger and the
 * rows, buffered in chunks. Assigning from a TBitmap or TBitmap32 packs each row through
 * PackMonochromeRow, so every colour source shares one black-and-white decision.
 */
#include "WbmpCodec.h"

#include <algorithm>
#include <cstring>

#include "BinaryCursor.h"
#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"
#include "gif/GifQuantizer.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TWBMPImage, TGraphic)

namespace {

// Five groups of 7 bits hold any header value; more is a damaged file.
constexpr int kMaxIntegerBytes = 5;
constexpr uint32_t kMaxIntegerValue = 0x7FFFFFFF;
// Rows are written through a buffer of about this size, not one call a row.
constexpr size_t kWriteChunkBytes = 64 * 1024;

[[noreturn]] void RaiseStreamReadError()
{
    throw EReadError("Stream read error");
}

size_t RowBytes(int width)
{
    return (static_cast<size_t>(width) + 7) / 8;
}

// The bits after the last pixel of a row's last byte.
uint8_t LastByteMask(int width)
{
    const int used = width % 8;
    // Keeps the bits of real pixels in the last byte; for width 10, used is 2 and the mask is
    // 0xC0, while a width divisible by 8 keeps the whole byte.
    return used == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - used));
}

} // namespace

// Groups are collected least significant first and emitted in reverse: 200 gives groups 72 and 1,
// written as 0x81 then 0x48.
void AppendWbmpInteger(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[kMaxIntegerBytes];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

uint32_t ReadWbmpInteger(TBinaryCursor& cursor)
{
    uint64_t value = 0;
    for (int i = 0; i < kMaxIntegerBytes; ++i) {
        const uint8_t byte = cursor.U8();
        // The value is checked after every byte, so the 64-bit accumulator never holds more than
        // 31 bits before the next shift.
        value = (value << 7) | (byte & 0x7Fu);
        if (value > kMaxIntegerValue)
            throw EInvalidGraphic("Invalid WBMP header: a number is too large");
        if ((byte & 0x80) == 0)
            return static_cast<uint32_t>(value);
    }
    throw EInvalidGraphic("Invalid WBMP header: a number is longer than 5 bytes");
}

void PackMonochromeRow(const TColor32* pixels, int width, uint8_t* bits)
{
    TMonochromeLookup rule;
    TRGB mapped;
    std::memset(bits, 0, RowBytes(width));
    for (int x = 0; x < width; ++x) {
        const TColor32 c = pixels[x];
        // A non-zero result from the rule sets the bit, making that pixel white; the memset above
        // leaves every other bit, padding included, at 0.
        if (rule.MapColor(RedComponent(c), GreenComponent(c), BlueComponent(c), mapped) != 0)
            bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
}

void TWBMPImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Invalid operation: Change size.");
}

void TWBMPImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Invalid operation: Change size.");
}

void TWBMPImage::LoadFromStream(TStream& stream)
{
    TStreamBlock block(stream);
    TBinaryCursor cursor(block.Bytes(), RaiseStreamReadError);
    ReadWbmpInteger(cursor); // type: any value is read as type 0
    ReadWbmpInteger(cursor); // fixed header
    const uint32_t width = ReadWbmpInteger(cursor);
    const uint32_t height = ReadWbmpInteger(cursor);
    CheckImageSize(width, height, PixelLimit());
    const size_t rowBytes = RowBytes(static_cast<int>(width));
    // Divides rather than multiplying rowBytes by height, so a huge header cannot overflow the
    // comparison.
    if (cursor.Remaining() / rowBytes < height)
        RaiseStreamReadError();
    TBitmap picture(static_cast<int>(width), static_cast<int>(height), pf1bit);
    for (int y = 0; y < picture.Height(); ++y)
        cursor.Read(picture.ScanLine(y), rowBytes);
    // The old picture is replaced only after every row has been read, so a failed load leaves it
    // as it was.
    FPicture = std::move(picture);
}

void TWBMPImage::SaveToStream(TStream& stream)
{
    if (FPicture.Empty())
        return;
    const int width = FPicture.Width();
    const size_t rowBytes = RowBytes(width);
    const uint8_t lastMask = LastByteMask(width);
    std::vector<uint8_t> out;
    out.reserve(std::max(kWriteChunkBytes, rowBytes) + 16);
    AppendWbmpInteger(out, 0); // type 0
    AppendWbmpInteger(out, 0); // fixed header
    AppendWbmpInteger(out, static_cast<uint32_t>(width));
    AppendWbmpInteger(out, static_cast<uint32_t>(FPicture.Height()));
    for (int y = 0; y < FPicture.Height(); ++y) {
        const uint8_t* row = FPicture.ScanLine(y);
        out.insert(out.end(), row, row + rowBytes);
        // Clears the padding bits of the row's last byte, whatever the bitmap held there.
        out.back() &= lastMask;
        // Once the buffer reaches the chunk size it is written and emptied, bounding memory for
        // tall images.
        if (out.size() >= kWriteChunkBytes) {
            stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
            out.clear();
        }
    }
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TWBMPImage::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    // Another WBMP's picture is already 1-bit and is copied without re-packing.
    if (const auto* wbmp = dynamic_cast<const TWBMPImage*>(&source)) {
        FPicture = wbmp->FPicture;
        return;
    }
    const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
    if (bitmap == nullptr) {
        // Neither a WBMP nor a TBitmap: the base class decides how to copy it.
        TGraphic::Assign(source);
        return;
    }
    if (bitmap->Empty()) {
        FPicture = TBitmap();
        return;
    }
    TBitmap picture(bitmap->Width(), bitmap->Height(), pf1bit);
    std::vector<TColor32> row(static_cast<size_t>(bitmap->Width()));
    for (int y = 0; y < bitmap->Height(); ++y) {
        // Each row is read as 32-bit colours whatever the bitmap's pixel format, then packed.
        bitmap->ReadRow32(y, row.data());
        PackMonochromeRow(row.data(), bitmap->Width(), picture.ScanLine(y));
    }
    FPicture = std::move(picture);
}

void TWBMPImage::Assign(const TBitmap32& source)
{
    if (source.Empty()) {
        FPicture = TBitmap();
        return;
    }
    TBitmap picture(source.Width(), source.Height(), pf1bit);
    // TBitmap32 rows are TColor32 already, so they are packed without a conversion buffer.
    for (int y = 0; y < source.Height(); ++y)
        PackMonochromeRow(source.ScanLine(y), source.Width(), picture.ScanLine(y));
    FPicture = std::move(picture);
}

bool TWBMPImage::AssignTo(TGraphic& dest) const
{
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    // Only a TBitmap destination is filled; false means nothing was copied.
    if (bitmap == nullptr)
        return false;
    bitmap->Assign(FPicture);
    return true;
}

void TWBMPImage::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (!FPicture.Empty())
        canvas.StretchDraw(rect, FPicture);
}
