/*
 * Describes each format once, as its list row, its target writer, its readers and their registry
 * registrations, and derives everything else from that list: the row table, the target table, the
 * loader lookup and the readable extensions. Formats() builds the descriptors on first call. Each
 * derived table is also built on its first call and kept for the program's life, so pointers into
 * it stay valid. RegisterImageFormats walks every registration sorted by start-up step. It sends
 * reader-family entries to the family's format list and all others to the picture registry, and it
 * opens the plug-in folders just before the first step at or after Engine.
 */
#include "FormatTable.h"

#include <algorithm>

#include "AutodeskReader.h"
#include "Bitmap.h"
#include "BmpLoader.h"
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

namespace {

using Step = TStartUpStep;
constexpr Step family = Step::ReaderFamily;
// Kind masks for the reader family's entries. multiRaster adds the multi-image bit, and layered
// sets both the raster and the vector bit.
constexpr uint8_t raster = fkRaster, vector = fkVector, multiRaster = fkRaster | fkMultiImage,
                  layered = fkRaster | fkVector;

// A row shown in the menus and on the quick bar.
TFormatInfo QuickRow(const char* caption, TFormatCode code, uint8_t targetType, const char* hint)
{
    // The save-as text starts equal to the caption. A row whose written name differs (WAP, written
    // as WBMP) overrides it after the call.
    return {.Caption = caption, .Code = code, .SaveAsText = caption, .Shown = true, .QuickBarHint = hint,
            .TargetType = targetType};
}

// A hidden row: a format code image lists may hold.
TFormatInfo HiddenRow(const char* caption, TFormatCode code, std::optional<uint8_t> targetType = std::nullopt)
{
    // Unlike QuickRow, it sets neither Shown nor a quick-bar hint. A target type, when given,
    // still lets TargetTypeForFormat and SaveAsTextForListByte map the row's list byte.
    return {.Caption = caption, .Code = code, .SaveAsText = caption, .TargetType = targetType};
}

// A target whose writer always writes one file with the given extension.
TTargetInfo Writes(uint8_t type, const char* name, TTargetWriter write, const char* extension)
{
    // Extension is the fixed name ending of what the writer produces. JPEG, which may write
    // nothing, is built by hand with a NothingWritten message instead.
    return {.TargetType = type, .Name = name, .Write = write, .Extension = extension};
}

// A reader of the reader family without an engine loader.
TSourceFormat FamilyReader(TGraphicClass (*readerClass)(), std::vector<TRegistration> registrations)
{
    // Loader and LoaderExtensions stay empty, so SourceLoaderFor never returns a loader for this
    // reader. Only its registrations make its extensions readable.
    return {.ReaderClass = readerClass, .FamilyReader = true, .Registrations = std::move(registrations)};
}

// Entry order matters in three ways. FormatTable keeps the rows in this order, so row-tag offsets
// index them. SourceLoaderFor returns the first reader that names an extension. Registrations of
// the same start-up step are made in this order.
std::vector<TFormatDescriptor> BuildFormats()
{
    return {
        {.Key = "bmp",
         .MimeTypes = {"image/bmp"},
         .Row = [] {
             TFormatInfo row = QuickRow("BMP", fcBMP, ttBMP, "Convert to BMP");
             // The BMP row is the only row in this table that carries a pixel format.
             row.PixelFormat = pf24bit;
             return row;
         }(),
         .Target = Writes(ttBMP, "BMP", SaveAsBmp, ".bmp"),
         .Readers = {{.ReaderClass = TBitmap::StaticClass,
                      .Registrations = {{"bmp", family, "", "Windows bitmaps", raster},
                                        {"msk", family, "", "", raster},
                                        {"rle", family, "Run length encoded Windows bitmaps", "Windows bitmaps", raster},
                                        {"dib", family, "Device independant Windows bitmaps", "", raster}},
                      .LoaderExtensions = {".bmp", ".msk", ".rle", ".dib"},
                      .Loader = LoadBmpSource}}},
        {.Key = "jpeg",
         .MimeTypes = {"image/jpeg"},
         .Row = [] {
             TFormatInfo row = QuickRow("JPG", fcJPG, ttJPEG, "Convert to JPG");
             // FormatForTargetName also accepts "JPEG" for this row, in any case.
             row.Aliases = {"JPEG"};
             return row;
         }(),
         .Target = TTargetInfo{.TargetType = ttJPEG,
                               .Name = "JPEG",
                               .Write = SaveAsJpeg,
                               .NothingWritten = "no JPEG file extension is selected in the options"},
         .Readers = {{.ReaderClass = TJPEGImage::StaticClass,
                      .Registrations = {{"jpeg", Step::JpegAdapter, "JPEG Image File"},
                                        {"jpg", Step::JpegAdapter, "JPEG Image File"},
                                        {"jfif", family, "JFIF images", "JPG images", raster},
                                        {"jpg", family, "JPG images", "", raster},
                                        {"jpe", family, "JPE images", "", raster},
                                        {"jpeg", family, "JPEG images", "", raster},
                                        {"jpg", Step::MainWindow, "JPEG Images"},
                                        {"jpeg", Step::MainWindow, "JPEG Images"},
                                        {"jpe", Step::MainWindow, "JPEG Images"},
                                        {"jfif", Step::MainWindow, "JPEG Images"}}}},
         .OptionSection = "JPEGOptions"},
        {.Key = "gif",
         .MimeTypes = {"image/gif"},
         .Row = QuickRow("GIF", fcGIF, ttGIF, "Convert to GIF"),
         .Target = Writes(ttGIF, "GIF", SaveAsGif, ".gif"),
         .Readers = {{.ReaderClass = TGIFImage::StaticClass,
                      .Registrations = {{"GIF", Step::GifCodec, "GIF Image"}},
                      .LoaderExtensions = {".gif"},
                      .Loader = LoadGifSource}},
         .OptionSection = "GIFOptions"},
        {.Key = "wmf",
         .MimeTypes = {"image/wmf", "image/x-wmf"},
         .Row = QuickRow("WMF", fcWMF, ttWMF, "Convert to WMF"),
         .Target = Writes(ttWMF, "WMF", SaveAsWmf, ".wmf"),
         .Readers = {{.ReaderClass = TMetafile::StaticClass,
                      .Registrations = {{"wmf", family, "", "Windows metafiles", vector}},
                      .LoaderExtensions = {".wmf"},
                      .Loader = LoadMetafileSource}},
         .OptionSection = "METAOptions"},
        {.Key = "emf",
         .MimeTypes = {"image/emf", "image/x-emf"},
         .Row = QuickRow("EMF", fcEMF, ttEMF, "Convert to EMF"),
         .Target = Writes(ttEMF, "EMF", SaveAsEmf, ".emf"),
         .Readers = {{.ReaderClass = TMetafile::StaticClass,
                      .Registrations = {{"emf", family, "Windows enhanced metafiles", "Windows metafiles", vector}},
                      .LoaderExtensions = {".emf"},
                      .Loader = LoadMetafileSource}},
         .OptionSection = "METAOptions"},
        {.Key = "png",
         .MimeTypes = {"image/png"},
         .Row = QuickRow("PNG", fcPNG, ttPNG, "Convert to PNG"),
         .Target = Writes(ttPNG, "PNG", SaveAsPng, ".png"),
         // The PNG codec's class serves the reader family's "png" as well.
         .Readers = {{.ReaderClass = TPNGPicture::StaticClass,
                      .Registrations = {{"PNG", Step::PngCodec, "Portable Network Graphics"}},
                      .LoaderExtensions = {".png"},
                      .Loader = LoadPngSource},
                     FamilyReader(TPNGPicture::StaticClass,
                                  {{"png", family, "", "Portable network graphic images", raster}})},
         .OptionSection = "PNGOptions"},
        {.Key = "pcx",
         .MimeTypes = {"image/vnd.zbrush.pcx", "image/x-pcx"},
         .Row = QuickRow("PCX", fcPCX, ttPCX, "Convert to PCX"),
         .Target = Writes(ttPCX, "PCX", SaveAsPcx, ".pcx"),
         .Readers = {FamilyReader(TPCXGraphic::StaticClass,
                                  {{"pcx", family, "", "ZSoft Paintbrush images", raster},
                                   {"pcc", family, "", "", raster},
                                   {"scr", family, "Word 5.x screen capture images", "", raster}})}},
        {.Key = "tga",
         .MimeTypes = {"image/x-tga"},
         .Row = QuickRow("TGA", fcTGA, ttTGA, "Convert to TGA"),
         .Target = [] {
             TTargetInfo target = Writes(ttTGA, "TGA", SaveAsTga, ".tga");
             // TGA is the only target here with a KeepsTransparency function. Every other target
             // leaves it unset.
             target.KeepsTransparency = TgaKeepsTransparency;
             return target;
         }(),
         .Readers = {FamilyReader(TTargaGraphic::StaticClass,
                                  {{"win", family, "", "Truevision images", raster},
                                   {"vst", family, "", "", raster},
                                   {"vda", family, "", "", raster},
                                   {"tga", family, "", "", raster},
                                   {"icb", family, "", "", raster}})},
         .OptionSection = "TGAOptions"},
        {.Key = "tif",
         .MimeTypes = {"image/tiff"},
         .Row = [] {
             TFormatInfo row = QuickRow("TIF", fcTIF, ttTIFF, "Convert to TIF");
             // Lets "TIFF" select this row as well as "TIF".
             row.Aliases = {"TIFF"};
             return row;
         }(),
         .Target = Writes(ttTIFF, "TIFF", SaveAsTiff, ".tif"),
         .Readers = {FamilyReader(
             TTIFFGraphic::StaticClass,
             {{"tiff", family, "Macintosh TIFF images", "Tagged image file format images", multiRaster},
              {"tif", family, "PC TIF images", "", multiRaster},
              {"fax", family, "GFI fax images", "", multiRaster}})},
         .OptionSection = "TIFOptions"},
        {.Key = "ico",
         .MimeTypes = {"image/vnd.microsoft.icon"},
         .Row = QuickRow("ICO", fcICO, ttICO, "Convert to ICO"),
         .Target = Writes(ttICO, "ICO", SaveAsIco, ".ico"),
         .Readers = {{.ReaderClass = TIcon::StaticClass,
                      .Registrations = {{"ico", family, "", "Windows icons", raster}},
                      .LoaderExtensions = {".ico", ".icon"},
                      .Loader = LoadIconSource}},
         .OptionSection = "ICONOptions"},
        // Read and written through the JPEG 2000 plug-in.
        {.Key = "jp2",
         .MimeTypes = {"image/jp2"},
         .Row = QuickRow("JP2", fcJP2, ttJP2, "Convert to JP2"),
         .Target = Writes(ttJP2, "JP2", SaveAsJp2, ".jp2"),
         .PluginExtensions = {"jp2", "j2k", "jpc", "j2c"},
         .OptionSection = "JP2Options"},
        // Rows that lists may hold, with target types that write nothing yet.
        {.Key = "jng", .Row = HiddenRow("JNG", fcJNG, ttJNG)},
        {.Key = "mng", .Row = HiddenRow("MNG", fcMNG, ttMNG)},
        {.Key = "wbmp",
         .MimeTypes = {"image/vnd.wap.wbmp"},
         .Row = [] {
             TFormatInfo row = QuickRow("WAP", fcWAP, ttWBMP, "Convert to WBMP");
             // The caption "WAP" stays the list byte's text, and the save-as text becomes "WBMP".
             // TargetNamesText therefore prints "WBMP (or WAP)", and FormatForTargetName accepts
             // either name.
             row.SaveAsText = "WBMP";
             return row;
         }(),
         .Target = Writes(ttWBMP, "WBMP", SaveAsWbmp, ".wbmp"),
         .Readers = {{.ReaderClass = TWBMPImage::StaticClass,
                      .Registrations = {{"WBMP", Step::WbmpCodec, "Wireless Bitmap"}}}}},
        // Not of the reader family: its own unit registers it, the family's
        // step withdraws it with every TBitmap class, and the engine
        // registers it again.
        {.Key = "psd",
         .MimeTypes = {"image/vnd.adobe.photoshop"},
         .Row = HiddenRow("PSD", fcPSD),
         .Readers = {{.ReaderClass = TOrvoPSDGraphic::StaticClass,
                      .Registrations = {{"psd", Step::PhotoshopUnit, "Photoshop images"},
                                        {"pdd", Step::PhotoshopUnit, "Photoshop images"},
                                        {"psd", Step::Engine, "Photoshop Images"},
                                        {"pdd", Step::Engine, "Photoshop Images"}}}}},
        {.Key = "pcd",
         .MimeTypes = {"image/x-photo-cd"},
         .Row = HiddenRow("PCD", fcPCD),
         .Readers = {FamilyReader(TPCDGraphic::StaticClass, {{"pcd", family, "", "Kodak Photo-CD images", raster}})}},
        {.Key = "pdf", .Row = HiddenRow("PDF", fcPDF)},
        // One reader serves the four portable any-map extensions.
        {.Key = "pbm",
         .MimeTypes = {"image/x-portable-bitmap"},
         .Row = HiddenRow("PBM", fcPBM),
         .Target = Writes(ttPBM, "PBM", SaveAsPbm, ".pbm"),
         .Readers = {FamilyReader(TPPMGraphic::StaticClass, {{"pbm", family, "Portable bitmap images", "", raster}})},
         .OptionSection = "PPMOptions"},
        {.Key = "pgm",
         .MimeTypes = {"image/x-portable-graymap"},
         .Row = HiddenRow("PGM", fcPGM),
         .Target = Writes(ttPGM, "PGM", SaveAsPgm, ".pgm"),
         .Readers = {FamilyReader(TPPMGraphic::StaticClass, {{"pgm", family, "Portable gray map images", "", raster}})},
         .OptionSection = "PPMOptions"},
        {.Key = "ppm",
         .MimeTypes = {"image/x-portable-pixmap"},
         .Row = QuickRow("PPM", fcPPM, ttPPM, "Convert to PPM"),
         .Target = Writes(ttPPM, "PPM", SaveAsPpm, ".ppm"),
         .Readers = {FamilyReader(TPPMGraphic::StaticClass, {{"ppm", family, "Portable pixel map images", "", raster}})},
         .OptionSection = "PPMOptions"},
        {.Key = "pnm",
         .MimeTypes = {"image/x-portable-anymap"},
         .Row = HiddenRow("PNM", fcPNM),
         .Readers = {FamilyReader(TPPMGraphic::StaticClass, {{"pnm", family, "Portable any map images", "", raster}})}},
        {.Key = "xbm", .Row = HiddenRow("XBM", fcXBM)},
        {.Key = "xpm", .Row = HiddenRow("XPM", fcXPM)},
        // Formats that are only read.
        {.Key = "eps",
         .MimeTypes = {"image/x-eps"},
         .Readers = {FamilyReader(TEPSGraphic::StaticClass, {{"eps", family, "", "Encapsulated Postscript images", raster}})}},
        {.Key = "rla",
         .Readers = {FamilyReader(TRLAGraphic::StaticClass, {{"rpf", family, "", "Alias/Wavefront images", raster},
                                                             {"rla", family, "", "", raster}})}},
        {.Key = "sgi",
         .MimeTypes = {"image/x-sgi"},
         .Readers = {FamilyReader(TSGIGraphic::StaticClass,
                                  {{"sgi", family, "SGI true color images", "SGI images", raster},
                                   {"rgba", family, "SGI true color images with alpha", "", raster},
                                   {"rgb", family, "SGI true color images", "", raster},
                                   {"bw", family, "SGI black/white images", "", raster}})}},
        {.Key = "cel",
         .Readers = {FamilyReader(TAutodeskGraphic::StaticClass, {{"cel", family, "", "Autodesk images", raster},
                                                                  {"pic", family, "", "Autodesk images", raster}})}},
        {.Key = "cut",
         .Readers = {FamilyReader(TCUTGraphic::StaticClass, {{"cut", family, "", "Dr. Halo images", raster}})}},
        // Layered files: raster layers with vector layers among them.
        {.Key = "psp",
         .Readers = {FamilyReader(TPSPGraphic::StaticClass, {{"psp", family, "", "Paintshop Pro images", layered},
                                                             {"pfr", family, "Paintshop Pro frames", "", layered},
                                                             {"tub", family, "Paintshop Pro tubes", "", layered}})}},
        {.Key = "ged",
         .Readers = {FamilyReader(TGEDGraphic::StaticClass,
                                  {{"ged", family, "", "Arts & Letters thumbnail images", raster}})}},
    };
}

} // namespace

