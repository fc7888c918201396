/*
 * Saves, loads and draws metafile pictures. A picture is held either as a list of DIB drawings,
 * collected by TMetafileCanvas or read back by ReadSingleBitmapDrawing, or as the raw bytes of a
 * loaded file that are played back when drawn. Saving drawings builds a placeable Windows metafile
 * or an enhanced metafile from scratch. A Plan function first checks every drawing and works out
 * the sizes the headers need. Headers and fixed record parts are then gathered in a
 * TLittleEndianBuffer and flushed, while each drawing's pixel rows go to the stream directly.
 * Played bytes are written back unchanged, and only in their own kind.
 */
#include "Metafile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "LittleEndianBuffer.h"
#include "ImageLimits.h"
#include "MetafileBitmapRecord.h"
#include "MetafilePlayer.h"
#include "SafeOutput.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TMetafile, TGraphic)

namespace {

using TDibDrawing = TMetafile::TDibDrawing;

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint16_t kDibRgbColors = 0;
constexpr int kDotsPerInch = 96;
constexpr int32_t kPelsPerMeter = 3780; // 96 dots per inch
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Row length of the 24-bit DIB as CheckedRowBytes gives it with an alignment of 4. WriteDibRows
// copies Width * 3 bytes into each such row and leaves the rest at zero.
uint64_t DibRowBytes(const TDibDrawing& drawing)
{
    return CheckedRowBytes(drawing.Width, 24, 4);
}

// Total pixel bytes of the DIB. This one value feeds the BITMAPINFOHEADER image size, both record
// sizes and both file-size plans, so they stay consistent with the rows WriteDibRows emits.
uint64_t DibPixelBytes(const TDibDrawing& drawing)
{
    return CheckedMul(DibRowBytes(drawing), static_cast<size_t>(drawing.Height));
}

// The drawings come from TMetafileCanvas, so a mismatch means a programming
// fault; it is still refused rather than read past the pixel buffer.
void CheckDrawing(const TDibDrawing& drawing)
{
    // Bgr must hold exactly three bytes per source pixel. WriteDibRows and DrawingToBitmap index
    // it without further checks. Zero-sized destinations are allowed; zero-sized sources are not.
    if (drawing.Width <= 0 || drawing.Height <= 0 || drawing.DestWidth < 0 || drawing.DestHeight < 0 ||
        drawing.Bgr.size() != static_cast<uint64_t>(drawing.Width) * static_cast<uint64_t>(drawing.Height) * 3)
        throw EInvalidGraphic("Invalid metafile drawing");
}

void CheckPictureSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphic(Format("Invalid metafile size (%d x %d)", width, height));
}

void PutBitmapInfoHeader(TLittleEndianBuffer& out, const TDibDrawing& drawing)
{
    // Fields in BITMAPINFOHEADER order, 40 bytes in all, which matches kBitmapInfoHeaderSize used
    // in the record sizes and offsets.
    out.U32(kBitmapInfoHeaderSize);
    out.I32(drawing.Width);
    out.I32(drawing.Height); // positive: rows bottom-up
    out.U16(1);              // planes
    out.U16(24);             // bits per pixel
    out.U32(0);              // BI_RGB
    out.U32(static_cast<uint32_t>(DibPixelBytes(drawing)));
    out.I32(kPelsPerMeter);
    out.I32(kPelsPerMeter);
    out.U32(0); // colours used
    out.U32(0); // important colours
}

void WriteDibRows(TStream& stream, const TDibDrawing& drawing)
{
    const size_t sourceRowBytes = static_cast<size_t>(drawing.Width) * 3;
    std::vector<uint8_t> row(DibRowBytes(drawing), 0); // the padding stays zero
    // Bgr is stored top row first, but the header's positive height declares bottom-up rows, so
    // rows are emitted from the last to the first. One reused row buffer means padding bytes are
    // written once as zero and never refilled.
    for (int y = drawing.Height - 1; y >= 0; --y) {
        const uint8_t* source = drawing.Bgr.data() + static_cast<size_t>(y) * sourceRowBytes;
        std::copy(source, source + sourceRowBytes, row.begin());
        stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
    }
}

