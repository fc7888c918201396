#include "ConvertEngine.h"

#include <algorithm>

#include "ImageLimits.h"

#include <sys/stat.h>

#include "Bitmap.h"
#include "FormatTable.h"
#include "Exceptions.h"
#include "Picture.h"

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReplaceExtension(const std::string& fileName, const std::string& ext)
{
    const std::string name = ExtractFileName(fileName);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return fileName + ext;
    return fileName.substr(0, fileName.size() - name.size() + dot) + ext;
}

} // namespace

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
    std::string name = fileName;
    if (!FOutputDir.empty() && IsDirectory(FOutputDir)) {
        std::string dir = FOutputDir;
        if (dir.back() != '/')
            dir += '/';
        name = dir + ExtractFileName(fileName);
    }
    return ReplaceExtension(name, ext);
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
