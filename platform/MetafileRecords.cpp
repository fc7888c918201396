/*
 * Checks a WMF or EMF buffer before anything plays it. It throws EInvalidGraphic with a reason at
 * the first check that fails, and otherwise returns a TMetafileLayout: the kind, the picture size
 * in pixels at 96 dots per inch, the logical rectangle for WMF, the record count, and
 * PlayableBytes up to and including the end record. CheckMetafile caps the pixel limit, recognises
 * the format by its header, and walks every record once. Each record is bounded against the buffer
 * before a per-type check tests its counts, offsets and embedded bitmaps against the record's own
 * length. The bitmap reader and the players rely on this walk having passed.
 */
#include "MetafileRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BinaryCursor.h"
#include "BmpCodec.h"
#include "Exceptions.h"
#include "ImageLimits.h"

namespace {

// Being noreturn lets callers end a branch with it even where a value would have to be returned.
[[noreturn]] void Refuse(const std::string& reason)
{
    throw EInvalidGraphic(reason);
}

// These readers take little-endian values at an offset without bounds checks. Every call below
// comes after a size test that keeps the offset inside the span.
uint16_t U16At(std::span<const uint8_t> data, size_t offset)
{
    return LoadU16LE(data.data() + offset);
}

uint32_t U32At(std::span<const uint8_t> data, size_t offset)
{
    return LoadU32LE(data.data() + offset);
}

int32_t I32At(std::span<const uint8_t> data, size_t offset)
{
    return static_cast<int32_t>(U32At(data, offset));
}

int16_t I16At(std::span<const uint8_t> data, size_t offset)
{
    return static_cast<int16_t>(U16At(data, offset));
}

// A length in units of which unitsPerInch make an inch, in pixels at 96
// dots per inch, rounded.
int64_t ToPixels(int64_t length, int64_t unitsPerInch)
{
    // The absolute value makes reversed rectangles give positive sizes. For example, 2880 units at
    // 1440 per inch give 192 pixels, and 25400 at 2540 give 960.
    return std::llround(static_cast<double>(std::llabs(length)) * 96.0 / static_cast<double>(unitsPerInch));
}

void CheckPictureSize(int64_t width, int64_t height, uint64_t limit, TMetafileLayout& layout)
{
    // Rounding can bring a tiny size down to zero: 10 hundredths of a millimetre give 0.378
    // pixels, which rounds to 0 and is refused here.
    if (width <= 0 || height <= 0)
        Refuse(Format("The metafile's picture size (%lld x %lld) is empty", static_cast<long long>(width),
                      static_cast<long long>(height)));
    CheckImageSize(width, height, limit);
    // These narrowing casts happen only after the size has passed CheckImageSize.
    layout.Width = static_cast<int>(width);
    layout.Height = static_cast<int>(height);
}

// ---- Device-independent bitmaps inside records ----------------------------

// A bitmap header at `header` within a record of `record` bytes, with its
// pixels in the `bitsBytes` bytes that follow at `bits`: the header must be
// one the BMP reader knows, within the pixel limit, and uncompressed rows
// must fit.
void CheckDib(std::span<const uint8_t> record, size_t header, size_t bits, size_t bitsBytes, uint64_t limit)
{
    // Twelve bytes is the smallest (core) header, so ReadDibHeader always has at least that much
    // to read.
    if (header + 12 > record.size())
        Refuse("A bitmap in the metafile is cut short");
    TBinaryCursor cursor(record.subspan(header));
    const TDibHeader dib = ReadDibHeader(cursor, limit);
    // Headers between the core and the info header (OS/2 2.x's shortened
    // forms) send libwmf's bitmap reader into an endless loop.
    if (dib.HeaderSize > 12 && dib.HeaderSize < 40)
        Refuse(Format("A bitmap in the metafile has a header of %u bytes", static_cast<unsigned>(dib.HeaderSize)));
    // A depth of 0 passes here and skips the row-size check below.
    static constexpr int kDepths[] = {0, 1, 2, 4, 8, 16, 24, 32};
    if (std::find(std::begin(kDepths), std::end(kDepths), dib.BitCount) == std::end(kDepths))
        Refuse(Format("A bitmap in the metafile has %d bits per pixel", dib.BitCount));
    const uint32_t c = dib.Compression;
    // Only these compressions store plain rows whose size follows from width, depth and height.
    // Other compressions are not measured here. For example, width 10 at 24 bits gives 32 bytes
    // per row, so height 5 needs 160 bytes.
    const bool rowsStored = c == BI_RGB || c == BI_BITFIELDS || c == BI_ALPHABITFIELDS;
    if (rowsStored && dib.BitCount > 0 &&
        CheckedMul(CheckedRowBytes(dib.Width, dib.BitCount, 4), static_cast<size_t>(dib.Height)) > bitsBytes)
        Refuse("A bitmap in the metafile holds fewer pixels than its size says");
    // Written as a subtraction so that bits + bitsBytes cannot overflow.
    if (bits > record.size() || bitsBytes > record.size() - bits)
        Refuse("A bitmap in the metafile runs past its record");
}

// ---- Windows metafiles ----------------------------------------------------

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kWmfHeaderBytes = 18;

enum : uint16_t {
    META_EOF = 0x0000,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTEXT = 0x020E,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_EXTTEXTOUT = 0x0A32,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEPALETTE = 0x00F7,
    META_SETPALENTRIES = 0x0037,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DIBBITBLT = 0x0940,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
    META_SETDIBTODEV = 0x0D33,
};

// Records whose parameters have a fixed count, given by the high byte of
// their function number; their size must hold that many words.
bool HasFixedParameters(uint16_t function)
{
    // For each listed function, the high byte counts the parameter words. For example, 0x020B
    // needs 2 words (4 bytes) and 0x0817 needs 8 words (16 bytes).
    switch (function) {
    case 0x0201: case 0x0102: case 0x0103: case 0x0104: case 0x0106: case 0x0107: case 0x0108:
    case 0x0209: case 0x020A: case 0x020B: case 0x020C: case 0x020D: case 0x020E: case 0x020F:
    case 0x0410: case 0x0211: case 0x0412: case 0x0213: case 0x0214: case 0x0415: case 0x0416:
    case 0x0817: case 0x0418: case 0x0419: case 0x081A: case 0x041B: case 0x061C: case 0x061D:
    case 0x041F: case 0x0830: case 0x012D: case 0x01F0: case 0x0234: case 0x02FA: case 0x02FC:
    case 0x012E: case 0x0127: case 0x012C: case 0x0220: case 0x0548: case 0x0139: case 0x0231:
        return true;
    default:
        return false;
    }
}

// The first window origin, window extent and viewport extent seen among the records. A plain WMF
// takes its picture size and logical rectangle from these.
struct TWmfState {
    bool WindowOriginSet = false;
    int64_t WindowX = 0, WindowY = 0;
    int64_t WindowWidth = 0, WindowHeight = 0;
    int64_t ViewportWidth = 0, ViewportHeight = 0;
};

// In these records the bits follow the header within the parameters and take all the bytes that
// remain. That is why the header offset is passed both as the header and as the start of the bits.
void CheckWmfDib(std::span<const uint8_t> params, size_t header, uint64_t limit)
{
    if (header >= params.size())
        return; // the form of the record without a bitmap
    CheckDib(params, header, header, params.size() - header, limit);
}

void CheckWmfParameters(uint16_t function, std::span<const uint8_t> params, TWmfState& state, uint64_t limit)
{
    const size_t bytes = params.size();
    // Counts are in bytes of parameters, not counting the 6-byte record head.
    auto need = [&](size_t count, const char* what) {
        if (count > bytes)
            Refuse(Format("A Windows metafile %s record is shorter than its contents", what));
    };
    // This runs before the cases below, so the fixed-size records read by them (window origin and
    // extents) are known to hold 4 bytes.
    if (HasFixedParameters(function))
        need(static_cast<size_t>(function >> 8) * 2, "drawing");
    switch (function) {
    case META_SETWINDOWORG:
        // Only the first origin counts; later ones are ignored.
        if (!state.WindowOriginSet) {
            state.WindowOriginSet = true;
            // Windows metafile parameters come in reverse order, so y comes before x.
            state.WindowY = I16At(params, 0);
            state.WindowX = I16At(params, 2);
        }
        break;
    case META_SETWINDOWEXT:
        // A width of 0 marks the extent as unset, so an extent record with width 0 leaves room for
        // a later one.
        if (state.WindowWidth == 0) {
            state.WindowHeight = I16At(params, 0);
            state.WindowWidth = I16At(params, 2);
        }
        break;
    case META_SETVIEWPORTEXT:
        if (state.ViewportWidth == 0) {
            // Viewport extents are kept as absolute values. Window extents keep their sign, which
            // SetLogicalRect uses to order the rectangle.
            state.ViewportHeight = std::abs(I16At(params, 0));
            state.ViewportWidth = std::abs(I16At(params, 2));
        }
        break;
    case META_POLYGON:
    case META_POLYLINE:
        need(2, "polygon");
        // The point count is at 0, followed by 4 bytes per point. For example, 3 points need 14
        // bytes.
        need(2 + size_t{U16At(params, 0)} * 4, "polygon");
        break;
    case META_POLYPOLYGON: {
        need(2, "polypolygon");
        const size_t polygons = U16At(params, 0);
        // Each polygon's point count must be present before the points are summed over them.
        need(2 + polygons * 2, "polypolygon");
        size_t points = 0;
        for (size_t i = 0; i < polygons; ++i)
            points += U16At(params, 2 + i * 2);
        need(2 + polygons * 2 + points * 4, "polypolygon");
        break;
    }
    case META_TEXTOUT:
        need(2, "text");
        // The string's byte count is at 0, the string is padded to an even length, and y and x
        // follow. For example, 5 characters need 2 + 6 + 4 = 12 bytes.
        need(2 + (size_t{U16At(params, 0)} + 1) / 2 * 2 + 4, "text");
        break;
    case META_EXTTEXTOUT: {
        need(8, "text");
        const size_t count = U16At(params, 4);
        // y, x, the count and the options take 8 bytes. When either of these option bits is set, a
        // rectangle of four 16-bit values comes before the string.
        const size_t rect = (U16At(params, 6) & 0x0006) != 0 ? 8 : 0;
        need(8 + rect + count, "text");
        break;
    }
    case META_CREATEFONTINDIRECT:
        // The font's fixed fields come before its face name.
        need(18, "font");
        break;
    case META_CREATEPALETTE:
    case META_SETPALENTRIES:
        need(4, "palette");
        // The start index is at 0 and the entry count at 2, followed by 4 bytes per entry.
        need(4 + size_t{U16At(params, 2)} * 4, "palette");
        break;
    case META_DIBCREATEPATTERNBRUSH:
        need(4, "pattern brush");
        // In each bitmap record the fixed fields come first and the bitmap header follows at that
        // same offset. A record that ends there is the form without a bitmap.
        CheckWmfDib(params, 4, limit);
        break;
    case META_DIBBITBLT:
        need(16, "bitmap");
        CheckWmfDib(params, 16, limit);
        break;
    case META_DIBSTRETCHBLT:
        need(20, "bitmap");
        CheckWmfDib(params, 20, limit);
        break;
    case META_STRETCHDIB:
        need(22, "bitmap");
        CheckWmfDib(params, 22, limit);
        break;
    case META_SETDIBTODEV:
        need(18, "bitmap");
        CheckWmfDib(params, 18, limit);
        break;
    default:
        break;
    }
}

void CheckWmfHeader(std::span<const uint8_t> data, size_t offset)
{
    if (data.size() < offset + kWmfHeaderBytes)
        Refuse("The Windows metafile is shorter than its header");
    // The type must be 1 or 2, and the header size at +2 must be 9 words, which matches the 18
    // bytes skipped.
    const uint16_t type = U16At(data, offset);
    if ((type != 1 && type != 2) || U16At(data, offset + 2) != 9)
        Refuse("The Windows metafile's header is damaged");
}

TWmfState WalkWmfRecords(std::span<const uint8_t> data, size_t offset, uint64_t limit, TMetafileLayout& layout)
{
    TWmfState state;
    size_t position = offset + kWmfHeaderBytes;
    for (;;) {
        // The limit is tested before each record, so at most kMaxMetafileRecords records are
        // accepted.
        if (layout.Records >= kMaxMetafileRecords)
            Refuse(Format("The Windows metafile has more than %zu records", kMaxMetafileRecords));
        // position never passes data.size(), so this subtraction cannot wrap.
        if (data.size() - position < 6)
            Refuse("The Windows metafile ends without its end record");
        const uint64_t words = U32At(data, position);
        const uint16_t function = U16At(data, position + 4);
        // Three words cover only the size and function fields. Fewer would make bytes - 6 wrap,
        // and a size of 0 would never advance.
        if (words < 3)
            Refuse(Format("A Windows metafile record at byte %zu has the size of %llu words, below 3", position,
                          static_cast<unsigned long long>(words)));
        // The size comes from 32 bits and is held in 64 bits, so doubling it cannot overflow.
        if (words * 2 > data.size() - position)
            Refuse(Format("A Windows metafile record at byte %zu runs past the end of the file", position));
        ++layout.Records;
        const size_t bytes = static_cast<size_t>(words * 2);
        CheckWmfParameters(function, data.subspan(position + 6, bytes - 6), state, limit);
        position += bytes;
        if (function == META_EOF)
            break;
    }
    // Bytes after the end record are not counted as playable.
    layout.PlayableBytes = position;
    return state;
}

// The rectangle from (x0, y0) to (x1, y1), whichever way round.
void SetLogicalRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, TMetafileLayout& layout)
{
    // Each pair is ordered. For example, origin x 100 with extent -100 gives left 0 and right 100.
    layout.LogicalLeft = static_cast<int>(std::min(x0, x1));
    layout.LogicalRight = static_cast<int>(std::max(x0, x1));
    layout.LogicalTop = static_cast<int>(std::min(y0, y1));
    layout.LogicalBottom = static_cast<int>(std::max(y0, y1));
}

