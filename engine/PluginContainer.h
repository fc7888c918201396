#pragma once
// What a plug-in hands back after a load, checked before a byte of it is read:
// the layout code, the size (positive, within the load's pixel limit, overflow-free)
// and the row stride (at least the packed row). Rows are then copied one at a
// time into the destination's format.

#include <cstdint>
#include <string>

#include "Colors.h"
#include "RastivaPlugin.h"

// The kind of pixels a layout code holds.
enum class TContainerLayout { clIndexed8, clGrey16, clBgr24, clBgrx32, clBgra32, clPlanar };

class TContainerView {
public:
    // Raises ELinearBitmap "Unsupported bitmap format", "Unsupported pixel
    // format", "Invalid bitmap size" (also for more pixels than pixelLimit,
    // the limit of the load that asked the plug-in) or "Error in bitmap data".
    TContainerView(const TImageContainer& container, uint64_t pixelLimit);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TContainerLayout Layout() const { return FLayout; }
    // pf8bit, pf16bit (16-bit grey), pf24bit or pf32bit (with alpha): the
    // format the image keeps.
    TPixelFormat PixelFormat() const;
    // Planes of a planar layout; 0 for the others.
    int Planes() const { return FPlanes; }
    // The container's 768-byte red, green, blue palette; nullptr when it has
    // none (an indexed image is then grey).
    const uint8_t* Palette() const { return FPalette; }

    // Row y in PixelFormat(): width bytes, 2, 3 or 4 * width.
    void CopyRow(int y, uint8_t* out) const;
    // Row y with 16-bit grey narrowed to its high bytes (width bytes).
    void CopyRowNarrowed(int y, uint8_t* out) const;

    // The message a load raises after copying a planar image of more than
    // three planes; empty when there is none.
    std::string ExtraPlanesMessage() const;

private:
    int FWidth = 0;
    int FHeight = 0;
    TContainerLayout FLayout = TContainerLayout::clBgr24;
    int FPlanes = 0;
    size_t FStride = 0;
    size_t FPlaneBytes = 0;
    const uint8_t* FPixels = nullptr;
    const uint8_t* FPalette = nullptr;
};