// ---- Placeable Windows metafile -------------------------------------------

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_STRETCHDIB = 0x0F43;
constexpr uint64_t kWmfHeaderWords = 9;
constexpr uint64_t kWmfWindowRecordWords = 5;
constexpr uint64_t kWmfEofWords = 3;
constexpr uint64_t kStretchDibFixedBytes = 28; // size, function, rop, usage, eight coordinates
constexpr int kMaxWmfCoordinate = std::numeric_limits<int16_t>::max();
constexpr int kMinWmfCoordinate = std::numeric_limits<int16_t>::min();

struct TWmfLayout {
    // Counted in 16-bit words, as the WMF header and record sizes are. The 22-byte placeable
    // header precedes the metafile proper and is excluded.
    uint64_t FileWords = 0; // without the placeable header
    uint64_t LargestRecordWords = 0;
};

uint64_t StretchDibWords(const TDibDrawing& drawing)
{
    // Example: a 2 x 2 drawing has 6 bytes of pixels per row, padded to 8, so 16 pixel bytes. That
    // gives (28 + 40 + 16) / 2 = 42 words.
    return (kStretchDibFixedBytes + kBitmapInfoHeaderSize + DibPixelBytes(drawing)) / 2;
}

bool FitsWmfCoordinate(int64_t value)
{
    return value >= kMinWmfCoordinate && value <= kMaxWmfCoordinate;
}

void CheckWmfCoordinates(const TDibDrawing& drawing)
{
    const int64_t right = int64_t{drawing.X} + drawing.DestWidth;
    const int64_t bottom = int64_t{drawing.Y} + drawing.DestHeight;
    // Every coordinate and extent in the META_STRETCHDIB record is written with I16. A drawing
    // whose position, far edge or source size leaves the int16 range is refused rather than
    // truncated.
    if (!FitsWmfCoordinate(drawing.X) || !FitsWmfCoordinate(drawing.Y) || !FitsWmfCoordinate(right) ||
        !FitsWmfCoordinate(bottom) || drawing.Width > kMaxWmfCoordinate || drawing.Height > kMaxWmfCoordinate)
        throw EInvalidGraphic(Format("A drawing of %d x %d at (%d, %d) does not fit the 16-bit coordinates of a "
                                     "Windows metafile",
                                     drawing.DestWidth, drawing.DestHeight, drawing.X, drawing.Y));
}

// Everything that can make the file unwritable is found here, before the
// first byte goes out.
TWmfLayout PlanWmf(int width, int height, const std::vector<TDibDrawing>& drawings)
{
    CheckPictureSize(width, height);
    // The placeable header and the SETWINDOWEXT record store width and height as 16-bit values.
    // This bound keeps their casts exact.
    if (width > kMaxWmfCoordinate || height > kMaxWmfCoordinate)
        throw EInvalidGraphic(Format("Picture of %d x %d is too large for a Windows metafile (at most %d x %d)", width,
                                     height, kMaxWmfCoordinate, kMaxWmfCoordinate));
    TWmfLayout layout;
    // Header (9) plus SETWINDOWORG and SETWINDOWEXT (5 each) plus the EOF record (3) gives 22
    // words before any drawing is added.
    layout.FileWords = kWmfHeaderWords + 2 * kWmfWindowRecordWords + kWmfEofWords;
    // The largest record seeds at a window record's 5 words; the 3-word EOF record can never
    // exceed it.
    layout.LargestRecordWords = kWmfWindowRecordWords;
    for (const TDibDrawing& drawing : drawings) {
        CheckDrawing(drawing);
        CheckWmfCoordinates(drawing);
        const uint64_t words = StretchDibWords(drawing);
        layout.FileWords += words;
        layout.LargestRecordWords = std::max(layout.LargestRecordWords, words);
    }
    // FileWords is checked once after the loop. A 64-bit sum of per-drawing word counts cannot
    // realistically wrap, and the header's 32-bit size field is what this bounds.
    if (layout.FileWords > kMaxU32)
        throw EInvalidGraphic(
            "Picture is too large for a Windows metafile: its size does not fit the 32-bit size field");
    return layout;
}