TMetafileLayout CheckWmf(std::span<const uint8_t> data, uint64_t limit)
{
    TMetafileLayout layout;
    // IsWmf has already ensured these 4 bytes exist.
    const bool placeable = U32At(data, 0) == kPlaceableKey;
    const size_t offset = placeable ? kPlaceableBytes : 0;
    layout.Kind = placeable ? TMetafileKind::mkPlaceableWmf : TMetafileKind::mkPlainWmf;
    CheckWmfHeader(data, offset);
    const TWmfState state = WalkWmfRecords(data, offset, limit, layout);
    if (placeable) {
        // The placeable header holds the bounding box (left, top, right, bottom) at 6 to 12 and
        // the units per inch at 14.
        const int64_t unitsPerInch = U16At(data, 14);
        if (unitsPerInch == 0)
            Refuse("The placeable Windows metafile gives 0 units per inch");
        // The difference is taken in 64 bits so that two 16-bit ends cannot overflow. For example,
        // 0 to 1440 at 1440 units per inch gives 96 pixels.
        const int64_t width = int64_t{I16At(data, 10)} - I16At(data, 6);
        const int64_t height = int64_t{I16At(data, 12)} - I16At(data, 8);
        CheckPictureSize(ToPixels(width, unitsPerInch), ToPixels(height, unitsPerInch), limit, layout);
        SetLogicalRect(I16At(data, 6), I16At(data, 8), I16At(data, 10), I16At(data, 12), layout);
        return layout;
    }
    // A plain WMF takes its logical rectangle from the first window origin and extent, when both
    // extent values are nonzero.
    if (state.WindowWidth != 0 && state.WindowHeight != 0)
        SetLogicalRect(state.WindowX, state.WindowY, state.WindowX + state.WindowWidth,
                       state.WindowY + state.WindowHeight, layout);
    // A positive viewport extent gives the picture size directly. Otherwise the window extent's
    // logical units are taken as pixels.
    if (state.ViewportWidth > 0 && state.ViewportHeight > 0) {
        CheckPictureSize(state.ViewportWidth, state.ViewportHeight, limit, layout);
    } else if (state.WindowWidth != 0 && state.WindowHeight != 0) {
        CheckPictureSize(std::abs(state.WindowWidth), std::abs(state.WindowHeight), limit, layout);
    } else {
        Refuse("The Windows metafile has no placeable header and sets no extent, so it has no picture size");
    }
    return layout;
}

