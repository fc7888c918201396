#include "FormatTable.h"

#include <algorithm>

#include "Bitmap.h"
#include "GifLoader.h"
#include "GifTarget.h"
#include "Icon.h"
#include "JpegTarget.h"
#include "Metafile.h"
#include "Picture.h"
#include "PlatformTargets.h"
#include "PngLoader.h"
#include "PngTarget.h"
#include "gif/GifImage.h"
#include "jpeg/JpegAdapter.h"
#include "png/PngCodec.h"

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return text;
}

} // namespace

const std::vector<TFormatInfo>& FormatTable()
{
    static const std::vector<TFormatInfo> table = {
        {"BMP", 1, "BMP", true, "Convert to BMP", ttBMP, pf24bit, {}},
        {"JPG", 2, "JPG", true, "Convert to JPG", ttJPEG, {}, {"JPEG"}},
        {"GIF", 3, "GIF", true, "Convert to GIF", ttGIF, {}, {}},
        {"WMF", 4, "WMF", true, "Convert to WMF", ttWMF, {}, {}},
        {"EMF", 5, "EMF", true, "Convert to EMF", ttEMF, {}, {}},
        {"PNG", 6, "PNG", true, "Convert to PNG", ttPNG, {}, {}},
        {"PCX", 7, "PCX", true, "Convert to PCX", ttPCX, {}, {}},
        {"TGA", 8, "TGA", true, "Convert to TGA", ttTGA, {}, {}},
        {"TIF", 9, "TIF", true, "Convert to TIF", ttTIFF, {}, {"TIFF"}},
        {"ICO", 10, "ICO", true, "Convert to ICO", ttICO, {}, {}},
        {"JP2", 11, "JP2", true, "Convert to JP2", ttJP2, {}, {}},
        {"JNG", 12, "JNG", false, "", ttJNG, {}, {}},
        {"MNG", 13, "MNG", false, "", ttMNG, {}, {}},
        {"WAP", 14, "WBMP", true, "Convert to WBMP", ttWBMP, {}, {}},
        {"PSD", 43, "PSD", false, "", {}, {}, {}},
        {"PCD", 49, "PCD", false, "", {}, {}, {}},
        {"PDF", 44, "PDF", false, "", {}, {}, {}},
        {"PBM", 45, "PBM", false, "", {}, {}, {}},
        {"PGM", 46, "PGM", false, "", {}, {}, {}},
        {"PPM", 48, "PPM", true, "Convert to PPM", ttPPM, {}, {}},
        {"PNM", 47, "PNM", false, "", {}, {}, {}},
        {"XBM", 50, "XBM", false, "", {}, {}, {}},
        {"XPM", 51, "XPM", false, "", {}, {}, {}},
    };
    return table;
}

const std::vector<TTargetInfo>& TargetTable()
{
    // JNG and MNG have target types but no writer; any type not listed writes nothing.
    static const std::vector<TTargetInfo> table = {
        {ttBMP, "BMP", SaveAsBmp, nullptr},
        {ttJPEG, "JPEG", SaveAsJpeg, "no JPEG file extension is selected in the options"},
        {ttGIF, "GIF", SaveAsGif, nullptr},
        {ttWMF, "WMF", SaveAsWmf, nullptr},
        {ttEMF, "EMF", SaveAsEmf, nullptr},
        {ttPNG, "PNG", SaveAsPng, nullptr},
        {ttTGA, "TGA", nullptr, nullptr},
        {ttPCX, "PCX", nullptr, nullptr},
        {ttTIFF, "TIFF", nullptr, nullptr},
        {ttPBM, "PBM", nullptr, nullptr},
        {ttPGM, "PGM", nullptr, nullptr},
        {ttPPM, "PPM", nullptr, nullptr},
        {ttICO, "ICO", nullptr, nullptr},
        {ttJP2, "JP2", nullptr, nullptr},
        {ttWBMP, "WBMP", nullptr, nullptr},
    };
    return table;
}

