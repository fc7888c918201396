/*
 * Checks what a plug-in returns from a load and copies it out row by row. The constructor
 * validates the layout code, the size against the pixel limit, the stride and the pixel pointer
 * before any pixel is read. CopyRow and CopyRowNarrowed then read one row at a time into the
 * format PixelFormat reports.
 */
#include "PluginContainer.h"

#include <algorithm>
#include <cstring>

#include "ImageLimits.h"
#include "LinearBitmap.h"

namespace {

// GREY16 is tested before the low-nibble rule, so that code is never treated as indexed. Codes
// from 0x12 to 0x1F not matched earlier are planar, with the plane count taken from the low
// nibble: 0x13 gives three planes. planes stays 0 for every other layout.
TContainerLayout LayoutOf(int32_t code, int& planes)
{
    planes = 0;
    const int lowBits = code & 0x0F;
    if (lowBits == 0)
        throw ELinearBitmap("Unsupported bitmap format");
    if (code == RASTIVA_LAYOUT_GREY16)
        return TContainerLayout::clGrey16;
    if (lowBits == 1)
        return TContainerLayout::clIndexed8;
    if (code == RASTIVA_LAYOUT_BGR24)
        return TContainerLayout::clBgr24;
    if (code == RASTIVA_LAYOUT_BGRX32)
        return TContainerLayout::clBgrx32;
    if (code == RASTIVA_LAYOUT_BGRA32)
        return TContainerLayout::clBgra32;
    if (code >= 0x12 && code <= 0x1F) {
        planes = lowBits;
        return TContainerLayout::clPlanar;
    }
    throw ELinearBitmap("Unsupported pixel format");
}

// Bytes per pixel in the plug-in's own buffer, used to find the shortest stride allowed.
int PackedBytesPerPixel(TContainerLayout layout)
{
    switch (layout) {
    case TContainerLayout::clIndexed8: return 1;
    case TContainerLayout::clGrey16: return 2;
    case TContainerLayout::clBgr24: return 3;
    case TContainerLayout::clBgrx32: return 4;
    case TContainerLayout::clBgra32: return 4;
    case TContainerLayout::clPlanar: return 1; // one byte a pixel in each plane
    }
    return 1;
}

} // namespace

// Checks run in order: layout, positive sizes, pixel count, stride, then pixel pointer. For
// example, a BGR24 image 1000 wide needs a stride of at least 3000, so 2999 is refused.
TContainerView::TContainerView(const TImageContainer& container, uint64_t pixelLimit)
    : FWidth(container.Width), FHeight(container.Height)
{
    FLayout = LayoutOf(container.PixelFormat, FPlanes);
    if (FWidth <= 0 || FHeight <= 0 || container.BytesPerLine <= 0)
        throw ELinearBitmap("Invalid bitmap size");
    // The stricter of the load's limit and the global limit applies; the product is taken in 64
    // bits so it cannot overflow.
    const uint64_t limit = std::min(pixelLimit, kMaxImagePixels);
    if (static_cast<uint64_t>(FWidth) * static_cast<uint64_t>(FHeight) > limit)
        throw ELinearBitmap("Invalid bitmap size");
    const uint64_t packedRow = static_cast<uint64_t>(FWidth) * PackedBytesPerPixel(FLayout);
    FStride = static_cast<size_t>(container.BytesPerLine);
    if (FStride < packedRow)
        throw ELinearBitmap("Invalid bitmap size");
    // Fits: the stride is a 31-bit value and the rows were checked above.
    FPlaneBytes = FStride * static_cast<size_t>(FHeight);
    if (container.PixelData == nullptr)
        throw ELinearBitmap("Error in bitmap data");
    FPixels = static_cast<const uint8_t*>(container.PixelData);
    // Only an indexed layout keeps the palette; for every other layout Palette() stays nullptr.
    if (FLayout == TContainerLayout::clIndexed8)
        FPalette = container.PaletteData;
}

// BGR24, BGRX32 and planar all come out as 24-bit; BGRX32 loses its fourth byte in CopyRow.
TPixelFormat TContainerView::PixelFormat() const
{
    switch (FLayout) {
    case TContainerLayout::clIndexed8: return pf8bit;
    case TContainerLayout::clGrey16: return pf16bit;
    case TContainerLayout::clBgra32: return pf32bit;
    default: return pf24bit;
    }
}

// y is not checked, so the caller must keep it within 0 to Height - 1, and out must hold the full
// converted row.
void TContainerView::CopyRow(int y, uint8_t* out) const
{
    const uint8_t* row = FPixels + static_cast<size_t>(y) * FStride;
    const size_t width = static_cast<size_t>(FWidth);
    switch (FLayout) {
    case TContainerLayout::clIndexed8: std::memcpy(out, row, width); return;
    case TContainerLayout::clGrey16: std::memcpy(out, row, width * 2); return;
    case TContainerLayout::clBgr24: std::memcpy(out, row, width * 3); return;
    case TContainerLayout::clBgra32: std::memcpy(out, row, width * 4); return;
    case TContainerLayout::clBgrx32:
        // Keeps the first three bytes of each four-byte pixel and drops the fourth.
        for (size_t x = 0; x < width; ++x, out += 3, row += 4) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
        }
        return;
    case TContainerLayout::clPlanar: {
        // The planes that exist fill blue, green and red in that order; a
        // missing one leaves its channel at 0, and planes beyond three are
        // not read.
        const int used = FPlanes < 3 ? FPlanes : 3;
        std::memset(out, 0, width * 3);
        for (int plane = 0; plane < used; ++plane) {
            const uint8_t* source = row + static_cast<size_t>(plane) * FPlaneBytes;
            for (size_t x = 0; x < width; ++x)
                out[x * 3 + static_cast<size_t>(plane)] = source[x];
        }
        return;
    }
    }
}

// Only 16-bit grey changes: the second byte of each two-byte pixel is kept, giving width bytes per
// row. Every other layout copies exactly as CopyRow does.
void TContainerView::CopyRowNarrowed(int y, uint8_t* out) const
{
    if (FLayout != TContainerLayout::clGrey16) {
        CopyRow(y, out);
        return;
    }
    const uint8_t* row = FPixels + static_cast<size_t>(y) * FStride;
    for (size_t x = 0; x < static_cast<size_t>(FWidth); ++x)
        out[x] = row[x * 2 + 1];
}

// Returns a non-empty message only for a planar image with four or more planes.
std::string TContainerView::ExtraPlanesMessage() const
{
    if (FLayout != TContainerLayout::clPlanar || FPlanes <= 3)
        return {};
    return "The image contains " + std::to_string(FPlanes) + " color planes, only 3 were loaded";
}