// ---- Enhanced metafiles ---------------------------------------------------

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr size_t kEmfMinHeaderBytes = 88;

void NeedEmf(size_t count, size_t bytes, const char* what)
{
    if (count > bytes)
        Refuse(Format("An enhanced metafile %s record is shorter than its contents", what));
}

// Points of 8 bytes (or 4 for the 16-bit forms) after a count at +24.
void CheckEmfPoly(std::span<const uint8_t> record, size_t pointBytes, size_t extraPerPoint)
{
    // The 28 bytes are the 8-byte head, the 16-byte bounds, and the count at 24.
    NeedEmf(28, record.size(), "polygon");
    const uint64_t count = U32At(record, 24);
    // A 32-bit count times at most 9 bytes fits in 64 bits. Clamping to SIZE_MAX keeps the cast
    // from wrapping where size_t is 32 bits. For example, 3 points of 8 bytes need 52 bytes.
    NeedEmf(static_cast<size_t>(std::min<uint64_t>(28 + count * (pointBytes + extraPerPoint), SIZE_MAX)),
            record.size(), "polygon");
}

void CheckEmfPolyPoly(std::span<const uint8_t> record, size_t pointBytes)
{
    // The polygon count is at 24 and the point total at 28. Then come 4 bytes per polygon count,
    // and then the points.
    NeedEmf(32, record.size(), "polypolygon");
    const uint64_t polygons = U32At(record, 24);
    const uint64_t points = U32At(record, 28);
    const uint64_t bytes = 32 + polygons * 4 + points * pointBytes;
    NeedEmf(static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX)), record.size(), "polypolygon");
    uint64_t sum = 0;
    for (uint64_t i = 0; i < polygons; ++i)
        sum += U32At(record, 32 + i * 4);
    // The per-polygon counts may add up to fewer points than the total, but not to more.
    if (sum > points)
        Refuse("An enhanced metafile polypolygon record counts more points than it holds");
}