void PutPlaceableHeader(TLittleEndianBuffer& out, int width, int height)
{
    // key (two words), handle, bounding box in logical units, units per inch, reserved (two words)
    const uint16_t words[10] = {static_cast<uint16_t>(kPlaceableKey),
                                static_cast<uint16_t>(kPlaceableKey >> 16),
                                0,
                                0,
                                0,
                                static_cast<uint16_t>(width),
                                static_cast<uint16_t>(height),
                                kDotsPerInch,
                                0,
                                0};
    // The checksum is the XOR of the ten preceding words. It is written as the eleventh word, so
    // the placeable header is 22 bytes.
    uint16_t checksum = 0;
    for (uint16_t word : words) {
        out.U16(word);
        checksum ^= word;
    }
    out.U16(checksum);
}

void PutWmfHeader(TLittleEndianBuffer& out, const TWmfLayout& layout)
{
    // Eighteen bytes in all, matching kWmfHeaderWords = 9. The fourth field is the whole file size
    // in words and the sixth the largest record, both taken from the plan.
    out.U16(1); // in memory
    out.U16(static_cast<uint16_t>(kWmfHeaderWords));
    out.U16(0x0300);
    out.U32(static_cast<uint32_t>(layout.FileWords));
    out.U16(0); // objects
    out.U32(static_cast<uint32_t>(layout.LargestRecordWords));
    out.U16(0);
}

// Every WMF record starts with its size in words as a 32-bit value, then the 16-bit function. That
// is 6 bytes, or 3 words, which is why the EOF record is exactly kWmfEofWords.
void PutWmfRecordStart(TLittleEndianBuffer& out, uint64_t words, uint16_t function)
{
    out.U32(static_cast<uint32_t>(words));
    out.U16(function);
}

// Origin (0, 0) and extent equal to the picture size make one logical unit one pixel of the
// picture. That matches the placeable header's bounding box and the drawing coordinates.
void PutWindowRecords(TLittleEndianBuffer& out, int width, int height)
{
    PutWmfRecordStart(out, kWmfWindowRecordWords, META_SETWINDOWORG);
    out.I16(0); // y
    out.I16(0); // x
    PutWmfRecordStart(out, kWmfWindowRecordWords, META_SETWINDOWEXT);
    out.I16(height);
    out.I16(width);
}

void WriteStretchDib(TStream& stream, const TDibDrawing& drawing)
{
    TLittleEndianBuffer out;
    PutWmfRecordStart(out, StretchDibWords(drawing), META_STRETCHDIB);
    out.U32(kSrcCopy);
    out.U16(kDibRgbColors);
    // Each rectangle is written as height, width, then y, x. The source rectangle always covers
    // the whole DIB from (0, 0).
    out.I16(drawing.Height); // source rectangle, in the DIB
    out.I16(drawing.Width);
    out.I16(0);
    out.I16(0);
    out.I16(drawing.DestHeight); // destination rectangle, logical units
    out.I16(drawing.DestWidth);
    out.I16(drawing.Y);
    out.I16(drawing.X);
    PutBitmapInfoHeader(out, drawing);
    // Only the fixed part and the header pass through the buffer. The pixel rows follow straight
    // to the stream, so a large drawing is not copied into memory a second time.
    out.FlushTo(stream);
    WriteDibRows(stream, drawing);
}

void WriteWmf(TStream& stream, int width, int height, const std::vector<TDibDrawing>& drawings)
{
    // Planning runs first, so any invalid drawing or oversize picture throws before a single byte
    // reaches the stream.
    const TWmfLayout layout = PlanWmf(width, height, drawings);
    TLittleEndianBuffer out;
    PutPlaceableHeader(out, width, height);
    PutWmfHeader(out, layout);
    PutWindowRecords(out, width, height);
    out.FlushTo(stream);
    for (const TDibDrawing& drawing : drawings)
        WriteStretchDib(stream, drawing);
    // The same buffer is reused. FlushTo emptied it, so it now holds only the EOF record.
    PutWmfRecordStart(out, kWmfEofWords, META_EOF);
    out.FlushTo(stream);
}

