#pragma once
// TIFF output through libtiff: one image per file (or further images appended
// to a stream), one of seven compressions the image format allows, the
// resolution, nine text tags and twenty user-defined ASCII tags.
//
// libtiff writes to our stream through client procedures of the open handle;
// its errors and warnings go to handlers of that handle, which only record a
// bounded message. Every call's result is checked after it returns and a
// failure raises then: the stream's own error when the stream failed (a full
// disk reads as for every other format), else ETiffError. Nothing is thrown
// through libtiff's frames and no global handler is touched, so two threads
// may write at once.

#include <array>
#include <cstdint>
#include <string>

#include "DibGraphic.h"

RASTIVA_EXCEPTION(ETiffError, Exception);

enum TTiffCompression : uint8_t {
    tcNone = 0,
    tcPackbits = 1,
    tcCcittGroup3_1D = 2,
    tcCcittGroup3_2D = 3,
    tcCcittGroup4 = 4,
    tcZLib = 5,
    tcJpeg = 6,
};

// "None", "Packbits", ... "JPEG"; "Unknown" above tcJpeg.
const char* TiffCompressionName(uint8_t compression);
// Whether an image format may be written with a compression: the CCITT
// codings only for black and white, JPEG only for 8-bit grey and true colour.
bool TiffCompressionAllowed(uint8_t imageFormat, uint8_t compression);

// A user tag: written when WriteEnabled, with TagValue (an empty value as an
// empty string). ReadEnabled is kept for callers that read such tags.
struct TCustomTiffTag {
    bool ReadEnabled = false;
    bool WriteEnabled = false;
    std::string TagValue;
};

constexpr int kCustomTiffTagCount = 20;
// UserTag1 is this tag number, UserTag20 this plus 19.
constexpr uint32_t kFirstCustomTiffTag = 40000;

// The text tags; each is written only when it is not empty, except Software
// ("Rastiva" when empty) and DateTime (the local time when empty).
struct TTiffTextTags {
    std::string DocumentName;     // 269
    std::string ImageDescription; // 270
    std::string Make;             // 271
    std::string Model;            // 272
    std::string PageName;         // 285
    std::string Software;         // 305
    std::string DateTime;         // 306, "yyyy:mm:dd hh:nn:ss"
    std::string Artist;           // 315
    std::string HostComputer;     // 316
};

// The local time as TIFF's DateTime wants it, "yyyy:mm:dd hh:nn:ss", with
// ':' whatever the locale.
std::string TiffDateTime(long long unixSeconds);

class TTiffGraphic : public TDibGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    static constexpr uint32_t kAllRowsInOneStrip = 2147483647;

    // Makes the user tags known to libtiff (once per process) and enables the
    // first user tag for reading and writing.
    TTiffGraphic();

    // As the base; then CCITT Group 4 for black and white, Packbits otherwise.
    void NewImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi,
                  int vertDpi) override;

    uint8_t Compression() const { return FCompression; }
    // Raises EDibGraphicError "%s compression not supported with %s images"
    // when the image format does not allow it.
    void SetCompression(uint8_t value);
    uint8_t JpegQuality() const { return FJpegQuality; }
    void SetJpegQuality(uint8_t value) { FJpegQuality = value; }
    // Rows per strip for every compression but JPEG (which uses 8); 0 leaves
    // the choice to libtiff.
    uint32_t RowsPerStrip() const { return FRowsPerStrip; }
    void SetRowsPerStrip(uint32_t value) { FRowsPerStrip = value; }

    std::array<TCustomTiffTag, kCustomTiffTagCount>& CustomTags() { return FCustomTags; }
    const std::array<TCustomTiffTag, kCustomTiffTagCount>& CustomTags() const { return FCustomTags; }
    TTiffTextTags& TextTags() { return FTextTags; }
    const TTiffTextTags& TextTags() const { return FTextTags; }

    using TDibGraphic::Assign;
    // As the base; from another TTiffGraphic also its rows per strip.
    void Assign(const TGraphic& source) override;

    // "II" or "MM" followed by 42; the position is restored.
    bool CanLoad(TStream& stream) override;
    // The number of image directories from the stream's start (0 when it is
    // not a TIFF libtiff opens).
    int ImageCount(TStream& stream) override;
    // Writes the image as a TIFF starting at the stream's position (straight
    // into an empty stream, else built in memory and copied).
    void SaveToStream(TStream& stream) override;
    // Adds the image as a further directory of the TIFF the stream holds from
    // its start; an empty stream gets SaveToStream.
    void AppendToStream(TStream& stream) override;

private:
    class TTiffWriter;
    void WriteTiff(TStream& stream, const char* mode);

    uint8_t FCompression = tcPackbits;
    uint8_t FJpegQuality = 0;
    uint32_t FRowsPerStrip = kAllRowsInOneStrip;
    std::array<TCustomTiffTag, kCustomTiffTagCount> FCustomTags;
    TTiffTextTags FTextTags;
};
