#include "PnmTarget.h"

#include "ConvertEngine.h"
#include "PnmWriter.h"

namespace {

// The working bitmap becomes a true colour image; the bitmap and grey map
// targets then reduce it to the format their extension promises (a pixel
// is white from brightness 128 up; grey is the pixel's brightness).
bool SavePnm(const TConvertEngine& engine, std::string& fileName, uint8_t imageFormat, const char* ext)
{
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