void CheckEmfText(std::span<const uint8_t> record, size_t charBytes)
{
    // 76 bytes reach the end of the spacing offset at 72. The character count is at 44, the string
    // offset at 48 and the options at 52.
    NeedEmf(76, record.size(), "text");
    const uint64_t chars = U32At(record, 44);
    // With no characters the string and spacing offsets are never used, so they are not checked.
    if (chars == 0)
        return;
    const uint64_t stringOffset = U32At(record, 48);
    NeedEmf(static_cast<size_t>(std::min<uint64_t>(stringOffset + chars * charBytes, SIZE_MAX)), record.size(),
            "text");
    const uint64_t spacingOffset = U32At(record, 72);
    // With option bit 0x2000 set, each character has two spacing values instead of one.
    const uint64_t spacingBytes = (U32At(record, 52) & 0x2000) != 0 ? 8 : 4;
    if (spacingOffset != 0)
        NeedEmf(static_cast<size_t>(std::min<uint64_t>(spacingOffset + chars * spacingBytes, SIZE_MAX)),
                record.size(), "text");
}

// A bitmap given by (header offset, header bytes, bits offset, bits bytes)
// fields starting at `fields` in the record.
void CheckEmfBitmap(std::span<const uint8_t> record, size_t fields, uint64_t limit)
{
    // The four 32-bit fields must lie within the record.
    NeedEmf(fields + 16, record.size(), "bitmap");
    const uint64_t headerOffset = U32At(record, fields);
    const uint64_t headerBytes = U32At(record, fields + 4);
    const uint64_t bitsOffset = U32At(record, fields + 8);
    const uint64_t bitsBytes = U32At(record, fields + 12);
    if (headerBytes == 0)
        return; // no bitmap: a plain raster operation
    // The header must start after the 8-byte record head. Sums of 32-bit fields held in 64 bits
    // cannot overflow.
    if (headerOffset < 8 || headerOffset + headerBytes > record.size() || bitsOffset + bitsBytes > record.size())
        Refuse("A bitmap in an enhanced metafile record lies outside its record");
    CheckDib(record, static_cast<size_t>(headerOffset), static_cast<size_t>(bitsOffset), static_cast<size_t>(bitsBytes),
             limit);
}

