#include "TiffTarget.h"

#include "ConvertEngine.h"
#include "TiffWriter.h"

bool SaveAsTiff(const TConvertEngine& engine, std::string& fileName)
{
    TTiffGraphic tiff;
    tiff.Assign(static_cast<const TBitmap32&>(engine));
    tiff.SetCompression(engine.TifOptions.Compression);
    tiff.SetJpegQuality(engine.TifOptions.CompressionQuality);
    fileName = engine.OutputFileName(fileName, ".tif");
    tiff.SaveToFile(fileName);
    return true;
}
