#pragma once
// Turns rows of samples as files store them (any colour model, 1 to 16 bits
// per sample, interleaved or planar, either byte order) into bitmap rows, and
// builds the palettes those bitmaps need. Every reader owns one; it sets the
// source side from the file's header and the target side from its bitmap, then
// converts row by row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Bitmap.h"
#include "Colors.h"
#include "ReaderTypes.h"

// Bits of TColorManager's source and target options.
enum TColorOption : uint8_t {
    cvAlpha = 1,         // a trailing alpha sample; the manager keeps this bit in step with the colour models
    cvApplyGamma = 2,    // target: colour results go through the gamma table
    cvSwapBytes = 4,     // source: 16-bit samples are stored high byte first
    cvLabScaledL = 8,    // source: L* is stored as 0..255
    cvLabUnsignedAB = 16 // source: a* and b* are stored with an offset of 128
};
using TColorOptions = uint8_t;

enum class TColorSide { csSource, csTarget };

// Layouts of the colour table handed to BuildColorPalette.
enum TPaletteDataFormat : uint8_t {
    pdTriples = 0,    // one buffer of 8-bit triples
    pdQuadruples = 1, // one buffer of 8-bit quadruples, the fourth byte unused
    pdPlanes8 = 2,    // three buffers (red, green, blue) of 8-bit values
    pdPlanes16 = 6,   // three buffers (red, green, blue) of 16-bit values
};

using TGammaTable = std::array<uint8_t, 256>;

struct TColorChromaTables;
struct TColorRowPlan;

class TColorManager {
public:
    TColorManager();
    virtual ~TColorManager();
    TColorManager(const TColorManager&) = delete;
    TColorManager& operator=(const TColorManager&) = delete;

    // Depths 1..16; a different value makes the next row choose its routine again.
    uint8_t SourceBitsPerSample() const { return FSourceBitsPerSample; }
    void SetSourceBitsPerSample(uint8_t value);
    // A target depth above 8 says that the caller's row holds 16-bit words: only
    // 16 is accepted there, and only by the routines that write 16-bit samples.
    uint8_t TargetBitsPerSample() const { return FTargetBitsPerSample; }
    void SetTargetBitsPerSample(uint8_t value);
    // Samples per pixel 1..4.
    uint8_t SourceSamplesPerPixel() const { return FSourceSamplesPerPixel; }
    void SetSourceSamplesPerPixel(uint8_t value);
    uint8_t TargetSamplesPerPixel() const { return FTargetSamplesPerPixel; }
    void SetTargetSamplesPerPixel(uint8_t value);
    TColorModel SourceColorModel() const { return FSourceColorModel; }
    void SetSourceColorModel(TColorModel value);
    TColorModel TargetColorModel() const { return FTargetColorModel; }
    void SetTargetColorModel(TColorModel value);
    TColorOptions SourceOptions() const { return FSourceOptions; }
    void SetSourceOptions(TColorOptions value);
    // Read afresh by every row, so changing it needs no new routine.
    TColorOptions TargetOptions() const { return FTargetOptions; }
    void SetTargetOptions(TColorOptions value) { FTargetOptions = value; }

    float MainGamma() const { return FMainGamma; }
    float DisplayGamma() const { return FDisplayGamma; }
    // A value <= 0 takes the default (1.0 main, 2.2 display); rebuilds the table
    // for the depths set at this moment.
    void SetGammaValues(float mainGamma, float displayGamma);
    const TGammaTable& GammaTable() const { return FGammaTable; }

    // Red, green and blue luma coefficients; they reach the chroma tables the
    // next time a YCbCr or PhotoYCC routine is chosen.
    const std::array<float, 3>& YCbCrCoefficients() const { return FYCbCrCoefficients; }
    uint8_t HorizontalSubsampling() const { return FHorizontalSubsampling; }
    uint8_t VerticalSubsampling() const { return FVerticalSubsampling; }
    // Takes up to three coefficients (red, green, blue), then checks and stores
    // the subsampling (1, 2 or 4 each, vertical <= horizontal).
    void SetYCbCrValues(std::span<const float> coefficients, uint8_t horizontal, uint8_t vertical);

    virtual TPixelFormat PixelFormatFor(TColorSide side) const;

    // Converts count pixels. The source is one row of interleaved samples or
    // one plane per sample. Pixel i is converted only when bit 7 - (i mod 8) of
    // mask is set; the source then holds only the converted pixels, packed, and
    // the other target pixels stay as they were (interlace passes).
    void ConvertLine(std::span<const uint8_t* const> source, uint8_t* target, size_t count, uint8_t mask = 0xFF);
    void ConvertLine(const uint8_t* source, uint8_t* target, size_t count, uint8_t mask = 0xFF);

    // A palette of min(count, 256) entries from the colour table in data (one
    // buffer, or three planes), resampled to 2^target-bits entries when the
    // depths differ. Entries the data does not hold come out black.
    TPalette BuildColorPalette(std::span<const std::span<const uint8_t>> data, TPaletteDataFormat format, size_t count,
                               bool bgrOrder) const;
    // A grey ramp for the target depth, black first unless minIsWhite.
    TPalette BuildGrayPalette(bool minIsWhite) const;

private:
    void NoteChange(bool differs) { FChanged = FChanged || differs; }
    void ChooseRoutine();
    void BuildChromaTables(int cbOffset, int crOffset);
    TPaletteEntry PaletteEntry(std::span<const std::span<const uint8_t>> data, TPaletteDataFormat format, size_t index,
                               bool bgrOrder) const;

    bool FChanged = true;
    uint8_t FSourceBitsPerSample = 8;
    uint8_t FTargetBitsPerSample = 8;
    uint8_t FSourceSamplesPerPixel = 3;
    uint8_t FTargetSamplesPerPixel = 3;
    float FMainGamma = 1.0f;
    float FDisplayGamma = 2.2f;
    TGammaTable FGammaTable{};
    std::array<float, 3> FYCbCrCoefficients = {0.299f, 0.587f, 0.114f};
    uint8_t FHorizontalSubsampling = 1;
    uint8_t FVerticalSubsampling = 1;
    std::unique_ptr<TColorChromaTables> FChromaTables;
    TColorModel FSourceColorModel = cmRGB;
    TColorModel FTargetColorModel = cmBGR;
    std::unique_ptr<TColorRowPlan> FPlan; // the chosen routine and what it needs; none until a row asks
    TColorOptions FSourceOptions = 0;
    TColorOptions FTargetOptions = 0;
};

// The Photoshop reader's manager: two samples per pixel (grey or index with
// alpha) map to the drawable format of the first sample.
class TOrvoColorManager : public TColorManager {
public:
    TPixelFormat PixelFormatFor(TColorSide side) const override;
};