// A comment holds DataSize bytes after its 12-byte head. Comments that start
// with "EMF+" carry drawing records of their own (type, flags, size, data
// size), each of which must lie within the comment.
void CheckEmfComment(std::span<const uint8_t> record)
{
    // The 12 bytes are the type, the size, and the data size at 8.
    NeedEmf(12, record.size(), "comment");
    const size_t dataBytes = U32At(record, 8);
    NeedEmf(dataBytes, record.size() - 12, "comment");
    constexpr uint32_t kEmfPlusIdentifier = 0x2B464D45; // "EMF+"
    // A comment with fewer than 4 data bytes, or any other identifier, is treated as private data
    // and not looked into.
    if (dataBytes < 4 || U32At(record, 12) != kEmfPlusIdentifier)
        return;
    constexpr size_t kPlusHeaderBytes = 12;
    const size_t end = 12 + dataBytes;
    // EMF+ records start after the 4-byte identifier. Each has its size at +4 and its data size at
    // +8.
    for (size_t position = 16; position < end;) {
        if (end - position < kPlusHeaderBytes)
            Refuse("An EMF+ record in an enhanced metafile comment is cut short");
        const size_t bytes = U32At(record, position + 4);
        const size_t plusDataBytes = U32At(record, position + 8);
        // Each EMF+ record's size must cover its 12-byte head and stay within the comment, and its
        // data must fit within that size. A size of 28 allows up to 16 data bytes.
        if (bytes < kPlusHeaderBytes || bytes > end - position || plusDataBytes > bytes - kPlusHeaderBytes)
            Refuse(Format("An EMF+ record at byte %zu of an enhanced metafile comment has a size that does not "
                          "fit its comment",
                          position));
        // bytes is at least 12, so the loop always moves forward.
        position += bytes;
    }
}

