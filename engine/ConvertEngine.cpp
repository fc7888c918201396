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

namespace {

// The targets whose files exiv2 can write metadata into.
bool CarriesMetadata(uint8_t targetType)
{
    return targetType == ttJPEG || targetType == ttPNG || targetType == ttTIFF;
}

} // namespace

TConvertEngine::TConvertEngine() : FMetadata(std::make_unique<TImageMetadata>()) {}

TConvertEngine::~TConvertEngine() = default;

static_assert(TConvertOptions{}.MaxPixels == kDefaultMaxImagePixels);

void TConvertEngine::LoadImage(const std::string& fileName)
{
    FSourceHasAlpha = false;
    // Every reader checks the limit before it allocates; the run's option sets it.
    SetMaxImagePixels(static_cast<uint64_t>(std::max(MaxPixels, 0)));
    if (TSourceLoader load = SourceLoaderFor(LowerCase(ExtractFileExt(fileName)))) {
        load(*this, fileName);
    } else {
        TPicture picture;
        picture.LoadFromFile(fileName);
        Assign(*picture.Graphic());
        FSourceHasAlpha = picture.Graphic()->HasAlphaChannel();
    }
    // A reader that produced nothing must not turn into a converted file.
    if (Empty())
        throw EInvalidGraphic(
            Format("The file \"%s\" holds no image", PrintableName(ExtractFileName(fileName)).c_str()));
    ApplyMetadata(fileName);
}

// Reads the source's tags only when an option wants them: most runs never
// open the file a second time.
void TConvertEngine::ApplyMetadata(const std::string& fileName)
{
    FMetadata->Clear();
    FOutputOrientation = 1;
    if (!AutoOrient && !KeepMetadata)
        return;
    FMetadata->ReadFile(fileName, KeepMetadata);
    const int pending = FMetadata->PendingOrientation();
    if (AutoOrient && FMetadata->Turnable())
        TurnUpright(*this, pending, FTurnSpare);
    else
        FOutputOrientation = pending;
}

bool TConvertEngine::SaveAs(std::string& fileName, uint8_t targetType)
{
    const TTargetInfo* target = TargetFor(targetType);
    if (target == nullptr || target->Write == nullptr)
        return false;
    if (!KeepMetadata || !CarriesMetadata(targetType) || !FMetadata->HasMetadata())
        return target->Write(*this, fileName);
    // Each file is finished while it is still the temporary file, so that a
    // metadata failure leaves no output and no damaged target behind.
    const bool colour = !(targetType == ttJPEG && JpegOptions.Grayscale);
    TFinishHookScope finish([this, colour](const std::string& tempName, const std::string& targetName) {
        FMetadata->WriteTo(tempName, ExtractFileName(targetName), FOutputOrientation, Width(), Height(), colour);
    });
    return target->Write(*this, fileName);
}

void TConvertEngine::ResizeTo(int newWidth, int newHeight, bool linear)
{
    const TStretchFilter filter = linear ? TStretchFilter::sfLinear : TStretchFilter::sfNearest;
    TBitmap32 scaled(newWidth, newHeight);
    SetStretchFilter(filter);
    StretchTo(scaled, Rect(0, 0, newWidth, newHeight));
    TBitmap32::operator=(std::move(scaled));
    SetStretchFilter(filter); // the setting stays with the working bitmap
}

std::string TConvertEngine::OutputFileName(const std::string& fileName, const std::string& ext) const
{
    for (const std::string& planned : FPlannedOutputs)
        if (LowerCase(ExtractFileExt(planned)) == LowerCase(ext))
            return planned;
    return DefaultOutputName(fileName, ext, FOutputDir);
}

void CopyToBitmap(const TBitmap32& source, TBitmap& dest, uint8_t pixelFormat)
{
    const auto format = static_cast<TPixelFormat>(pixelFormat);
    const bool direct = format == pf24bit || format == pf32bit || format == pfDevice;
    dest.Clear();
    dest.SetPixelFormat(direct ? format : pf32bit);
    dest.SetSize(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
        dest.WriteRow32(y, source.ScanLine(y));
    if (!direct)
        dest.SetPixelFormat(format);
}
