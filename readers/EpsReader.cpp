/*
 * Loads an EPS file that has a DOS binary header by finding the TIFF preview the header points at
 * and handing just that slice to the TIFF reader; the PostScript is never looked at. The 30-byte
 * header starts with the EPS word and holds the preview's offset at byte 20 and its length at byte
 * 24, both little-endian. ProbeMemory checks only these header values, while TiffPreview also
 * requires the preview to lie inside the data.
 */
#include "EpsReader.h"

#include <optional>

#include "BinaryCursor.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TEPSGraphic, TTIFFGraphic)

namespace {

const char* const kFormatName = "EPS";
constexpr uint32_t kEpsWord = 0xC6D3D0C5; // C5 D0 D3 C6, read little-endian
constexpr size_t kHeaderSize = 30;
constexpr size_t kPreviewOffsetAt = 20;
constexpr size_t kPreviewLengthAt = 24;

bool HasEpsWord(std::span<const uint8_t> data)
{
    return data.size() >= 4 && LoadU32LE(data.data()) == kEpsWord;
}

// The TIFF preview the header points at, when it lies wholly inside the file.
std::optional<std::span<const uint8_t>> TiffPreview(std::span<const uint8_t> data)
{
    if (data.size() < kHeaderSize || !HasEpsWord(data))
        return std::nullopt;
    const uint64_t offset = LoadU32LE(data.data() + kPreviewOffsetAt);
    const uint64_t length = LoadU32LE(data.data() + kPreviewLengthAt);
    // Offset is bounded first so that size minus offset cannot wrap, and offset plus length is
    // never computed. With 100 bytes, offset 90 and length 20: 20 > 10, so there is no preview.
    if (offset < kHeaderSize || length == 0 || offset > data.size() || length > data.size() - offset)
        return std::nullopt;
    return data.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

} // namespace

bool TEPSGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    return data.size() > kHeaderSize && HasEpsWord(data) &&
           LoadU32LE(data.data() + kPreviewOffsetAt) >= kHeaderSize && LoadU32LE(data.data() + kPreviewLengthAt) > 0;
}

bool TEPSGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    const auto preview = TiffPreview(data);
    if (!preview) {
        TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex);
        return false;
    }
    return TTIFFGraphic::ReadPropertiesFromMemory(*preview, imageIndex);
}

void TEPSGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    const auto preview = TiffPreview(data);
    if (!preview)
        RaiseInvalidFormat(kFormatName);
    // Index 0 of the preview is loaded, whatever imageIndex was asked for.
    LoadTiff(*preview, 0);
}