// Records that paint: shapes, lines, paths, regions, bitmaps, text, and
// comments (which may carry EMF+ drawing).
bool PaintsEmf(uint32_t type)
{
    // Only these types are counted toward the work limit checked by CheckEmfWork.
    switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8:      // the poly forms
    case 42: case 43: case 44: case 45: case 46: case 47:        // ellipse, rectangles, arcs
    case 54: case 55: case 56:                                   // line, arc and poly drawing
    case 61: case 62: case 63:                                   // paths
    case 70:                                                     // comments
    case 71: case 72: case 73: case 74:                          // regions
    case 76: case 77: case 78: case 79: case 80: case 81:        // bitmaps
    case 83: case 84:                                            // text
    case 85: case 86: case 87: case 88: case 89: case 90: case 91: case 92: // 16-bit poly forms
    case 114: case 116:                                          // blended bitmaps
        return true;
    default:
        return false;
    }
}

void CheckEmfRecord(uint32_t type, std::span<const uint8_t> record, uint64_t limit)
{
    switch (type) {
    case 70: // COMMENT
        CheckEmfComment(record);
        break;
    case 2: case 3: case 4: case 5: case 6: // the poly-Bézier, polygon and polyline forms
        CheckEmfPoly(record, 8, 0);
        break;
    case 85: case 86: case 87: case 88: case 89:
        CheckEmfPoly(record, 4, 0);
        break;
    case 56: // POLYDRAW: points and one type byte each
        CheckEmfPoly(record, 8, 1);
        break;
    case 92:
        CheckEmfPoly(record, 4, 1);
        break;
    case 7: case 8:
        CheckEmfPolyPoly(record, 8);
        break;
    case 90: case 91:
        CheckEmfPolyPoly(record, 4);
        break;
    case 83:
        CheckEmfText(record, 1);
        break;
    case 84:
        CheckEmfText(record, 2);
        break;
    case 76: case 77: case 78: case 114: case 116: // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT
        // In these records the four bitmap fields start at 84; in PLGBLT they start at 96, and in
        // the two DIB records at 48.
        CheckEmfBitmap(record, 84, limit);
        break;
    case 79: // PLGBLT
        CheckEmfBitmap(record, 96, limit);
        break;
    case 80: case 81: // SETDIBITSTODEVICE, STRETCHDIBITS
        CheckEmfBitmap(record, 48, limit);
        break;
    case 93: case 94: // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
        CheckEmfBitmap(record, 16, limit);
        break;
    default:
        break;
    }
}

