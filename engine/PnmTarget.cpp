#include "PnmTarget.h"

#include "ConvertEngine.h"
#include "PnmWriter.h"
#include "SafeOutput.h"

namespace {

// The working bitmap becomes a true colour image; the bitmap and grey map
// targets then reduce it to the format their extension promises (a pixel
// is white from brightness 128 up; grey is the pixel's brightness).
bool SavePnm(const TConvertEngine& engine, std::string& fileName, uint8_t imageFormat, const char* ext)
{
    if (imageFormat == ifTrueColor) {
        // A pixel map takes its rows straight from the working bitmap.
        fileName = engine.OutputFileName(fileName, ext);
        WriteFileSafely(fileName, [&engine](TStream& stream) { WritePixmapFrom32(engine, engine.PpmMode, stream); });
        return true;
    }
    TPpmGraphic pnm;
    pnm.SetMode(engine.PpmMode);
    pnm.Assign(static_cast<const TBitmap32&>(engine));
    if (imageFormat != ifTrueColor)
        pnm.ConvertTo(imageFormat);
    fileName = engine.OutputFileName(fileName, ext);
    pnm.SaveToFile(fileName);
    return true;
}

} // namespace

bool SaveAsPbm(const TConvertEngine& engine, std::string& fileName)
{
    return SavePnm(engine, fileName, ifBlackWhite, ".pbm");
}

bool SaveAsPgm(const TConvertEngine& engine, std::string& fileName)
{
    return SavePnm(engine, fileName, ifGray256, ".pgm");
}

bool SaveAsPpm(const TConvertEngine& engine, std::string& fileName)
{
    return SavePnm(engine, fileName, ifTrueColor, ".ppm");
}
