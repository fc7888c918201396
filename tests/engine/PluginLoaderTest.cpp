// The plug-in loader against plug-ins built for the tests: which libraries it
// keeps, the extensions it registers and matches, every layout code a plug-in
// may hand back, containers with bad sizes, result codes, what a save hands
// over, and the temporary files of the stream path.

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Bitmap32.h"
#include "Picture.h"
#include "PluginLoader.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string PluginFile(const std::string& variant)
{
    // Builds the path <plugins dir>/<variant>/test_plugin_<variant>.so from the build-time
    // RASTIVA_TEST_PLUGINS_DIR.
    return std::string(RASTIVA_TEST_PLUGINS_DIR) + "/" + variant + "/test_plugin_" + variant + ".so";
}

void WriteText(const std::string& path, const std::string& text)
{
    // Replaces any earlier contents of the file.
    std::ofstream(path) << text;
}

// A loader with the complete test plug-in, and a request file to load from.
class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test folder holds exactly one plug-in, so Libraries()[0] is the copy loaded here.
        fs::copy_file(PluginFile("complete"), Dir.File("complete.so"));
        ASSERT_TRUE(Loader.ScanDirectory(Dir.Path().string()));
        ASSERT_EQ(Loader.Libraries().size(), 1u);
        // TestPluginFreeCount is a counter exported by the plug-in. The tests expect it to rise by
        // one for each container the loader hands back.
        FreeCount = static_cast<int*>(::dlsym(Loader.Libraries()[0].LibraryHandle, "TestPluginFreeCount"));
        ASSERT_NE(FreeCount, nullptr);
    }
    // Scanning registers extensions in TPicture's global registry, so the registry is reset after
    // every test.
    void TearDown() override { TPicture::ResetRegistry(); }

    // Writes the request file the test plug-in reads. As these tests use it, the six numbers are
    // width, height, bytes per line, layout, flags (1: give a palette, 2: no pixel data) and
    // result code.
    std::string Request(const std::string& text)
    {
        const std::string file = Dir.File("request.tst");
        WriteText(file, text);
        return file;
    }

    TempDir Dir;
    TPluginLoader Loader;
    int* FreeCount = nullptr;
};

// The test plug-in's pixel bytes.
uint8_t Byte(size_t offset)
{
    // The byte the test plug-in puts at each offset of its container, truncated to 8 bits; for
    // example, offset 5 gives 36 and offset 30 gives 211.
    return static_cast<uint8_t>(offset * 7 + 1);
}

} // namespace

TEST(PluginScan, KeepsOnlyPluginsWithTheRequiredFunctionsInNameOrder)
{
    TempDir dir;
    fs::copy_file(PluginFile("load_only"), dir.File("a-load-only.so"));
    fs::copy_file(PluginFile("no_free"), dir.File("b-no-free.so"));
    WriteText(dir.File("c-not-a-library.so"), "text");
    fs::create_directory(dir.File("d-folder.so"));
    TPluginLoader loader;
    // Nothing in the folder qualifies: two plug-ins lack required functions, one .so file is text
    // and one is a folder. The scan returns false and keeps nothing; a missing folder also returns
    // false.
    EXPECT_FALSE(loader.ScanDirectory(dir.Path().string()));
    EXPECT_TRUE(loader.Libraries().empty());
    EXPECT_FALSE(loader.CanLoadExtension("TST"));
    EXPECT_FALSE(loader.ScanDirectory(dir.File("missing")));

    fs::copy_file(PluginFile("complete"), dir.File("z-second.so"));
    fs::copy_file(PluginFile("complete"), dir.File("e-first.so"));
    // The rejected files are still present and still ignored. The two copies are listed by file
    // name, e-first before z-second, whatever order they were copied in.
    EXPECT_TRUE(loader.ScanDirectory(dir.Path().string()));
    // The same file under two names is two plug-ins, in name order.
    ASSERT_EQ(loader.Libraries().size(), 2u);
    EXPECT_EQ(loader.Libraries()[0].FileName, dir.File("e-first.so"));
    EXPECT_EQ(loader.Libraries()[1].FileName, dir.File("z-second.so"));
    const std::string filter = "Test pictures (*.tst;*.lay;*.pgm)|*.tst;*.LAY;*.pgm;*.tstx";
    // Each library contributes its own filter, joined with '|'. The load list keeps the plug-in's
    // own spelling of *.LAY and *.tstx, while the save list has only *.tst.
    EXPECT_EQ(loader.LoadFilter(), filter + "|" + filter);
    EXPECT_EQ(loader.SaveFilter(), "Test pictures (*.tst)|*.tst|Test pictures (*.tst)|*.tst");
    // A plain TEST has no fixture TearDown, so it resets the registry itself.
    TPicture::ResetRegistry();
}

