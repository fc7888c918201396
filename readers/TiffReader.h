#pragma once
// TIFF files through libtiff, fed from the file's block in memory: strips and
// tiles, every compression the library decodes, one-sample images (bilevel,
// grey, palette; 1 to 8 and 16 bits) through our own row path and the colour
// manager, every other layout (RGB, RGBA, CMYK, YCbCr, CIE L*a*b*, ...)
// through libtiff's RGBA reader into a 32-bit bitmap.
//
// libtiff reports errors and warnings to handlers of the open handle that
// only record the message; each call's result is checked afterwards and a
// failure raises EInvalidGraphic with libtiff's message. Nothing is thrown
// through libtiff's own frames, and no global handler is involved, so two
// threads may read TIFF files at once.

#include <cstdint>
#include <span>

#include "ReaderGraphic.h"

// The file's block as libtiff's client I/O sees it: reads copy at most what
// remains, seeks are clamped to the block.
class TTiffMemorySource {
public:
    explicit TTiffMemorySource(std::span<const uint8_t> data) : FData(data) {}

    // Copies up to count bytes from the current position; returns how many.
    uint64_t Read(void* buffer, uint64_t count);
    // origin 0: from the start, 1: from the current position, 2: from the
    // end (size + offset); the result is clamped to 0..size and returned.
    uint64_t Seek(int64_t offset, int origin);
    uint64_t Size() const { return FData.size(); }
    const uint8_t* Data() const { return FData.data(); }
    uint64_t Position() const { return FPosition; }
    void Rewind() { FPosition = 0; }

private:
    std::span<const uint8_t> FData;
    uint64_t FPosition = 0;
};

class TTIFFGraphic : public TReaderGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // "II" or "MM", version 42 and a first directory inside the data.
    static bool ProbeMemory(std::span<const uint8_t> data);

    void LoadMemory(std::span<const uint8_t> data, int imageIndex) override;
    // False when libtiff refuses the data without a message; libtiff's own
    // error ("Not a TIFF file, bad magic number ...") raises EInvalidGraphic.
    bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex) override;

protected:
    // Decodes image imageIndex of a TIFF block into the bitmap.
    void LoadTiff(std::span<const uint8_t> data, int imageIndex);

private:
    class TTiffFile;
    void LoadOneSampleRows(TTiffFile& file);
    void PrepareIndexedBitmap(TTiffFile& file);
    void ReadStrips(TTiffFile& file);
    void ReadTiles(TTiffFile& file);
    void StoreRow(const uint8_t* source, uint32_t row);
    void LoadThroughRgba(TTiffFile& file);
};
