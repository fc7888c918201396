#include "FormatTable.h"

#include <algorithm>

#include "AutodeskReader.h"
#include "Bitmap.h"
#include "CutReader.h"
#include "EpsReader.h"
#include "GedReader.h"
#include "GifLoader.h"
#include "GifTarget.h"
#include "Icon.h"
#include "IconLoader.h"
#include "IconTarget.h"
#include "JpegTarget.h"
#include "Jp2Target.h"
#include "Metafile.h"
#include "MetafileLoader.h"
#include "PcdReader.h"
#include "PcxTarget.h"
#include "PcxReader.h"
#include "Picture.h"
#include "PlatformTargets.h"
#include "PluginLoader.h"
#include "PngLoader.h"
#include "PngTarget.h"
#include "PnmTarget.h"
#include "PnmReader.h"
#include "PsdReader.h"
#include "PspReader.h"
#include "ReaderFormatList.h"
#include "RlaReader.h"
#include "SgiReader.h"
#include "TargaReader.h"
#include "TgaTarget.h"
#include "TiffReader.h"
#include "TiffTarget.h"
#include "WbmpCodec.h"
#include "WbmpTarget.h"
#include "gif/GifImage.h"
#include "jpeg/JpegAdapter.h"
#include "png/PngCodec.h"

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
        {ttBMP, "BMP", SaveAsBmp, nullptr, ".bmp"},
        {ttJPEG, "JPEG", SaveAsJpeg, "no JPEG file extension is selected in the options"},
        {ttGIF, "GIF", SaveAsGif, nullptr, ".gif"},
        {ttWMF, "WMF", SaveAsWmf, nullptr, ".wmf"},
        {ttEMF, "EMF", SaveAsEmf, nullptr, ".emf"},
        {ttPNG, "PNG", SaveAsPng, nullptr, ".png"},
        {ttTGA, "TGA", SaveAsTga, nullptr, ".tga"},
        {ttPCX, "PCX", SaveAsPcx, nullptr, ".pcx"},
        {ttTIFF, "TIFF", SaveAsTiff, nullptr, ".tif"},
        {ttPBM, "PBM", SaveAsPbm, nullptr, ".pbm"},
        {ttPGM, "PGM", SaveAsPgm, nullptr, ".pgm"},
        {ttPPM, "PPM", SaveAsPpm, nullptr, ".ppm"},
        {ttICO, "ICO", SaveAsIco, nullptr, ".ico"},
        {ttJP2, "JP2", SaveAsJp2, nullptr, ".jp2"},
        {ttWBMP, "WBMP", SaveAsWbmp, nullptr, ".wbmp"},
    };
    return table;
}