// ---- Enhanced metafile ------------------------------------------------------

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_STRETCHDIBITS = 81;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr uint32_t kEmfVersion = 0x10000;
constexpr uint32_t kEmfHeaderBytes = 108; // with the pixel-format and micrometre extensions
constexpr uint32_t kStretchDibitsFixedBytes = 80;
constexpr uint32_t kEmfEofBytes = 20;
// The reference device: a 1920 x 1080 screen at 96 dots per inch.
constexpr int32_t kDeviceWidthPixels = 1920;
constexpr int32_t kDeviceHeightPixels = 1080;
// 1920 * 25400 / 96 = 508000 micrometres wide. The height is 1080 * 25400 / 96 = 285750.
constexpr int32_t kDeviceWidthMicrometres = kDeviceWidthPixels * 25400 / kDotsPerInch;
constexpr int32_t kDeviceHeightMicrometres = kDeviceHeightPixels * 25400 / kDotsPerInch;

struct TEmfLayout {
    uint64_t FileBytes = 0;
    uint32_t Records = 0;
    int32_t FrameRight = 0;
    int32_t FrameBottom = 0;
};

uint64_t StretchDibitsBytes(const TDibDrawing& drawing)
{
    // Same drawing sizes as the WMF record, but in bytes. The fixed part is 80 bytes, followed by
    // the 40-byte header and the pixel rows.
    return kStretchDibitsFixedBytes + kBitmapInfoHeaderSize + DibPixelBytes(drawing);
}

// Pixels at 96 dots per inch to hundredths of a millimetre, rounded.
int64_t PixelsToFrameUnits(int pixels)
{
    // Adding half of 96 before dividing rounds to nearest. Example: 100 pixels is (254000 + 48) /
    // 96 = 2646 hundredths of a millimetre.
    return (int64_t{pixels} * 2540 + kDotsPerInch / 2) / kDotsPerInch;
}

void CheckEmfCoordinates(const TDibDrawing& drawing)
{
    constexpr int64_t maxCoordinate = std::numeric_limits<int32_t>::max();
    // Only the far edges are checked. Position and extents are already ints and are written with
    // I32, so the sums are what could overflow.
    if (int64_t{drawing.X} + drawing.DestWidth > maxCoordinate ||
        int64_t{drawing.Y} + drawing.DestHeight > maxCoordinate)
        throw EInvalidGraphic("A drawing does not fit the coordinates of an enhanced metafile");
}

TEmfLayout PlanEmf(int width, int height, const std::vector<TDibDrawing>& drawings)
{
    CheckPictureSize(width, height);
    TEmfLayout layout;
    const int64_t frameRight = PixelsToFrameUnits(width);
    const int64_t frameBottom = PixelsToFrameUnits(height);
    // CheckPictureSize has excluded negatives, so only the upper bound of the int32 frame fields
    // needs checking.
    if (frameRight > std::numeric_limits<int32_t>::max() || frameBottom > std::numeric_limits<int32_t>::max())
        throw EInvalidGraphic(Format("Picture of %d x %d is too large for an enhanced metafile", width, height));
    layout.FrameRight = static_cast<int32_t>(frameRight);
    layout.FrameBottom = static_cast<int32_t>(frameBottom);
    layout.FileBytes = kEmfHeaderBytes + kEmfEofBytes;
    for (const TDibDrawing& drawing : drawings) {
        CheckDrawing(drawing);
        CheckEmfCoordinates(drawing);
        // The size is checked after each drawing. The running total therefore never exceeds the
        // 32-bit limit by more than one record before the throw.
        layout.FileBytes += StretchDibitsBytes(drawing);
        if (layout.FileBytes > kMaxU32)
            throw EInvalidGraphic(
                "Picture is too large for an enhanced metafile: its size does not fit the 32-bit size field");
    }
    // One record per drawing, plus the header and the EOF record.
    layout.Records = static_cast<uint32_t>(drawings.size() + 2);
    return layout;
}

void PutRect(TLittleEndianBuffer& out, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    out.I32(left);
    out.I32(top);
    out.I32(right);
    out.I32(bottom);
}

