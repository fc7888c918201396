#pragma once
// How a source's transparency is flattened for the targets that cannot keep
// it. A loader leaves the source's straight colour and alpha in the working
// bitmap and says here what those targets make of them; the engine flattens
// once, just before the first such target is written.

#include <cstddef>
#include <cstdint>

#include "Colors.h"

class TBitmap32;

struct TFlattening {
    // Pixels are laid over Background by their alpha (see BlendOver).
    bool Blend = false;
    TColor32 Background = 0;
    // Then every pixel is made opaque; otherwise each keeps its alpha.
    bool Opaque = false;

    // Nothing to do: the picture is opaque, or every target takes it as it is.
    static constexpr TFlattening None() { return {}; }
    // Over background (its alpha ignored), each pixel keeping its alpha or made opaque.
    static constexpr TFlattening Over(TColor32 background, bool keepAlpha)
    {
        return {.Blend = true, .Background = background & 0x00FFFFFFu, .Opaque = !keepAlpha};
    }

    bool Pending() const { return Blend; }
};

// Flattens count pixels of a row.
void FlattenRow(const TFlattening& flattening, TColor32* row, size_t count);
// Flattens every row of image.
void FlattenImage(const TFlattening& flattening, TBitmap32& image);
