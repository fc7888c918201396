#pragma once
// The code stream's marker segments, read by ourselves before OpenJPEG sees
// the file. OpenJPEG sets up the whole image, every tile's code blocks and
// precincts, before it decodes a byte of data, and it cannot be stopped from
// outside: what it would take is judged here from what the file declares.

#include <cstddef>
#include <cstdint>

// What a code stream declares.
struct TCodeStreamFacts {
    // The image area (Xsiz - XOsiz by Ysiz - YOsiz).
    uint64_t Width = 0;
    uint64_t Height = 0;
    unsigned Components = 0;
    uint64_t Tiles = 0;
    // Samples of every component on its own grid: OpenJPEG holds each in
    // four bytes while it decodes.
    uint64_t Samples = 0;
    // The code blocks of every tile, component, resolution and band, plus
    // the precincts times the quality layers that OpenJPEG walks through;
    // counting stops a little beyond WorkLimit.
    uint64_t WorkUnits = 0;
    // Whether some tile-part carries a packet with data. A file whose
    // packets are all empty (or that has no tile-part at all) decodes to a
    // blank picture of its declared size without any image data.
    bool HasImageData = false;
};

// Where the code stream starts: at 0 in a bare code stream, after the header
// of the "jp2c" box in a JP2 file; size when there is none.
size_t CodeStreamStart(const uint8_t* data, size_t size, bool jp2);

// Reads the main header and walks the tile-parts (their headers may change
// the coding style of a tile). Returns false when the code stream is not one
// OpenJPEG could decode either: no SIZ, an empty image area, a tile origin
// beyond the image's, sampling steps of 0, or marker segments that run past
// the data. Counting work stops once it passes workLimit.
bool ReadCodeStreamFacts(const uint8_t* data, size_t size, bool jp2, uint64_t workLimit, TCodeStreamFacts& facts);