void CheckEmfHeader(std::span<const uint8_t> data, uint64_t limit, TMetafileLayout& layout)
{
    // IsEmf checked only 44 bytes, but the fields read below reach 88.
    if (data.size() < kEmfMinHeaderBytes || U32At(data, 0) != EMR_HEADER || U32At(data, 40) != kEmfSignature)
        Refuse("The enhanced metafile's header is damaged");
    const uint64_t headerBytes = U32At(data, 4);
    // The header's size must also be a multiple of 4 and lie within the data, because it is the
    // offset of the first record after the header.
    if (headerBytes < kEmfMinHeaderBytes || headerBytes % 4 != 0 || headerBytes > data.size())
        Refuse("The enhanced metafile's header has a bad size");
    // The object handle count is at 56.
    if (U16At(data, 56) == 0)
        Refuse("The enhanced metafile's header counts no object handles");
    const uint64_t descriptionChars = U32At(data, 60);
    const uint64_t descriptionOffset = U32At(data, 64);
    // The description is in 2-byte characters and must lie past the fixed 88 bytes and within the
    // header.
    if (descriptionChars != 0 &&
        (descriptionOffset < kEmfMinHeaderBytes || descriptionOffset + descriptionChars * 2 > headerBytes))
        Refuse("The enhanced metafile's description lies outside its header");
    // The frame rectangle is at 24 to 36. For example, 0 to 25400 across gives 960 pixels.
    const int64_t frameWidth = int64_t{I32At(data, 32)} - I32At(data, 24);
    const int64_t frameHeight = int64_t{I32At(data, 36)} - I32At(data, 28);
    if (frameWidth != 0 && frameHeight != 0) {
        // The frame is in hundredths of a millimetre: 2540 to the inch.
        CheckPictureSize(ToPixels(frameWidth, 2540), ToPixels(frameHeight, 2540), limit, layout);
    } else {
        // With a zero frame, the inclusive device bounds at 8 to 20 are used, hence the + 1.
        // Bounds from 0 to 99 give 100 pixels.
        CheckPictureSize(int64_t{I32At(data, 16)} - I32At(data, 8) + 1, int64_t{I32At(data, 20)} - I32At(data, 12) + 1,
                         limit, layout);
    }
}