void PutEmfHeader(TLittleEndianBuffer& out, int width, int height, const TEmfLayout& layout)
{
    out.U32(EMR_HEADER);
    out.U32(kEmfHeaderBytes);
    // The bounds are inclusive, hence the - 1. The frame on the next line is exclusive in
    // hundredths of a millimetre, from PlanEmf.
    PutRect(out, 0, 0, width - 1, height - 1); // bounds, inclusive device units
    PutRect(out, 0, 0, layout.FrameRight, layout.FrameBottom);
    out.U32(kEmfSignature);
    out.U32(kEmfVersion);
    out.U32(static_cast<uint32_t>(layout.FileBytes));
    out.U32(layout.Records);
    // The second 16-bit field is reserved. Together they fill the 32-bit slot, keeping the header
    // at 108 bytes.
    out.U16(1); // handles: the reserved index 0
    out.U16(0);
    out.U32(0); // description length
    out.U32(0); // description offset
    out.U32(0); // palette entries
    out.I32(kDeviceWidthPixels);
    out.I32(kDeviceHeightPixels);
    // Rounded millimetres of the reference device: (508000 + 500) / 1000 = 508 and (285750 + 500)
    // / 1000 = 286.
    out.I32((kDeviceWidthMicrometres + 500) / 1000);
    out.I32((kDeviceHeightMicrometres + 500) / 1000);
    out.U32(0); // pixel format size
    out.U32(0); // pixel format offset
    out.U32(0); // no OpenGL records
    out.I32(kDeviceWidthMicrometres);
    out.I32(kDeviceHeightMicrometres);
}

void WriteStretchDibits(TStream& stream, const TDibDrawing& drawing)
{
    TLittleEndianBuffer out;
    out.U32(EMR_STRETCHDIBITS);
    out.U32(static_cast<uint32_t>(StretchDibitsBytes(drawing)));
    // The record bounds are the destination rectangle, inclusive. Example: X 10, DestWidth 30
    // gives right 39.
    PutRect(out, drawing.X, drawing.Y, drawing.X + drawing.DestWidth - 1, drawing.Y + drawing.DestHeight - 1);
    out.I32(drawing.X);
    out.I32(drawing.Y);
    out.I32(0); // source rectangle
    out.I32(0);
    out.I32(drawing.Width);
    out.I32(drawing.Height);
    out.U32(kStretchDibitsFixedBytes);                         // offset of the BITMAPINFOHEADER
    out.U32(kBitmapInfoHeaderSize);                            // its size
    // Offsets are counted from the record start. The header sits right after the 80 fixed bytes,
    // and the rows start at 120.
    out.U32(kStretchDibitsFixedBytes + kBitmapInfoHeaderSize); // offset of the rows
    out.U32(static_cast<uint32_t>(DibPixelBytes(drawing)));
    out.U32(kDibRgbColors);
    out.U32(kSrcCopy);
    out.I32(drawing.DestWidth);
    out.I32(drawing.DestHeight);
    PutBitmapInfoHeader(out, drawing);
    out.FlushTo(stream);
    WriteDibRows(stream, drawing);
}

void WriteEmf(TStream& stream, int width, int height, const std::vector<TDibDrawing>& drawings)
{
    const TEmfLayout layout = PlanEmf(width, height, drawings);
    TLittleEndianBuffer out;
    PutEmfHeader(out, width, height, layout);
    out.FlushTo(stream);
    for (const TDibDrawing& drawing : drawings)
        WriteStretchDibits(stream, drawing);
    // Type, size, palette count and palette offset take 16 bytes, hence the offset 16 for an empty
    // palette. The record closes by repeating its own size, 20 bytes in all.
    out.U32(EMR_EOF);
    out.U32(kEmfEofBytes);
    out.U32(0);  // palette entries
    out.U32(16); // offset of the (empty) palette
    out.U32(kEmfEofBytes);
    out.FlushTo(stream);
}

// The extension of the name part, from its last dot on, lower-cased.
std::string LowerExtension(const std::string& fileName)
{
    // Only '/' separates directories here. Example: "dir.v2/picture" gives "" because its last dot
    // lies before the name, while "a/B.WMF" gives ".wmf".
    const size_t slash = fileName.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return "";
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A drawing's pixels as an opaque working bitmap, so a canvas can stretch it.
TBitmap32 DrawingToBitmap(const TDibDrawing& drawing)
{
    // Drawings have already passed CheckDrawing, so Bgr holds exactly Width * Height * 3 bytes in
    // top-down B, G, R order.
    TBitmap32 bitmap(drawing.Width, drawing.Height);
    const uint8_t* bgr = drawing.Bgr.data();
    for (int y = 0; y < drawing.Height; ++y) {
        TColor32* row = bitmap.ScanLine(y);
        for (int x = 0; x < drawing.Width; ++x, bgr += 3)
            row[x] = Color32(bgr[2], bgr[1], bgr[0]);
    }
    return bitmap;
}

int ScaleCoordinate(int64_t value, int destExtent, int sourceExtent)
{
    // The 64-bit product avoids overflow before the division, which truncates toward zero. Draw
    // returns early when the picture size is zero, so sourceExtent is never zero here.
    return static_cast<int>(value * destExtent / sourceExtent);
}

} // namespace