const std::vector<TFormatDescriptor>& Formats()
{
    // A function-local static, built once on the first call, so every pointer into the descriptors
    // lasts for the program.
    static const std::vector<TFormatDescriptor> formats = BuildFormats();
    return formats;
}

const std::vector<TFormatInfo>& FormatTable()
{
    // Only descriptors with a Row add one, in Formats() order. The read-only formats (EPS, RLA,
    // SGI, CEL, CUT, PSP, GED) add none, which leaves 23 rows for the tags to index.
    static const std::vector<TFormatInfo> rows = [] {
        std::vector<TFormatInfo> made;
        for (const TFormatDescriptor& format : Formats())
            if (format.Row)
                made.push_back(*format.Row);
        return made;
    }();
    return rows;
}

const std::vector<TTargetInfo>& TargetTable()
{
    // Targets whose Write is null are dropped, and JNG and MNG have no Target at all. TargetFor
    // finds nothing for them.
    static const std::vector<TTargetInfo> targets = [] {
        std::vector<TTargetInfo> made;
        for (const TFormatDescriptor& format : Formats())
            if (format.Target && format.Target->Write != nullptr)
                made.push_back(*format.Target);
        return made;
    }();
    return targets;
}

const TFormatInfo* FormatForTag(int tag)
{
    const auto& table = FormatTable();
    // Tags from 100 and from 200 index the same rows, so 107 and 207 both give the PCX row at
    // index 6. Tags under 100, and 123 or 223 onward, give nullptr.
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
    // Matching is done in upper case against the caption, the save-as text and the aliases, so
    // "tiff", "Tif" and "TIF" all find the TIF row. Hidden rows and rows without a target type
    // never match.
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
    // Joins the shown rows that have a target type, in table order, with commas. The list ends
    // "..., ICO, JP2, WBMP (or WAP), PPM". Aliases are not listed, and hidden JNG and MNG are
    // skipped.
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
    // Codes without a row, or whose row has no target type, give nullopt, as 43 (PSD) does. Code
    // 12 (JNG) gives ttJNG even though TargetFor has no writer for it.
    const TFormatInfo* info = FormatForCode(code);
    return info ? info->TargetType : std::nullopt;
}