// An enhanced metafile is drawn by librsvg and cairo, which cannot be
// stopped once they draw, and each record may paint over the whole picture.
// A drawing whose painting records times the picture's pixels pass
// kMaxEmfPaintedPixels cannot be counted on to be drawn in the time a
// picture may take, and is refused before it is played. The largest
// ordinary drawings stay well below: a few thousand shapes on a picture the
// size of a screen.
void CheckEmfWork(size_t painting, const TMetafileLayout& layout)
{
    const uint64_t pixels = static_cast<uint64_t>(layout.Width) * static_cast<uint64_t>(layout.Height);
    // pixels is compared with the limit divided by painting rather than multiplied, so the product
    // cannot overflow 64 bits. A drawing with no painting records always passes.
    if (painting != 0 && pixels > kMaxEmfPaintedPixels / painting)
        Refuse(Format("The enhanced metafile has %zu drawing records over a picture of %d x %d pixels, more than "
                      "can be drawn in the time a picture may take",
                      painting, layout.Width, layout.Height));
}

TMetafileLayout CheckEmf(std::span<const uint8_t> data, uint64_t limit)
{
    TMetafileLayout layout;
    layout.Kind = TMetafileKind::mkEmf;
    CheckEmfHeader(data, limit, layout);
    size_t painting = 0;
    // The walk starts at 0, so the header itself is counted as a record and its size moves
    // position to the first record after it.
    size_t position = 0;
    for (;;) {
        if (layout.Records >= kMaxMetafileRecords)
            Refuse(Format("The enhanced metafile has more than %zu records", kMaxMetafileRecords));
        if (data.size() - position < 8)
            Refuse("The enhanced metafile ends without its end record");
        const uint32_t type = U32At(data, position);
        const uint32_t bytes = U32At(data, position + 4);
        // Sizes below 8 would not cover the head, and sizes that are not multiples of 4 would
        // misalign the records that follow.
        if (bytes < 8 || bytes % 4 != 0)
            Refuse(Format("An enhanced metafile record at byte %zu has the size %u, which is below 8 or not a "
                          "multiple of 4",
                          position, bytes));
        if (bytes > data.size() - position)
            Refuse(Format("An enhanced metafile record at byte %zu runs past the end of the file", position));
        // Only the record at offset 0 may be a header.
        if (position > 0 && type == EMR_HEADER)
            Refuse("The enhanced metafile has a second header");
        ++layout.Records;
        painting += PaintsEmf(type) ? 1 : 0;
        CheckEmfRecord(type, data.subspan(position, bytes), limit);
        position += bytes;
        if (type == EMR_EOF)
            break;
    }
    // Bytes after the end record are left out of what is played.
    layout.PlayableBytes = position;
    // This runs after the whole walk, so it sees the complete count of painting records.
    CheckEmfWork(painting, layout);
    return layout;
}

bool IsEmf(std::span<const uint8_t> data)
{
    // 44 bytes are enough to read the signature at 40.
    return data.size() >= 44 && U32At(data, 0) == EMR_HEADER && U32At(data, 40) == kEmfSignature;
}

bool IsWmf(std::span<const uint8_t> data)
{
    // The placeable key alone is enough for recognition. Without it, the plain header's type must
    // be 1 or 2 and its size 9 words.
    if (data.size() >= 4 && U32At(data, 0) == kPlaceableKey)
        return true;
    return data.size() >= 4 && (U16At(data, 0) == 1 || U16At(data, 0) == 2) && U16At(data, 2) == 9;
}

} // namespace

bool LooksLikeMetafile(std::span<const uint8_t> data)
{
    return IsEmf(data) || IsWmf(data);
}

TMetafileLayout CheckMetafile(std::span<const uint8_t> data, uint64_t pixelLimit)
{
    // The caller's limit can only lower kMaxImagePixels, never raise it.
    pixelLimit = std::min(pixelLimit, kMaxImagePixels);
    // The EMF signature is tested first, so data that matches both is treated as EMF.
    if (IsEmf(data))
        return CheckEmf(data, pixelLimit);
    if (IsWmf(data))
        return CheckWmf(data, pixelLimit);
    // Refuse is noreturn, so no return statement follows.
    Refuse("Not a Windows metafile or an enhanced metafile");
}
