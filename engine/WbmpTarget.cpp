#include "WbmpTarget.h"

#include "ConvertEngine.h"
#include "WbmpCodec.h"

bool SaveAsWbmp(const TConvertEngine& engine, std::string& fileName)
{
    TWBMPImage wbmp;
    wbmp.Assign(engine);
    fileName = engine.OutputFileName(fileName, ".wbmp");
    wbmp.SaveToFile(fileName);
    return true;
}