std::optional<std::string> SaveAsTextForListByte(int formatByte)
{
    // Returns the caption, not the save-as text, so byte 14 gives "WAP". Unlike
    // FormatForTargetName, it also answers for hidden rows with a target type, such as JNG.
    const TFormatInfo* info = FormatForCode(formatByte);
    if (info == nullptr || !info->TargetType)
        return std::nullopt;
    return info->Caption;
}

const TTargetInfo* TargetFor(uint8_t targetType)
{
    // Returns null for types whose descriptor has no writer, such as ttJNG and ttMNG, and for
    // unknown types.
    for (const TTargetInfo& target : TargetTable())
        if (target.TargetType == targetType)
            return &target;
    return nullptr;
}

namespace {

// Every reader of every format, in the order of Formats().
std::vector<const TSourceFormat*> AllReaders()
{
    std::vector<const TSourceFormat*> readers;
    for (const TFormatDescriptor& format : Formats())
        for (const TSourceFormat& reader : format.Readers)
            readers.push_back(&reader);
    return readers;
}

} // namespace

TSourceLoader SourceLoaderFor(const std::string& lowerExtension)
{
    // The reader list is gathered once. The extension must be lower case with its dot (".bmp"),
    // and the first reader that lists it wins. WMF and EMF share one loader through separate
    // readers.
    static const std::vector<const TSourceFormat*> readers = AllReaders();
    for (const TSourceFormat* reader : readers)
        for (const char* extension : reader->LoaderExtensions)
            if (lowerExtension == extension)
                return reader->Loader;
    return nullptr;
}