TEST(PluginScan, RegistersEachLoadableExtensionOnceButPgm)
{
    TPicture::ResetRegistry();
    TempDir dir;
    fs::copy_file(PluginFile("complete"), dir.File("complete.so"));
    TPluginLoader loader;
    ASSERT_TRUE(loader.ScanDirectory(dir.Path().string()));
    int tstEntries = 0;
    for (const TFileFormatEntry& entry : TPicture::FileFormats()) {
        if (entry.Extension == "tst") {
            ++tstEntries;
            EXPECT_EQ(entry.Description, "TST");
        }
    }
    // Two libraries are not needed to check this: one scan registers tst exactly once, with the
    // description "TST".
    EXPECT_EQ(tstEntries, 1);
    for (const char* extension : {"tst", "LAY", "tstx"})
        EXPECT_EQ(TPicture::ClassForExtension(extension), TLinearGraphic::StaticClass()) << extension;
    // pgm is loadable by the plug-in, but it is not handed to TLinearGraphic in the registry.
    EXPECT_NE(TPicture::ClassForExtension("pgm"), TLinearGraphic::StaticClass());
    TPicture::ResetRegistry();
}

TEST_F(PluginLoaderTest, MatchesWholeExtensionsOnly)
{
    const struct {
        const char* Extension;
        bool Load;
        bool Save;
    } cases[] = {{"TST", true, true}, {"tst", true, true}, {"TSTX", true, false}, {"LAY", true, false},
                 {"TS", false, false}, {"T", false, false}, {"", false, false},   {"TSTXY", false, false},
                 {"*.TST", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Loader.CanLoadExtension(c.Extension), c.Load) << c.Extension;
        EXPECT_EQ(Loader.CanSaveExtension(c.Extension), c.Save) << c.Extension;
    }
    TLinearBitmap bitmap;
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the
    // ELinearBitmap from saving to a load-only extension.
    EXPECT_THROW(
        {
            try {
                Loader.SaveFile(Dir.File("a.lay"), "LAY", bitmap, "");
            } catch (const ELinearBitmap& e) {
                EXPECT_STREQ(e.what(), "Unsupported file format");
                throw;
            }
        },
        ELinearBitmap);
}

