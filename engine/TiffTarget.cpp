/*
 * Copies the run's image into a TIFF graphic with the TIF options' compression and JPEG quality,
 * turns fileName into the output name, and saves there.
 */
#include "TiffTarget.h"

#include "TargetInput.h"
#include "TiffWriter.h"

bool SaveAsTiff(const TTargetInput& input, std::string& fileName)
{
    TTiffGraphic tiff;
    tiff.Assign(input.Image);
    tiff.SetCompression(input.Options.TifOptions.Compression);
    tiff.SetJpegQuality(input.Options.TifOptions.CompressionQuality);
    fileName = input.OutputName(fileName);
    input.Save(tiff, fileName);
    return true;
}