std::vector<std::string> ReadExtensions(const TFormatDescriptor& format)
{
    std::vector<std::string> extensions;
    auto add = [&extensions](std::string extension) {
        // Extensions are kept in lower case, without a dot, and once each. The GIF reader's "GIF"
        // registration and its ".gif" loader extension therefore give a single "gif".
        extension = LowerCase(extension);
        if (!extension.empty() && extension[0] == '.')
            extension.erase(0, 1);
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    };
    for (const TSourceFormat& reader : format.Readers) {
        for (const TRegistration& registration : reader.Registrations)
            add(registration.Extension);
        for (const char* extension : reader.LoaderExtensions)
            add(extension);
    }
    // A plug-in extension counts only while TPicture has a class for it. The four JP2 names are
    // left out when nothing serves them.
    for (const char* extension : format.PluginExtensions)
        if (TPicture::ClassForExtension(extension) != nullptr)
            add(extension);
    return extensions;
}

bool IsReadableExtension(const std::string& extension)
{
    std::string name = LowerCase(extension);
    // "JPG", ".jpg" and "jpg" are treated alike. An empty name, or a lone ".", is never readable.
    if (!name.empty() && name[0] == '.')
        name.erase(0, 1);
    if (name.empty())
        return false;
    // The dot is put back because loader extensions carry one, while the registry is asked without
    // it.
    return SourceLoaderFor("." + name) != nullptr || TPicture::ClassForExtension(name) != nullptr;
}