TEST_F(PluginLoaderTest, CopiesEveryLayoutAtTheContainersStride)
{
    struct Case {
        int Layout;
        int Flags;      // 1: the plug-in gives a palette
        int BytesPerLine;
        TPixelFormat Format;
        const char* Error; // raised after the copy, or before it when Format is pfCustom
    };
    // A packed row is at most 5 * 4 = 20 bytes. Some strides are padded past the packed row, e.g.
    // 8 bytes for 5 one-byte pixels.
    const int width = 5, height = 3;
    const Case cases[] = {
        {0x01, 1, 8, pf8bit, nullptr},   {0x01, 0, 5, pf8bit, nullptr},  {0x31, 0, 6, pf8bit, nullptr},
        {0x21, 0, 12, pf16bit, nullptr}, {0x03, 0, 16, pf24bit, nullptr}, {0x04, 0, 20, pf24bit, nullptr},
        {0x12, 0, 7, pf24bit, nullptr},  {0x13, 0, 5, pf24bit, nullptr},  {0x24, 0, 21, pf32bit, nullptr},
        {0x14, 0, 6, pf24bit, "The image contains 4 color planes, only 3 were loaded"},
        {0x00, 0, 16, pfCustom, "Unsupported bitmap format"}, {0x02, 0, 16, pfCustom, "Unsupported pixel format"},
        {0x23, 0, 16, pfCustom, "Unsupported pixel format"},  {0x05, 0, 16, pfCustom, "Unsupported pixel format"},
        {0x20, 0, 16, pfCustom, "Unsupported bitmap format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Layout);
        // Read before each case: every load, including the failing ones, is expected to free the
        // plug-in's container exactly once.
        const int freedBefore = *FreeCount;
        const std::string file = Request(std::to_string(width) + " " + std::to_string(height) + " " +
                                         std::to_string(c.BytesPerLine) + " " + std::to_string(c.Layout) + " " +
                                         std::to_string(c.Flags) + " 0");
        TLinearBitmap bitmap;
        try {
            Loader.LoadFile(file, "TST", bitmap, "");
            EXPECT_EQ(c.Error, nullptr);
        } catch (const ELinearBitmap& e) {
            ASSERT_NE(c.Error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.Error);
        }
        EXPECT_EQ(*FreeCount, freedBefore + 1);
        // For pfCustom cases the error comes before any copy, so the bitmap stays empty.
        if (c.Format == pfCustom) {
            EXPECT_FALSE(bitmap.Present());
            continue;
        }
        ASSERT_EQ(bitmap.PixelFormat(), c.Format);
        ASSERT_EQ(bitmap.Width(), width);
        ASSERT_EQ(bitmap.Height(), height);
        // Source rows are read at the container's stride, not at the packed width; planar layouts
        // put plane i at i * stride * height.
        const size_t stride = static_cast<size_t>(c.BytesPerLine);
        const size_t plane = stride * height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int i = 0; i < bitmap.BytesPerPixel(); ++i) {
                    const size_t at = y * stride;
                    uint8_t want = 0;
                    // Layouts 0x03 and 0x04 step 3 or 4 bytes per pixel and keep the first three.
                    // High nibble 1 is planar, and missing planes read as 0: for 0x12 with stride
                    // 7, pixel (2,1) is Byte(9) = 64, Byte(21 + 9) = 211, and 0. Other layouts are
                    // interleaved at the bitmap's own pixel size.
                    if (c.Layout == 0x03 || c.Layout == 0x04)
                        want = Byte(at + x * (c.Layout == 0x03 ? 3 : 4) + i);
                    else if ((c.Layout & 0xF0) == 0x10)
                        want = i < (c.Layout & 0x0F) ? Byte(i * plane + at + x) : 0;
                    else
                        want = Byte(at + x * bitmap.BytesPerPixel() + i);
                    ASSERT_EQ(bitmap.ScanLine(y)[x * bitmap.BytesPerPixel() + i], want) << x << "," << y;
                }
        // Palette entries are 3 bytes; only the green and blue bytes of entries 0, 7 and 255 are
        // checked.
        if (c.Format == pf8bit)
            for (int i : {0, 7, 255}) {
                // The plug-in's palette, or a grey ramp when it gives none.
                EXPECT_EQ(bitmap.Palette()[i * 3 + 1], c.Flags ? uint8_t(i + 50) : uint8_t(i));
                EXPECT_EQ(bitmap.Palette()[i * 3 + 2], c.Flags ? uint8_t(i + 100) : uint8_t(i));
            }
    }
}

