#include "PnmTarget.h"

#include "PnmWriter.h"
#include "TargetInput.h"

namespace {

// The working bitmap becomes a true colour image; the bitmap and grey map
// targets then reduce it to the format their extension promises (a pixel
// is white from brightness 128 up; grey is the pixel's brightness).
bool SavePnm(const TTargetInput& input, std::string& fileName, uint8_t imageFormat)
{
    fileName = input.OutputName(fileName);
    if (imageFormat == ifTrueColor) {
        // A pixel map takes its rows straight from the working bitmap.
        input.Write(fileName, [&input](TStream& stream) { WritePixmapFrom32(input.Image, input.Options.PpmMode, stream); });
        return true;
    }
    TPpmGraphic pnm;
    pnm.SetMode(input.Options.PpmMode);
    pnm.Assign(input.Image);
    pnm.ConvertTo(imageFormat);
    input.Save(pnm, fileName);
    return true;
}

} // namespace

bool SaveAsPbm(const TTargetInput& input, std::string& fileName)
{
    return SavePnm(input, fileName, ifBlackWhite);
}

bool SaveAsPgm(const TTargetInput& input, std::string& fileName)
{
    return SavePnm(input, fileName, ifGray256);
}

bool SaveAsPpm(const TTargetInput& input, std::string& fileName)
{
    return SavePnm(input, fileName, ifTrueColor);
}
