#pragma once
// A JPEG, TIFF or PNG source's camera orientation and its metadata (EXIF,
// XMP, ICC profile), read and written with libexiv2; other files have none.
// Reading never fails: a file exiv2 cannot parse simply has no orientation
// and no metadata (whether it is a valid image is the pixel readers'
// business). Writing a file's metadata raises EWriteError with exiv2's reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Exiv2 {
class Image;
}

class TImageMetadata {
public:
    TImageMetadata();
    ~TImageMetadata();
    TImageMetadata(const TImageMetadata&) = delete;
    TImageMetadata& operator=(const TImageMetadata&) = delete;

    // Reads the file's orientation and, when keep is set, the metadata an
    // output may take over. Anything read before is forgotten first. The
    // file is read into memory, never mapped: a source that another program
    // shortens meanwhile loses its tags, nothing more.
    void ReadFile(const std::string& fileName, bool keep);
    // The same for a file held in memory.
    void ReadMemory(const uint8_t* data, size_t size, bool keep);
    void Clear();

    // The orientation code (2 to 8) still to apply to the pixels a reader
    // decoded from this file, or 1. A JPEG's reader ignores the tag; the TIFF
    // reader already applies its mirrors, so only a diagonal remains.
    int PendingOrientation() const { return FPendingOrientation; }
    // Whether the file is a JPEG or TIFF file, whose pixels the engine turns
    // by PendingOrientation; other formats keep their tag as it is.
    bool Turnable() const { return FTurnable; }

    // Whether there is anything to copy into an output.
    bool HasMetadata() const;
    // Copies the kept metadata into the JPEG, PNG or TIFF file fileName (in
    // place), with the orientation tags set to orientation and the pixel
    // dimensions set to width x height. The EXIF thumbnail is not copied, nor
    // an ICC profile unless it describes RGB and the output is in colour.
    // Raises EWriteError naming shownName when exiv2 fails.
    void WriteTo(const std::string& fileName, const std::string& shownName, int orientation, int width, int height,
                 bool colourOutput) const;

private:
    struct TKept;
    // Clear, then ReadImage on what open() gives; keeps no metadata when exiv2 throws.
    template <class Open> void ReadFrom(Open open, bool keep);
    void ReadImage(Exiv2::Image& image, bool keep);

    std::unique_ptr<TKept> FKept;
    int FPendingOrientation = 1;
    bool FTurnable = false;
};
