/*
 * Checks the picture registry and the format tables that the engine builds at start-up. Tests
 * reset the registry and call RegisterImageFormats, then compare TPicture's extension lookups and
 * entry list with the expected classes, descriptions and counts. Lookups rely on a later entry for
 * an extension overriding earlier ones. Other tests cover the engine's own source loaders, target
 * names, writers per target type, and the rule of one descriptor per format over Formats().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "FormatTable.h"
#include "Picture.h"

namespace {

// The newest registry entry of an extension, as a lookup finds it.
const TFileFormatEntry* NewestEntry(const std::vector<TFileFormatEntry>& entries, const std::string& extension)
{
    // Scans from the back because a lookup is answered by the last registration of an extension.
    // Returns nullptr when there is none.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->Extension == extension)
            return &*it;
    return nullptr;
}

} // namespace

TEST(FormatTable, StartUpRegistrationsGiveEachExtensionItsClass)
{
    // Resetting first makes the entry counts below independent of registrations made by earlier
    // tests.
    TPicture::ResetRegistry();
    RegisterImageFormats();
    struct Case {
        const char* Extension;
        const char* Class; // nullptr: nothing reads it yet
        const char* Description;
    };
    const Case cases[] = {
        {"bmp", "TBitmap", "Windows bitmaps"},
        {"msk", "TBitmap", "Windows bitmaps"},
        {"rle", "TBitmap", "Run length encoded Windows bitmaps"},
        {"dib", "TBitmap", "Device independant Windows bitmaps"},
        {"ico", "TIcon", "Windows icons"},
        {"wmf", "TMetafile", "Windows metafiles"},
        {"emf", "TMetafile", "Windows enhanced metafiles"},
        {"png", "TPNGPicture", "Portable network graphic images"},
        {"gif", "TGIFImage", "GIF Image"},
        {"wbmp", "TWBMPImage", "Wireless Bitmap"},
        {"jpg", "TJPEGImage", "JPEG Images"},
        {"jpeg", "TJPEGImage", "JPEG Images"},
        {"jpe", "TJPEGImage", "JPEG Images"},
        {"jfif", "TJPEGImage", "JPEG Images"},
        {"tga", "TTargaGraphic", "Truevision images"},
        {"win", "TTargaGraphic", "Truevision images"},
        {"vst", "TTargaGraphic", "Truevision images"},
        {"vda", "TTargaGraphic", "Truevision images"},
        {"icb", "TTargaGraphic", "Truevision images"},
        {"tiff", "TTIFFGraphic", "Macintosh TIFF images"},
        {"tif", "TTIFFGraphic", "PC TIF images"},
        {"fax", "TTIFFGraphic", "GFI fax images"},
        {"eps", "TEPSGraphic", "Encapsulated Postscript images"},
        {"pcx", "TPCXGraphic", "ZSoft Paintbrush images"},
        {"pcc", "TPCXGraphic", "ZSoft Paintbrush images"},
        {"scr", "TPCXGraphic", "Word 5.x screen capture images"},
        {"psd", "TOrvoPSDGraphic", "Photoshop Images"},
        {"pdd", "TOrvoPSDGraphic", "Photoshop Images"},
        {"rpf", "TRLAGraphic", "Alias/Wavefront images"},
        {"rla", "TRLAGraphic", "Alias/Wavefront images"},
        {"sgi", "TSGIGraphic", "SGI true color images"},
        {"rgba", "TSGIGraphic", "SGI true color images with alpha"},
        {"rgb", "TSGIGraphic", "SGI true color images"},
        {"bw", "TSGIGraphic", "SGI black/white images"},
        {"pgm", "TPPMGraphic", "Portable gray map images"},
        {"pbm", "TPPMGraphic", "Portable bitmap images"},
        {"ppm", "TPPMGraphic", "Portable pixel map images"},
        {"pnm", "TPPMGraphic", "Portable any map images"},
        {"pcd", "TPCDGraphic", "Kodak Photo-CD images"},
        {"cel", "TAutodeskGraphic", "Autodesk images"},
        {"pic", "TAutodeskGraphic", "Autodesk images"},
        {"cut", "TCUTGraphic", "Dr. Halo images"},
        {"ged", "TGEDGraphic", "Arts & Letters thumbnail images"},
        {"psp", "TPSPGraphic", "Paintshop Pro images"},
        {"pfr", "TPSPGraphic", "Paintshop Pro frames"},
        {"tub", "TPSPGraphic", "Paintshop Pro tubes"},
        // The JPEG 2000 plug-in, built into the tests' folder as into the programs'.
        {"jp2", "TLinearGraphic", "JP2"},
        {"j2k", "TLinearGraphic", "J2K"},
        {"jpc", "TLinearGraphic", "JPC"},
        {"j2c", "TLinearGraphic", "J2C"},
        {"pam", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    const std::vector<TFileFormatEntry> entries = TPicture::FileFormats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Extension);
        TGraphicClass cls = TPicture::ClassForExtension(c.Extension);
        // A null class means no reader is expected, as for pam and the empty extension.
        if (c.Class == nullptr) {
            EXPECT_EQ(cls, nullptr);
            continue;
        }
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->Name, c.Class);
        // The same lookup with a leading dot and upper case must find the same class.
        std::string dotted(1, '.');
        dotted += UpperCase(c.Extension);
        EXPECT_EQ(TPicture::ClassForExtension(dotted), cls);
        const TFileFormatEntry* newest = NewestEntry(entries, c.Extension);
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->Description, c.Description);
    }
    // The reader family took out the platform's seeds and the JPEG adapter's
    // first two entries; step 4's "PNG" stays below the family's newer "png".
    // The family's withdrawal of TBitmap took the Photoshop reader's first
    // entries with it. Left: PNG, WBMP, GIF, the family's own, the engine's 2
    // Photoshop entries, the JPEG 2000 plug-in's 4 and the main window's 4
    // JPEG entries.
    size_t familyEntries = 0;
    // Counts the registrations that Formats() attributes to the reader-family step. There must be
    // at least 42, and they fill the total beside the three single entries and the 4, 2 and 4
    // others.
    for (const TFormatDescriptor& format : Formats())
        for (const TSourceFormat& reader : format.Readers)
            familyEntries += static_cast<size_t>(
                std::count_if(reader.Registrations.begin(), reader.Registrations.end(),
                              [](const TRegistration& r) { return r.Step == TStartUpStep::ReaderFamily; }));
    EXPECT_GE(familyEntries, 42u);
    EXPECT_EQ(entries.size(), 1u + 1u + 1u + familyEntries + 4u + 2u + 4u);
    EXPECT_EQ(entries.front().Extension, "png");
    EXPECT_EQ(entries.front().Description, "Portable Network Graphics");
    // Registering again (as a second start-up would) keeps every answer.
    RegisterImageFormats();
    // After a second RegisterImageFormats call, tga and jpg must still resolve to the same
    // classes.
    EXPECT_STREQ(TPicture::ClassForExtension("tga")->Name, "TTargaGraphic");
    EXPECT_STREQ(TPicture::ClassForExtension("jpg")->Name, "TJPEGImage");
}

TEST(FormatTable, EngineDispatchesItsOwnLoadersBeforeTheRegistry)
{
    // SourceLoaderFor matches only a leading dot followed by lower-case letters. Aliases such as
    // .icon, .emf and .dib share a loader, while .jpg, .tga, .BMP and png get none.
    EXPECT_NE(SourceLoaderFor(".png"), nullptr);
    EXPECT_NE(SourceLoaderFor(".gif"), nullptr);
    EXPECT_NE(SourceLoaderFor(".png"), SourceLoaderFor(".gif"));
    EXPECT_NE(SourceLoaderFor(".ico"), nullptr);
    EXPECT_EQ(SourceLoaderFor(".icon"), SourceLoaderFor(".ico"));
    EXPECT_NE(SourceLoaderFor(".ico"), SourceLoaderFor(".png"));
    EXPECT_NE(SourceLoaderFor(".wmf"), nullptr);
    EXPECT_EQ(SourceLoaderFor(".emf"), SourceLoaderFor(".wmf"));
    EXPECT_NE(SourceLoaderFor(".wmf"), SourceLoaderFor(".png"));
    EXPECT_NE(SourceLoaderFor(".bmp"), nullptr);
    for (const char* extension : {".dib", ".rle", ".msk"})
        EXPECT_EQ(SourceLoaderFor(extension), SourceLoaderFor(".bmp")) << extension;
    EXPECT_NE(SourceLoaderFor(".bmp"), SourceLoaderFor(".ico"));
    for (const char* extension : {".jpg", ".tga", ".BMP", "png"})
        EXPECT_EQ(SourceLoaderFor(extension), nullptr) << extension;
}

TEST(FormatTable, ConverterNamesComeFromTheShownTargets)
{
    // Names match without regard to case: jpeg and JPG both give code 2, and wap and WBMP both
    // give code 14.
    const std::pair<const char*, TFormatCode> names[] = {{"bmp", 1},  {"JPG", 2},   {"jpeg", 2}, {"Tif", 9},
                                                         {"TIFF", 9}, {"wap", 14},  {"WBMP", 14}, {"ppm", 48},
                                                         {"jp2", 11}, {"ico", 10}};
    for (auto [name, code] : names) {
        const TFormatInfo* format = FormatForTargetName(name);
        ASSERT_NE(format, nullptr) << name;
        EXPECT_EQ(format->Code, code) << name;
    }
    // Formats not shown as targets, the empty name, and a longer name that starts with a target
    // name all find nothing.
    for (const char* hidden : {"JNG", "MNG", "PSD", "PBM", "XPM", "", "BMPX"})
        EXPECT_EQ(FormatForTargetName(hidden), nullptr) << hidden;
    // Lists the shown targets in table order, with WAP given as an alias of WBMP.
    EXPECT_EQ(TargetNamesText(), "BMP, JPG, GIF, WMF, EMF, PNG, PCX, TGA, TIF, ICO, JP2, WBMP (or WAP), PPM");
}

TEST(FormatTable, TargetsWithoutAWriterWriteNothing)
{
    for (uint8_t type : {ttBMP, ttJPEG, ttGIF, ttWMF, ttEMF, ttPNG}) {
        ASSERT_NE(TargetFor(type), nullptr);
        EXPECT_NE(TargetFor(type)->Write, nullptr) << int(type);
    }
    // These type numbers have no target entry at all, so TargetFor returns nullptr.
    for (int type : {15, 16, 14, 200})
        EXPECT_EQ(TargetFor(static_cast<uint8_t>(type)), nullptr) << type;
    EXPECT_STREQ(TargetFor(ttJPEG)->Name, "JPEG");
}

TEST(FormatTable, EachFormatIsDescribedOnceAndWhole)
{
    TPicture::ResetRegistry();
    RegisterImageFormats();
    std::set<std::string> keys, extensions;
    for (const TFormatDescriptor& format : Formats()) {
        SCOPED_TRACE(format.Key);
        // The second member of insert's result is false for a repeat, which catches a key, or an
        // extension, claimed by two descriptors.
        EXPECT_TRUE(keys.insert(format.Key).second) << "a second descriptor";
        for (const std::string& extension : ReadExtensions(format)) {
            EXPECT_TRUE(extensions.insert(extension).second) << extension << " read by two formats";
            EXPECT_TRUE(IsReadableExtension("." + extension)) << extension;
        }
        // A row converts to its own format's target.
        if (format.Row && format.Row->TargetType && format.Target) {
            EXPECT_EQ(*format.Row->TargetType, format.Target->TargetType);
        }
    }
    // Every extension anything reads belongs to a format: the plug-in's too.
    for (const std::string& extension : ReadableExtensions())
        EXPECT_TRUE(extensions.count(extension)) << extension;
    // Unknown extensions and the empty string are rejected, while the check ignores case and
    // accepts extensions with or without the leading dot.
    for (const char* unread : {"txt", ".doc", ".xyz", ""})
        EXPECT_FALSE(IsReadableExtension(unread)) << unread;
    EXPECT_TRUE(IsReadableExtension(".ICON"));
    EXPECT_TRUE(IsReadableExtension("J2C"));
}