std::vector<std::string> ReadableExtensions()
{
    std::vector<std::string> extensions;
    // Keeps each extension once, and only while something can read it. Descriptor extensions come
    // first in table order, followed by any others the registry knows.
    auto add = [&extensions](const std::string& extension) {
        if (IsReadableExtension(extension) &&
            std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    };
    for (const TFormatDescriptor& format : Formats())
        for (const std::string& extension : ReadExtensions(format))
            add(extension);
    // Registry entries are lower-cased before the duplicate check, so an extension a descriptor
    // already gave is not added twice.
    for (const TFileFormatEntry& entry : TPicture::FileFormats())
        add(LowerCase(entry.Extension));
    return extensions;
}

namespace {

// Pairs a registration with its reader, since registering needs the reader's class.
struct TPendingRegistration {
    const TRegistration* Registration;
    const TSourceFormat* Reader;
};

std::vector<TPendingRegistration> RegistrationsInStartUpOrder()
{
    std::vector<TPendingRegistration> pending;
    for (const TSourceFormat* reader : AllReaders())
        for (const TRegistration& registration : reader->Registrations)
            pending.push_back({&registration, reader});
    // stable_sort keeps Formats() order within a step, so among registrations of one step the
    // table order decides which comes later.
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        return a.Registration->Step < b.Registration->Step;
    });
    return pending;
}