TMetafile::TMetafile() = default;

TMetafile::~TMetafile() = default;

void TMetafile::LoadFromStream(TStream& stream)
{
    // Everything from the current position to the end is taken as the metafile, so a caller can
    // load from the middle of a larger stream.
    const int64_t remaining = stream.Size() - stream.Position();
    if (remaining <= 0)
        throw EInvalidGraphic("The metafile is empty");
    if (static_cast<uint64_t>(remaining) > kMaxFileBytes)
        throw EInvalidGraphic("The metafile is larger than a picture file may be");
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
    stream.ReadBuffer(bytes.data(), remaining);
    // The checks and the decoding run before any member changes. If they throw, the previous
    // picture is left as it was.
    const TMetafileLayout layout = CheckMetafile(bytes, PixelLimit());
    std::optional<TDibDrawing> drawing = ReadSingleBitmapDrawing(bytes, layout);
    FDrawings.clear();
    FRecords.clear();
    // A file holding a single bitmap drawing becomes an editable drawing with no raw bytes kept.
    // Any other file keeps its bytes for playback.
    if (drawing)
        FDrawings.push_back(std::move(*drawing));
    else
        FRecords = std::move(bytes);
    FLayout = layout;
    FWidth = layout.Width;
    FHeight = layout.Height;
    FEnhanced = layout.Kind == TMetafileKind::mkEmf;
}

void TMetafile::SaveToStream(TStream& stream)
{
    SaveInFormat(stream, FEnhanced);
}

void TMetafile::SaveInFormat(TStream& stream, bool enhanced) const
{
    if (Played()) {
        // Raw records cannot be converted between WMF and EMF here. Writing them under the other
        // kind's header is refused.
        if (enhanced != (FLayout.Kind == TMetafileKind::mkEmf))
            throw EInvalidGraphic("A played metafile is saved only in its own kind; convert it through a bitmap");
        stream.WriteBuffer(FRecords.data(), static_cast<int64_t>(FRecords.size()));
        return;
    }
    if (enhanced)
        WriteEmf(stream, FWidth, FHeight, FDrawings);
    else
        WriteWmf(stream, FWidth, FHeight, FDrawings);
}

void TMetafile::SaveToFile(const std::string& fileName)
{
    const std::string extension = LowerExtension(fileName);
    // A ".wmf" or ".emf" name decides the format, in any letter case. Any other name keeps the
    // kind the picture already has.
    const bool enhanced = extension == ".wmf" ? false : extension == ".emf" ? true : FEnhanced;
    WriteFileSafely(fileName, [this, enhanced](TStream& out) { SaveInFormat(out, enhanced); });
}