TEST_F(PluginLoaderTest, PlatformBitmapsTakeIndexedAndGreyImages)
{
    TBitmap bitmap;
    // 4x2 indexed with a palette: pixel (1,1) is at offset 1 * 4 + 1 = 5, index Byte(5). The
    // colour is read through the palette: red equals the index, green is the index + 50, blue is
    // the index + 100.
    Loader.LoadFileToBitmap(Request("4 2 4 1 1 0"), "TST", bitmap, "");
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.GetPixel(1, 1), TColor(Byte(5) | uint8_t(Byte(5) + 50) << 8 | uint8_t(Byte(5) + 100) << 16));
    // 16-bit grey keeps its high bytes over a grey palette.
    Loader.LoadFileToBitmap(Request("3 2 6 33 0 0"), "TST", bitmap, "");
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Width(), 3);
    // Layout 33 (0x21) is 16-bit with a stride of 6, so pixel (2,1) starts at 6 + 2 * 2 = 10 and
    // its high byte is at 11, giving Byte(11) = 78 for red, green and blue.
    const uint8_t high = Byte(6 + 2 * 2 + 1);
    EXPECT_EQ(bitmap.GetPixel(2, 1), TColor(high | high << 8 | high << 16));
    // Both loads into TBitmap handed their containers back.
    EXPECT_EQ(*FreeCount, 2);
}

TEST_F(PluginLoaderTest, RefusesContainersWithBadSizesAndStillFreesThem)
{
    // For layout 3 with width 5 a packed row is 15 bytes, so 14 is too short; for 16-bit with
    // width 5 a row is 10 bytes, so 4 is too short.
    const char* requests[] = {
        "0 3 16 3 0 0",           // no width
        "4 -3 16 3 0 0",          // negative height
        "5 3 14 3 0 0",           // rows shorter than the packed row
        "5 3 -16 3 0 0",          // negative stride
        "5 3 4 33 0 0",           // 16-bit rows of two bytes a pixel
        "65536 65536 65536 1 0 0", // beyond the pixel limit
        "5 3 16 3 2 0",           // no pixel data
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const int freedBefore = *FreeCount;
        TLinearBitmap bitmap;
        EXPECT_THROW(Loader.LoadFile(Request(request), "TST", bitmap, ""), ELinearBitmap);
        // A refused container is still freed once, and the bitmap stays empty.
        EXPECT_EQ(*FreeCount, freedBefore + 1);
        EXPECT_FALSE(bitmap.Present());
    }
}

TEST_F(PluginLoaderTest, ResultCodesRaiseTheirMessages)
{
    const std::pair<int, const char*> loads[] = {{2, "Unable to open file"},
                                                  {3, "Error in bitmap data"},
                                                  {4, "Unsupported pixel format"},
                                                  {5, "Unable to close file"},
                                                  {9, "Error in bitmap data: 9"}};
    for (auto [result, message] : loads) {
        TLinearBitmap bitmap;
        try {
            Loader.LoadFile(Request("5 3 16 3 0 " + std::to_string(result)), "TST", bitmap, "");
            ADD_FAILURE() << result;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Nothing was loaded, so nothing was freed.
    EXPECT_EQ(*FreeCount, 0);

    TLinearBitmap image;
    TBitmap32 source(2, 2);
    image.Assign(source);
    const std::string target = Dir.File("kept.tst");
    WriteText(target, "before");
    try {
        // The option string "result=9" makes the test plug-in's save fail with code 9.
        Loader.SaveFile(target, "TST", image, "result=9");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error writing image file: 9");
    }
    // A failed save leaves the earlier target contents as they were.
    EXPECT_EQ(ReadBytes(target), std::vector<uint8_t>({'b', 'e', 'f', 'o', 'r', 'e'}));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Dir.Path()))
        ++files;
    // No temporary file is left behind by the failed save.
    EXPECT_EQ(files, 3u); // the plug-in, the request and the untouched target
}