const std::vector<TSourceFormat>& SourceFormats()
{
    // Steps follow the program's start-up: 4 the PNG codec, 6 the GIF codec,
    // 8 the reader family, 10 the main window. The platform seeds "bmp",
    // "ico", "wmf" and "emf" itself on first use (step 1).
    static const std::vector<TSourceFormat> table = {
        {"BMP", TBitmap::StaticClass, {}, {}, nullptr},
        {"ICO", TIcon::StaticClass, {}, {".ico", ".icon"}, nullptr},
        {"Metafile", TMetafile::StaticClass, {}, {".wmf", ".emf"}, nullptr},
        {"PNG",
         TPNGPicture::StaticClass,
         {{"PNG", "Portable Network Graphics", 4}, {"png", "Portable network graphic images", 8}},
         {".png"},
         LoadPngSource},
        {"GIF", TGIFImage::StaticClass, {{"GIF", "GIF Image", 6}}, {".gif"}, LoadGifSource},
        {"JPEG",
         TJPEGImage::StaticClass,
         {{"jpg", "JPEG Images", 10}, {"jpeg", "JPEG Images", 10}, {"jpe", "JPEG Images", 10},
          {"jfif", "JPEG Images", 10}},
         {},
         nullptr},
    };
    return table;
}

const TFormatInfo* FormatForTag(int tag)
{
    const auto& table = FormatTable();
    int offset = tag >= 200 ? tag - 200 : tag - 100;
    if (tag < 100 || offset < 0 || offset >= static_cast<int>(table.size()))
        return nullptr;
    return &table[static_cast<size_t>(offset)];
}

const TFormatInfo* FormatForCode(TFormatCode code)
{
    for (const TFormatInfo& info : FormatTable())
        if (info.Code == code)
            return &info;
    return nullptr;
}

const TFormatInfo* FormatForTargetName(const std::string& name)
{
    const std::string upper = Upper(name);
    for (const TFormatInfo& info : FormatTable()) {
        if (!info.Shown || !info.TargetType)
            continue;
        if (upper == info.Caption || upper == info.SaveAsText)
            return &info;
        for (const char* alias : info.Aliases)
            if (upper == alias)
                return &info;
    }
    return nullptr;
}

std::string TargetNamesText()
{
    std::string text;
    for (const TFormatInfo& info : FormatTable()) {
        if (!info.Shown || !info.TargetType)
            continue;
        if (!text.empty())
            text += ", ";
        text += info.SaveAsText;
        if (std::string(info.Caption) != info.SaveAsText)
            text += std::string(" (or ") + info.Caption + ")";
    }
    return text;
}

std::optional<uint8_t> TargetTypeForFormat(TFormatCode code)
{
    const TFormatInfo* info = FormatForCode(code);
    return info ? info->TargetType : std::nullopt;
}

std::optional<std::string> SaveAsTextForListByte(int formatByte)
{
    const TFormatInfo* info = FormatForCode(formatByte);
    if (info == nullptr || !info->TargetType)
        return std::nullopt;
    return info->Caption;
}

const TTargetInfo* TargetFor(uint8_t targetType)
{
    for (const TTargetInfo& target : TargetTable())
        if (target.TargetType == targetType)
            return &target;
    return nullptr;
}

TSourceLoader SourceLoaderFor(const std::string& lowerExtension)
{
    for (const TSourceFormat& format : SourceFormats())
        for (const char* extension : format.LoaderExtensions)
            if (lowerExtension == extension)
                return format.Loader;
    return nullptr;
}

void RegisterImageFormats()
{
    struct TPending {
        const TRegistration* Registration;
        TGraphicClass Class;
    };
    std::vector<TPending> pending;
    for (const TSourceFormat& format : SourceFormats())
        for (const TRegistration& registration : format.Registrations)
            pending.push_back({&registration, format.ReaderClass()});
    std::stable_sort(pending.begin(), pending.end(),
                     [](const TPending& a, const TPending& b) { return a.Registration->Step < b.Registration->Step; });
    for (const TPending& p : pending)
        TPicture::RegisterFileFormat(p.Registration->Extension, p.Registration->Description, p.Class);
}
