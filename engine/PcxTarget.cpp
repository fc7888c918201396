/*
 * Copies the working image into a PCX graphic, settles the output name, then saves it through the
 * target input.
 */
#include "PcxTarget.h"

#include "TargetInput.h"
#include "PcxWriter.h"

bool SaveAsPcx(const TTargetInput& input, std::string& fileName)
{
    TPcxGraphic pcx;
    pcx.Assign(input.Image);
    fileName = input.OutputName(fileName);
    input.Save(pcx, fileName);
    return true;
}
