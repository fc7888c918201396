/*
 * Copies the run's image into a WBMP graphic, turns fileName into the output name, and saves
 * there.
 */
#include "WbmpTarget.h"

#include "TargetInput.h"
#include "WbmpCodec.h"

bool SaveAsWbmp(const TTargetInput& input, std::string& fileName)
{
    TWBMPImage wbmp;
    wbmp.Assign(input.Image);
    fileName = input.OutputName(fileName);
    input.Save(wbmp, fileName);
    return true;
}
