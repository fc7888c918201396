#pragma once
// Kodak Photo-CD image packs. A pack stores one picture at three levels, each
// as planes of Photo YCC samples (full-size luma, chroma at half size in both
// directions): Base/16 (192 x 128), Base/4 (384 x 256) and Base (768 x 512).
// The image index picks the level: 0 to 2 are read as stored, 3 to 5 (4Base,
// 16Base, 64Base) are the Base level doubled by interpolation. Loading by file
// name or stream asks for index 0, the 192 x 128 picture. The rotation code of
// the pack turns the picture upright (portrait pictures come out 128 x 192).
// Overview packs (thumbnails of a whole disc) are refused.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ReaderGraphic.h"

class TPCDGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // Image packs and overview packs; false for anything else. Width and
    // Height are those of the level asked for, exchanged for portrait packs.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;
};

// Doubles a width x height plane in place to 2 width x 2 height (rows stride
// bytes apart; stride must be at least 2 width and the plane must hold
// 2 height rows). New pixels are the rounded means of their neighbours; the
// last column and the last row repeat the ones before them.
void DoublePcdPlane(uint8_t* plane, size_t stride, size_t width, size_t height);
