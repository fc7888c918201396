#include "EngineTables.h"

#include <array>

#include "FormatCodes.h"
#include "GifLoader.h"
#include "GifTarget.h"
#include "JpegTarget.h"
#include "PlatformTargets.h"
#include "PngLoader.h"
#include "PngTarget.h"

namespace {

// Sources drawn over the user's background colours; an entry without a
// loader yet goes through the picture registry like any other extension.
constexpr std::array<TSpecialLoaderEntry, 6> kSpecialLoaders = {{
    {".png", LoadPngSource},
    {".wmf", nullptr},
    {".emf", nullptr},
    {".gif", LoadGifSource},
    {".ico", nullptr},
    {".icon", nullptr},
}};

// Targets without an entry (JNG, MNG and any unknown type) write nothing.
constexpr std::array<TTargetEntry, 15> kTargets = {{
    {ttBMP, "BMP", SaveAsBmp},
    {ttJPEG, "JPEG", SaveAsJpeg},
    {ttGIF, "GIF", SaveAsGif},
    {ttWMF, "WMF", SaveAsWmf},
    {ttEMF, "EMF", SaveAsEmf},
    {ttPNG, "PNG", SaveAsPng},
    {ttTGA, "TGA", nullptr},
    {ttPCX, "PCX", nullptr},
    {ttTIFF, "TIFF", nullptr},
    {ttPBM, "PBM", nullptr},
    {ttPGM, "PGM", nullptr},
    {ttPPM, "PPM", nullptr},
    {ttICO, "ICO", nullptr},
    {ttJP2, "JP2", nullptr},
    {ttWBMP, "WBMP", nullptr},
}};

} // namespace

TSpecialLoader SpecialLoaderFor(const std::string& lowerExtension)
{
    for (const auto& entry : kSpecialLoaders)
        if (lowerExtension == entry.Extension)
            return entry.Load;
    return nullptr;
}

const TTargetEntry* TargetEntryFor(uint8_t targetType)
{
    for (const auto& entry : kTargets)
        if (entry.TargetType == targetType)
            return &entry;
    return nullptr;
}
