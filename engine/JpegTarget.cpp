#include "JpegTarget.h"

#include "TargetInput.h"
#include "jpeg/JpegAdapter.h"

bool SaveAsJpeg(const TTargetInput& input, std::string& fileName)
{
    const TJPEGOptions& options = input.Options.JpegOptions;
    bool anyTicked = false;
    for (const TJpegExtension& ext : kJpegExtensions)
        anyTicked = anyTicked || (options.Extensions & ext.Bit) != 0;
    if (!anyTicked)
        return false;

    // Greyscale and smoothing drop any bitmap the writer holds, so they are
    // set before the image is handed over.
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(options.Quality);
    jpeg.SetProgressiveEncoding(options.ProgressiveEncoding);
    jpeg.SetSmoothing(options.Smoothing);
    jpeg.SetGrayscale(options.Grayscale);
    jpeg.CompressFrom(input.Image);

    for (const TJpegExtension& ext : kJpegExtensions) {
        if ((options.Extensions & ext.Bit) == 0)
            continue;
        fileName = input.OutputName(fileName, ext.Extension);
        input.Save(jpeg, fileName);
    }
    return true;
}
