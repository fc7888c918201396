#pragma once
// Checks a Windows metafile (placeable or plain WMF) or an enhanced metafile
// (EMF) record by record before any library plays it, and finds its picture
// size in pixels at 96 dots per inch. Every size, count and offset that a
// player would trust is bounded here; a file that fails raises
// EInvalidGraphic with the reason.

#include <cstddef>
#include <cstdint>
#include <span>

enum class TMetafileKind { mkPlaceableWmf, mkPlainWmf, mkEmf };

struct TMetafileLayout {
    TMetafileKind Kind = TMetafileKind::mkEmf;
    int Width = 0;  // pixels at 96 dots per inch
    int Height = 0;
    size_t Records = 0;      // records up to and including the end record
    size_t PlayableBytes = 0; // bytes up to and including the end record
    // For a WMF: the picture's rectangle in logical units (the placeable
    // bounding box, else the window that the records set), left < right and
    // top < bottom.
    int LogicalLeft = 0, LogicalTop = 0, LogicalRight = 0, LogicalBottom = 0;
};

// No real drawing comes near this; a file of a million tiny records is
// refused rather than handed to a player.
constexpr size_t kMaxMetafileRecords = size_t{1} << 20;

// The most an enhanced metafile's painting records times its picture's
// pixels may come to (see CheckMetafile): at about three billion pixels a
// second of painting, a few seconds' work.
constexpr uint64_t kMaxEmfPaintedPixels = uint64_t{16} * 1000 * 1000 * 1000;

// Whether the bytes start like a metafile of any of the three kinds.
bool LooksLikeMetafile(std::span<const uint8_t> data);

// Walks the whole record chain. The picture size must be within
// pixelLimit; a bitmap inside a record must lie within its record and within
// pixelLimit. An enhanced metafile whose painting records times its pixels
// pass kMaxEmfPaintedPixels is refused: its drawing cannot be stopped.
TMetafileLayout CheckMetafile(std::span<const uint8_t> data, uint64_t pixelLimit);
