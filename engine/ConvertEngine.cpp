#include "ConvertEngine.h"

#include <algorithm>

#include "ImageLimits.h"
#include "Bitmap.h"
#include "FormatTable.h"
#include "Exceptions.h"
#include "OutputPlan.h"
#include "Picture.h"


TConvertEngine::TConvertEngine() = default;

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
        throw EInvalidGraphic(Format("The file \"%s\" holds no image", ExtractFileName(fileName).c_str()));
}

bool TConvertEngine::SaveAs(std::string& fileName, uint8_t targetType)
{
    const TTargetInfo* target = TargetFor(targetType);
    if (target == nullptr || target->Write == nullptr)
        return false;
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