void TMetafile::DrawPlayed(TCanvas& canvas, const TRect& rect) const
{
    // Played straight onto the canvas's pixels where they allow it: a layer
    // of the picture's size would double the memory of a large picture.
    if (canvas.Target32() != nullptr && PlayMetafileOver(FRecords, FLayout, *canvas.Target32(), rect))
        return;
    // This fallback path renders into a layer the size of the target rectangle, then blends it at
    // the rectangle's top-left corner.
    TBitmap32 layer(rect.Width(), rect.Height());
    PlayMetafile(FRecords, FLayout, layer);
    canvas.AlphaBlend(rect.Left, rect.Top, layer);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const
{
    // A picture without a size has no scale to map drawings through, so it draws nothing.
    if (FWidth <= 0 || FHeight <= 0 || rect.IsEmpty())
        return;
    if (Played()) {
        DrawPlayed(canvas, rect);
        return;
    }
    for (const TDibDrawing& drawing : FDrawings) {
        // Drawings are checked again before DrawingToBitmap reads their pixels, because FDrawings
        // may have come from a canvas or a loaded file.
        CheckDrawing(drawing);
        // Each edge is mapped from picture coordinates to rect separately. Example: picture width
        // 200, rect width 100, drawing at X 50 with DestWidth 100 gives left 25 and right 75, both
        // offset by rect.Left.
        const TRect dest{rect.Left + ScaleCoordinate(drawing.X, rect.Width(), FWidth),
                         rect.Top + ScaleCoordinate(drawing.Y, rect.Height(), FHeight),
                         rect.Left + ScaleCoordinate(int64_t{drawing.X} + drawing.DestWidth, rect.Width(), FWidth),
                         rect.Top + ScaleCoordinate(int64_t{drawing.Y} + drawing.DestHeight, rect.Height(), FHeight)};
        // A drawing that shrinks to nothing at this scale is skipped rather than stretched into an
        // empty rectangle.
        if (dest.IsEmpty())
            continue;
        const TBitmap32 bitmap = DrawingToBitmap(drawing);
        canvas.StretchBlt(dest, bitmap, Rect(0, 0, drawing.Width, drawing.Height), SRCCOPY);
    }
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile) : FMetafile(&metafile) {}

TMetafileCanvas::~TMetafileCanvas()
{
    Close();
}

void TMetafileCanvas::Draw(int x, int y, const TBitmap32& bitmap)
{
    // After Close the canvas no longer refers to a metafile. Drawing is then an error, not a
    // silent no-op.
    if (FMetafile == nullptr)
        throw EInvalidGraphicOperation("The metafile canvas is closed");
    if (bitmap.Empty())
        return;
    TMetafile::TDibDrawing drawing;
    drawing.X = x;
    drawing.Y = y;
    drawing.Width = drawing.DestWidth = bitmap.Width();
    drawing.Height = drawing.DestHeight = bitmap.Height();
    // Each pixel keeps its three low bytes, stored low byte first. The top byte of the TColor32
    // value is dropped, so the drawing is opaque.
    drawing.Bgr.resize(static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()) * 3);
    uint8_t* bgr = drawing.Bgr.data();
    for (int row = 0; row < bitmap.Height(); ++row) {
        const TColor32* pixels = bitmap.ScanLine(row);
        for (int column = 0; column < bitmap.Width(); ++column, bgr += 3) {
            const TColor32 pixel = pixels[column];
            bgr[0] = static_cast<uint8_t>(pixel);
            bgr[1] = static_cast<uint8_t>(pixel >> 8);
            bgr[2] = static_cast<uint8_t>(pixel >> 16);
        }
    }
    // Drawings wait in FPending and reach the metafile only at Close.
    FPending.push_back(std::move(drawing));
}

void TMetafileCanvas::Close()
{
    // The destructor calls Close, so a second call after an explicit Close must do nothing.
    if (FMetafile == nullptr)
        return;
    // A metafile without a size takes the extent of what was drawn.
    if (FMetafile->FWidth == 0 || FMetafile->FHeight == 0) {
        // Only a zero dimension is filled in. Example: drawings of 30 x 40 at (10, 20) and 5 x 5
        // at (0, 0) give a size of 40 x 60.
        int64_t right = 0, bottom = 0;
        for (const TMetafile::TDibDrawing& drawing : FPending) {
            right = std::max(right, int64_t{drawing.X} + drawing.DestWidth);
            bottom = std::max(bottom, int64_t{drawing.Y} + drawing.DestHeight);
        }
        // The extent is computed in 64 bits and clamped, because X + DestWidth can exceed the int
        // range.
        constexpr int64_t largest = std::numeric_limits<int>::max();
        if (FMetafile->FWidth == 0)
            FMetafile->FWidth = static_cast<int>(std::min(right, largest));
        if (FMetafile->FHeight == 0)
            FMetafile->FHeight = static_cast<int>(std::min(bottom, largest));
    }
    // The pending drawings replace, rather than extend, the metafile's drawings. Clearing FRecords
    // turns a played picture into a drawn one.
    FMetafile->FDrawings = std::move(FPending);
    FMetafile->FRecords.clear();
    // Moved-from vectors have an unspecified state, so FPending is cleared explicitly before the
    // canvas lets go of the metafile.
    FPending.clear();
    FMetafile = nullptr;
}
