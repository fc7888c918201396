#pragma once
// Photoshop files (.psd, .pdd): the merged image that follows the layers.
// Bitmap, grey, duotone, indexed, RGB, multichannel, CMYK and Lab images of
// 1 (bitmap only), 8 or 16 bits per channel, stored raw or PackBits
// compressed. Layers, masks and image resources are skipped. Large documents
// (PSB, version 2) and ZIP-compressed image data are refused with a clear
// error.
//
// Unlike the reader family, these graphics read from the stream's current
// position, so a Photoshop file embedded in another stream loads as it is.

#include <cstdint>
#include <span>

#include "Bitmap.h"
#include "ColorManager.h"
#include "ReaderTypes.h"

class TStream;

// The base of the Photoshop reader: a bitmap with the image properties of the
// file it was read from and its own colour manager.
class TOrvoGraphic : public TBitmap {
    RASTIVA_GRAPHIC_CLASS()
public:
    // Whether the stream holds this graphic's format from its position on;
    // the position is restored. The base knows no format.
    static bool ProbeStream(TStream& stream);

    // Fills ImageProperties from the data at the stream's position; false when
    // they are not this graphic's format. The stream's position is restored.
    // The base zeroes the properties (gamma 1.0) and knows no format.
    virtual bool ReadPropertiesFromStream(TStream& stream, int imageIndex);

    // From another Photoshop graphic: its image properties too.
    void Assign(const TGraphic& source) override;

    const TImageProperties& ImageProperties() const { return FImageProperties; }
    // The file's channel count as the header gives it.
    uint16_t ChannelCount() const { return FChannelCount; }
    bool HasAlphaChannel() const override { return FImageProperties.HasAlpha; }
    TOrvoColorManager& ColorManager() { return FColorManager; }

protected:
    // Progress of a row-by-row stage: psStarting with message over the first
    // row, a psRunning step per finished row, psEnding at 100.
    void StartStage(const char* message);
    void RowDone(int row);
    void EndStage();

    TImageProperties FImageProperties;
    uint16_t FChannelCount = 0;
    TOrvoColorManager FColorManager;

private:
    TRect FProgressRect{};
};

class TOrvoPSDGraphic : public TOrvoGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // At least 27 bytes, "8BPS" in any letter case and version 1.
    static bool ProbeStream(TStream& stream);

    // False unless the data start with "8BPS" exactly. Raises for a large
    // document (version 2), another version, and sections cut short.
    bool ReadPropertiesFromStream(TStream& stream, int imageIndex) override;

    // Decodes the merged image from the stream's position on.
    void LoadFromStream(TStream& stream) override;
    // The same over a block that holds the file from its first byte.
    void LoadMemory(std::span<const uint8_t> data);

private:
    bool ReadProperties(std::span<const uint8_t> data);
};