// Before its own registrations the reader family takes out of the registry
// the other classes it registers again.
void WithdrawClassesTheFamilyTakesOver()
{
    // Only readers not marked as family readers that have a ReaderFamily registration are
    // withdrawn, for example TBitmap, TJPEGImage, TMetafile and TIcon. PSD has no family step, so
    // its class stays registered.
    for (const TSourceFormat* reader : AllReaders()) {
        if (reader->FamilyReader)
            continue;
        for (const TRegistration& registration : reader->Registrations)
            if (registration.Step == TStartUpStep::ReaderFamily) {
                TPicture::UnregisterGraphicClass(reader->ReaderClass());
                // One withdrawal per class is enough, so the scan stops at the reader's first
                // family registration.
                break;
            }
    }
}

void OpenPlugins(const std::vector<std::string>& folders)
{
    TPluginLoader& loader = PluginLoader();
    // Unloading first makes every call start from no loaded plug-ins before the folders are
    // scanned.
    loader.UnloadAll();
    for (const std::string& folder : folders)
        loader.ScanDirectory(folder);
}

} // namespace

void RegisterImageFormats()
{
    // Uses the default plug-in folders.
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
        // Plug-ins open just before the first registration at or after the Engine step, so those
        // registrations are made after the plug-ins are loaded.
        if (r.Step >= TStartUpStep::Engine && !pluginsOpened) {
            OpenPlugins(pluginFolders);
            pluginsOpened = true;
        }
        // Every step except the reader family's goes straight to the picture registry with the
        // reader's class.
        if (r.Step != TStartUpStep::ReaderFamily) {
            TPicture::RegisterFileFormat(r.Extension, r.Description, p.Reader->ReaderClass());
            continue;
        }
        // The withdrawal runs once, just before the first family entry. Classes registered by
        // earlier steps are therefore taken out only at that point, and the family then registers
        // them again.
        if (!familyStarted) {
            WithdrawClassesTheFamilyTakesOver();
            familyStarted = true;
        }
        // Family entries carry the common description and the kind flags, and they go through the
        // family's format list rather than TPicture directly.
        ReaderFormatList().AddFormat(r.Extension, r.CommonDescription, r.Description, r.Kinds, false,
                                     p.Reader->ReaderClass());
    }
    // When no registration reaches the Engine step, the plug-ins still open, after all
    // registrations are made.
    if (!pluginsOpened)
        OpenPlugins(pluginFolders);
}
