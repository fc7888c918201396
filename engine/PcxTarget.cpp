#include "PcxTarget.h"

#include "ConvertEngine.h"
#include "PcxWriter.h"

bool SaveAsPcx(const TConvertEngine& engine, std::string& fileName)
{
    TPcxGraphic pcx;
    pcx.Assign(static_cast<const TBitmap32&>(engine));
    fileName = engine.OutputFileName(fileName, ".pcx");
    pcx.SaveToFile(fileName);
    return true;
}