const std::vector<TSourceFormat>& SourceFormats()
{
    // Steps follow the program's start-up: 3 the JPEG adapter, 4 the PNG
    // codec, 5 the WBMP codec, 6 the GIF codec, 8 the reader family, 10 the
    // main window. The platform seeds "bmp", "ico", "wmf" and "emf" itself on
    // first use.
    constexpr int family = kReaderFamilyStep;
    constexpr uint8_t raster = fkRaster, vector = fkVector, multiRaster = fkRaster | fkMultiImage;
    static const std::vector<TSourceFormat> table = {
        {"BMP",
         TBitmap::StaticClass,
         false,
         {{"bmp", family, "", "Windows bitmaps", raster},
          {"msk", family, "", "", raster},
          {"rle", family, "Run length encoded Windows bitmaps", "Windows bitmaps", raster},
          {"dib", family, "Device independant Windows bitmaps", "", raster}},
         {},
         nullptr},
        {"ICO",
         TIcon::StaticClass,
         false,
         {{"ico", family, "", "Windows icons", raster}},
         {".ico", ".icon"},
         LoadIconSource},
        {"Metafile",
         TMetafile::StaticClass,
         false,
         {{"wmf", family, "", "Windows metafiles", vector},
          {"emf", family, "Windows enhanced metafiles", "Windows metafiles", vector}},
         {".wmf", ".emf"},
         LoadMetafileSource},
        {"JPEG",
         TJPEGImage::StaticClass,
         false,
         {{"jpeg", 3, "JPEG Image File"},
          {"jpg", 3, "JPEG Image File"},
          {"jfif", family, "JFIF images", "JPG images", raster},
          {"jpg", family, "JPG images", "", raster},
          {"jpe", family, "JPE images", "", raster},
          {"jpeg", family, "JPEG images", "", raster},
          {"jpg", 10, "JPEG Images"},
          {"jpeg", 10, "JPEG Images"},
          {"jpe", 10, "JPEG Images"},
          {"jfif", 10, "JPEG Images"}},
         {},
         nullptr},
        {"Targa",
         TTargaGraphic::StaticClass,
         true,
         {{"win", family, "", "Truevision images", raster},
          {"vst", family, "", "", raster},
          {"vda", family, "", "", raster},
          {"tga", family, "", "", raster},
          {"icb", family, "", "", raster}},
         {},
         nullptr},
        {"TIFF",
         TTIFFGraphic::StaticClass,
         true,
         {{"tiff", family, "Macintosh TIFF images", "Tagged image file format images", multiRaster},
          {"tif", family, "PC TIF images", "", multiRaster},
          {"fax", family, "GFI fax images", "", multiRaster}},
         {},
         nullptr},
        {"EPS", TEPSGraphic::StaticClass, true, {{"eps", family, "", "Encapsulated Postscript images", raster}}, {}, nullptr},
        {"PCX",
         TPCXGraphic::StaticClass,
         true,
         {{"pcx", family, "", "ZSoft Paintbrush images", raster},
          {"pcc", family, "", "", raster},
          {"scr", family, "Word 5.x screen capture images", "", raster}},
         {},
         nullptr},
        {"RLA",
         TRLAGraphic::StaticClass,
         true,
         {{"rpf", family, "", "Alias/Wavefront images", raster}, {"rla", family, "", "", raster}},
         {},
         nullptr},
        {"SGI",
         TSGIGraphic::StaticClass,
         true,
         {{"sgi", family, "SGI true color images", "SGI images", raster},
          {"rgba", family, "SGI true color images with alpha", "", raster},
          {"rgb", family, "SGI true color images", "", raster},
          {"bw", family, "SGI black/white images", "", raster}},
         {},
         nullptr},
        // "ppm" and "pnm" too, so that every portable any-map file reads by its usual extension.
        {"PNM",
         TPPMGraphic::StaticClass,
         true,
         {{"pgm", family, "Portable gray map images", "", raster},
          {"pbm", family, "Portable bitmap images", "", raster},
          {"ppm", family, "Portable pixel map images", "", raster},
          {"pnm", family, "Portable any map images", "", raster}},
         {},
         nullptr},
        {"Autodesk",
         TAutodeskGraphic::StaticClass,
         true,
         {{"cel", family, "", "Autodesk images", raster}, {"pic", family, "", "Autodesk images", raster}},
         {},
         nullptr},
        {"PCD", TPCDGraphic::StaticClass, true, {{"pcd", family, "", "Kodak Photo-CD images", raster}}, {}, nullptr},
        {"CUT", TCUTGraphic::StaticClass, true, {{"cut", family, "", "Dr. Halo images", raster}}, {}, nullptr},
        // Layered files: raster layers with vector layers among them.
        {"Paintshop Pro",
         TPSPGraphic::StaticClass,
         true,
         {{"psp", family, "", "Paintshop Pro images", fkRaster | fkVector},
          {"pfr", family, "Paintshop Pro frames", "", fkRaster | fkVector},
          {"tub", family, "Paintshop Pro tubes", "", fkRaster | fkVector}},
         {},
         nullptr},
        {"PNG", TPNGPicture::StaticClass, false, {{"PNG", 4, "Portable Network Graphics"}}, {".png"}, LoadPngSource},
        // The reader family's "png"; the PNG codec's class serves it.
        {"PNG (reader family)",
         TPNGPicture::StaticClass,
         true,
         {{"png", family, "", "Portable network graphic images", raster}},
         {},
         nullptr},
        {"GED",
         TGEDGraphic::StaticClass,
         true,
         {{"ged", family, "", "Arts & Letters thumbnail images", raster}},
         {},
         nullptr},
        {"WBMP", TWBMPImage::StaticClass, false, {{"WBMP", 5, "Wireless Bitmap"}}, {}, nullptr},
        {"GIF", TGIFImage::StaticClass, false, {{"GIF", 6, "GIF Image"}}, {".gif"}, LoadGifSource},
        // Not of the reader family: its own unit registers it at step 7, the
        // family's step withdraws it with every TBitmap class, and the
        // engine's unit registers it again at step 9.
        {"Photoshop",
         TOrvoPSDGraphic::StaticClass,
         false,
         {{"psd", 7, "Photoshop images"},
          {"pdd", 7, "Photoshop images"},
          {"psd", 9, "Photoshop Images"},
          {"pdd", 9, "Photoshop Images"}},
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
    const std::string upper = UpperCase(name);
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

namespace {

struct TPendingRegistration {
    const TRegistration* Registration;
    const TSourceFormat* Format;
};

std::vector<TPendingRegistration> RegistrationsInStartUpOrder()
{
    std::vector<TPendingRegistration> pending;
    for (const TSourceFormat& format : SourceFormats())
        for (const TRegistration& registration : format.Registrations)
            pending.push_back({&registration, &format});
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        return a.Registration->Step < b.Registration->Step;
    });
    return pending;
}

// Before its own registrations the reader family takes out of the registry
// the other classes it registers again.
void WithdrawClassesTheFamilyTakesOver()
{
    for (const TSourceFormat& format : SourceFormats()) {
        if (format.FamilyReader)
            continue;
        for (const TRegistration& registration : format.Registrations)
            if (registration.Step == kReaderFamilyStep) {
                TPicture::UnregisterGraphicClass(format.ReaderClass());
                break;
            }
    }
}

void OpenPlugins(const std::vector<std::string>& folders)
{
    TPluginLoader& loader = PluginLoader();
    loader.UnloadAll();
    for (const std::string& folder : folders)
        loader.ScanDirectory(folder);
}

} // namespace

void RegisterImageFormats()
{
    RegisterImageFormats(DefaultPluginFolders());
}

void RegisterImageFormats(const std::vector<std::string>& pluginFolders)
{
    // Starting again from an empty family list lets a second call register
    // everything once more instead of refusing the family's extensions.
    ReaderFormatList().ClearFormats();
    bool familyStarted = false;
    bool pluginsOpened = false;
    for (const TPendingRegistration& p : RegistrationsInStartUpOrder()) {
        const TRegistration& r = *p.Registration;
        if (r.Step >= kPluginStep && !pluginsOpened) {
            OpenPlugins(pluginFolders);
            pluginsOpened = true;
        }
        if (r.Step != kReaderFamilyStep) {
            TPicture::RegisterFileFormat(r.Extension, r.Description, p.Format->ReaderClass());
            continue;
        }
        if (!familyStarted) {
            WithdrawClassesTheFamilyTakesOver();
            familyStarted = true;
        }
        ReaderFormatList().AddFormat(r.Extension, r.CommonDescription, r.Description, r.Kinds, false,
                                     p.Format->ReaderClass());
    }
    if (!pluginsOpened)
        OpenPlugins(pluginFolders);
}
