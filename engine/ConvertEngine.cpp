/*
 * Runs one file through the engine. LoadImage resets the per-file state in FFile, loads through
 * the loader for the file's extension or the generic picture reader, rejects empty results, and
 * then applies metadata. SaveAs flattens the image unless the target keeps transparency, builds
 * hooks that write metadata into the temporary file, and calls the target's writer. FFile is
 * shared state that later steps read, so it has to be set before SaveAs.
 */
#include "ConvertEngine.h"

#include <algorithm>

#include "ImageLimits.h"
#include "Bitmap.h"
#include "BitmapOrientation.h"
#include "Exceptions.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "ImageMetadata.h"
#include "OutputPlan.h"
#include "Picture.h"
#include "SafeOutput.h"
#include "TargetInput.h"

namespace {

// The targets whose files exiv2 can write metadata into.
bool CarriesMetadata(uint8_t targetType)
{
    return targetType == ttJPEG || targetType == ttPNG || targetType == ttTIFF;
}

} // namespace

TConvertEngine::TConvertEngine() = default;

TConvertEngine::~TConvertEngine() = default;

// A compile-time check that the default option equals the default pixel limit.
static_assert(TConvertOptions{}.MaxPixels == kDefaultMaxImagePixels);

uint64_t TConvertEngine::PixelLimit() const
{
    return EffectivePixelLimit(FOptions.MaxPixels);
}

// Nothing learnt of the previous file survives into the next.
void TConvertEngine::StartFile()
{
    // The limit is captured when each file starts, so option changes apply from the next file on.
    FFile.PixelLimit = PixelLimit();
    FFile.SourceHasAlpha = false;
    FFile.Flattening = TFlattening::None();
    FFile.Metadata.Clear();
    FFile.OutputOrientation = 1;
    FFile.OutputPixelFormat = pf32bit;
}

void TConvertEngine::LoadImage(const std::string& fileName)
{
    StartFile();
    // The extension is lowercased so that .BMP and .bmp reach the same loader. Extensions without
    // a loader go to the generic picture reader.
    if (const TSourceLoader load = SourceLoaderFor(LowerCase(ExtractFileExt(fileName)))) {
        load(*this, fileName);
    } else {
        TPicture picture;
        picture.LoadFromFile(fileName, FFile.PixelLimit);
        FImage.Assign(*picture.Graphic());
        FFile.SourceHasAlpha = picture.Graphic()->HasAlphaChannel();
    }
    // A reader that produced nothing must not turn into a converted file.
    if (FImage.Empty())
        throw EInvalidGraphic(
            Format("The file \"%s\" holds no image", PrintableName(ExtractFileName(fileName)).c_str()));
    ApplyMetadata(fileName);
}

// Reads the source's tags only when an option wants them: most runs never
// open the file a second time.
void TConvertEngine::ApplyMetadata(const std::string& fileName)
{
    // With neither option set, the file is never opened a second time.
    if (!FOptions.AutoOrient && !FOptions.KeepMetadata)
        return;
    FFile.Metadata.ReadFile(fileName, FOptions.KeepMetadata);
    const int pending = FFile.Metadata.PendingOrientation();
    // When the pixels can be turned upright, the stored orientation stays 1. Otherwise the pending
    // orientation is passed on for the output's tags.
    if (FOptions.AutoOrient && FFile.Metadata.Turnable())
        TurnUpright(FImage, pending, FTurnSpare);
    else
        FFile.OutputOrientation = pending;
}

// Each file is finished while it is still the temporary file, so that a
// metadata failure leaves no output and no damaged target behind.
TOutputHooks TConvertEngine::OutputHooks(uint8_t targetType) const
{
    TOutputHooks hooks{FCommitGuard, {}};
    // A finish hook is added only when metadata is kept, the target can carry it, and the source
    // had some.
    if (!FOptions.KeepMetadata || !CarriesMetadata(targetType) || !FFile.Metadata.HasMetadata())
        return hooks;
    // Only a JPEG written in grayscale is marked as not colour.
    const bool colour = !(targetType == ttJPEG && FOptions.JpegOptions.Grayscale);
    // The lambda captures this and reads FFile and FImage when it runs, after saving. The hooks
    // must not outlive the engine.
    hooks.Finish = [this, colour](const std::string& tempName, const std::string& targetName) {
        FFile.Metadata.WriteTo(tempName, ExtractFileName(targetName), FFile.OutputOrientation, FImage.Width(),
                               FImage.Height(), colour);
    };
    return hooks;
}

bool TConvertEngine::SaveAs(std::string& fileName, uint8_t targetType)
{
    const TTargetInfo* target = TargetFor(targetType);
    if (target == nullptr || target->Write == nullptr)
        return false;
    // Targets with no transparency test, or whose test says no, get flattened. Flatten then clears
    // the plan, so a second SaveAs does not flatten again.
    if (target->KeepsTransparency == nullptr || !target->KeepsTransparency(FOptions))
        Flatten();
    const TOutputHooks hooks = OutputHooks(targetType);
    const TTargetInput input{FImage,     FOptions,          FFile.SourceHasAlpha, FFile.OutputPixelFormat,
                             target->Extension, FNames, hooks};
    // fileName is passed by reference, and the writer may change it.
    return target->Write(input, fileName);
}

void TConvertEngine::Flatten()
{
    FlattenImage(FFile.Flattening, FImage);
    FFile.Flattening = TFlattening::None();
}

void TConvertEngine::ResizeTo(int newWidth, int newHeight, bool linear)
{
    const TStretchFilter filter = linear ? TStretchFilter::sfLinear : TStretchFilter::sfNearest;
    TBitmap32 scaled(newWidth, newHeight);
    FImage.SetStretchFilter(filter);
    FImage.StretchTo(scaled, Rect(0, 0, newWidth, newHeight));
    FImage = std::move(scaled);
    // Set again because the move replaced FImage with the scaled bitmap, which did not have the
    // filter set.
    FImage.SetStretchFilter(filter); // the setting stays with the working bitmap
}

void CopyToBitmap(const TBitmap32& source, TBitmap& dest, uint8_t pixelFormat)
{
    const auto format = static_cast<TPixelFormat>(pixelFormat);
    // Formats other than 24-bit, 32-bit and device are built at 32 bits and converted once all
    // rows are written.
    const bool direct = format == pf24bit || format == pf32bit || format == pfDevice;
    dest.Clear();
    dest.SetPixelFormat(direct ? format : pf32bit);
    dest.SetSize(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
        dest.WriteRow32(y, source.ScanLine(y));
    if (!direct)
        dest.SetPixelFormat(format);
}