TEST_F(PluginLoaderTest, SavesHandOverRowsPaletteOptionsAndExtension)
{
    TBitmap32 source(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.SetPixel(x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 90) << 8 | uint32_t(x + y));
    TLinearBitmap image;
    image.Assign(source);
    ASSERT_EQ(image.PixelFormat(), pf24bit);
    const std::string target = Dir.File("out.tst");
    // The lower-case extension reaches the plug-in as "TST".
    Loader.SaveFile(target, "tst", image, "rate=0.070");
    std::vector<uint8_t> want;
    // The header holds width, height, bytes per line (3 * 3 = 9, no padding), format 3, the
    // extension and the option string.
    const std::string header = "3 2 9 3 TST rate=0.070\n";
    want.assign(header.begin(), header.end());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (uint8_t b : {uint8_t(x + y), uint8_t(y * 90), uint8_t(x * 40)})
                want.push_back(b);
    EXPECT_EQ(ReadBytes(target), want);

    TBitmap indexed(2, 1, pf8bit);
    indexed.SetPalette(TPalette{{1, 2, 3, 0}, {4, 5, 6, 0}});
    indexed.ScanLine(0)[0] = 1;
    image.Assign(indexed);
    Loader.SaveFile(target, "TST", image, "");
    const std::vector<uint8_t> file = ReadBytes(target);
    const std::string indexedHeader = "2 1 2 1 TST \n";
    // An indexed save is the header, 2 pixel bytes and a 768-byte palette, that is 256 RGB entries
    // even though only 2 are set. Entry 1's red is at palette offset 3 and should be 4.
    ASSERT_EQ(file.size(), indexedHeader.size() + 2 + 768);
    EXPECT_EQ(std::string(file.begin(), file.begin() + indexedHeader.size()), indexedHeader);
    EXPECT_EQ(file[indexedHeader.size()], 1);
    EXPECT_EQ(file[indexedHeader.size() + 2 + 3], 4);

    TLinearBitmap grey;
    grey.Allocate(2, 2, pf16bit);
    // A 16-bit image cannot be saved through the plug-in.
    EXPECT_THROW(Loader.SaveFile(target, "TST", grey, ""), ELinearBitmap);
}

namespace {

// A stream that claims more bytes than a load copies.
class TOversizedStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override { return count; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    // One byte past kMaxStreamBytes, so the load has to refuse the stream by its size alone; Read
    // never delivers any data.
    int64_t Size() override { return TBitmapLoader::kMaxStreamBytes + 1; }
};

} // namespace

TEST_F(PluginLoaderTest, StreamsGoThroughTemporaryFilesThatAreRemoved)
{
    TempDir temporary;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", temporary.Path().string().c_str(), 1);
    // The request "2 1 6 3 0 0" is 2x1 with stride 6 and layout 3, so scan line byte 5 is Byte(5).
    TMemoryStream request(std::vector<uint8_t>{'2', ' ', '1', ' ', '6', ' ', '3', ' ', '0', ' ', '0'});
    TLinearBitmap bitmap;
    Loader.LoadStream(request, "TST", bitmap, "");
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.ScanLine(0)[5], Byte(5));
    TMemoryStream saved24;
    Loader.SaveStream(saved24, "TST", bitmap, "");
    // The saved stream starts with the same header format as a file save.
    EXPECT_EQ(std::string(saved24.Bytes().begin(), saved24.Bytes().begin() + 13), "2 1 6 3 TST \n");
    TOversizedStream huge;
    EXPECT_THROW(Loader.LoadStream(huge, "TST", bitmap, ""), EReadError);
    // The load, the save and the refused load all left no temporary file behind.
    EXPECT_TRUE(fs::is_empty(temporary.Path()));
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(PluginRegistry, UnknownExtensionsAndFileNames)
{
    TBitmapLoaders loaders;
    try {
        loaders.FindSaver("xyz");
        ADD_FAILURE();
    } catch (const EUnsupportedFileFormat& e) {
        // The message names the extension in upper case.
        EXPECT_STREQ(e.what(), "Unsupported file format: XYZ");
    }
    EXPECT_THROW(loaders.FindLoader(""), EUnsupportedFileFormat);
    const std::pair<const char*, const char*> names[] = {
        {"/a/photo.jp2", "JP2"}, {"/a.b/photo", ""}, {"c:photo", ""}, {"x.tar.Gz", "GZ"}, {"name.", ""}};
    for (auto [name, extension] : names)
        EXPECT_EQ(LoaderExtension(name), extension) << name;
}
