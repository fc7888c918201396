/*
 * Tests the TIFF reader, and the EPS reader's TIFF preview, against files made on the fly by
 * ImageMagick and the libtiff command-line tools, files built byte by byte, and a shared corpus
 * when one is present. ImageMagick decodes each tool-written file a second time, or decodes the
 * output of tiff2rgba, and WorstDifference compares that reference with the loaded bitmap within a
 * tolerance for each case. LoadError turns a load into its exception message, so failure cases are
 * checked by substring and success is the empty string. Tests that need the tools skip when
 * HaveTiffTools finds any of them absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "Bitmap.h"
#include "EpsReader.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"
#include "TiffReader.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// A loader that takes a file's bytes; its result is used with -> to reach the loaded graphic,
// where a test needs the decoded TIFF itself rather than an error message.
constexpr auto LoadTiff = &LoadBytes<TTIFFGraphic>;

// The message a load raises; "" when it loads.
template <class Graphic = TTIFFGraphic> std::string LoadError(const Bytes& file)
{
    // Only the library's Exception is caught; any other exception leaves this function and fails
    // the calling test.
    try {
        TMemoryStream stream(file);
        Graphic graphic;
        graphic.LoadFromStream(stream);
    } catch (const Exception& e) {
        // An empty message is replaced so that a failure can never read as the "" that means
        // success.
        return e.Message().empty() ? "(empty message)" : e.Message();
    }
    return "";
}

bool HaveTiffTools()
{
    // All four are needed: ImageMagick makes and decodes files, tiffcp re-encodes them, tiff2rgba
    // writes references and tiffset changes the orientation tag.
    return HaveTool(ImageMagick()) && HaveTool("tiffcp") && HaveTool("tiff2rgba") && HaveTool("tiffset");
}

// The worst difference of a colour channel between the bitmap and an
// independent decoding, over the pixels the reference sees as not fully
// transparent; alpha is compared too when alpha is true.
int WorstDifference(const TBitmap& bitmap, const RasterImage& reference, bool alpha)
{
    int worst = 0;
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        // ReadRow32 gives every row as 32-bit colours whatever the bitmap's pixel format, so
        // palette, grey and bilevel bitmaps are compared the same way.
        bitmap.ReadRow32(y, row.data());
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor32 c = row[static_cast<size_t>(x)];
            // Channel 3 of the reference is its alpha.
            const int a = reference.At(x, y, 3);
            // Alpha is checked before the skip below, so a pixel that the reference holds fully
            // transparent must still match in alpha.
            if (alpha)
                worst = std::max(worst, std::abs(AlphaComponent(c) - a));
            // Colour is not compared where the reference alpha is 0, because there it has no
            // visible effect.
            if (a == 0)
                continue;
            worst = std::max({worst, std::abs(RedComponent(c) - reference.At(x, y, 0)),
                              std::abs(GreenComponent(c) - reference.At(x, y, 1)),
                              std::abs(BlueComponent(c) - reference.At(x, y, 2))});
        }
    }
    return worst;
}

// A 45 x 37 picture (odd sizes: partial tiles, padded bilevel rows) in the
// base layouts the variants are made from.
void MakeBaseFiles(const TempDir& dir)
{
    // Each command runs inside the folder, so the relative output names land there, and stderr is
    // dropped.
    const std::string im = ImageMagick();
    const std::string commands[] = {
        "rose: -resize 45x37! -depth 8 -compress None rgb.tif",
        "rgb.tif -depth 16 rgb16.tif",
        "rgb.tif -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=unassociated rgba.tif",
        "rgb.tif -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=associated rgba-assoc.tif",
        "rgba.tif -depth 16 -interlace plane rgba16-planar.tif",
        "rgba.tif -colorspace Gray -define tiff:alpha=unassociated greyalpha.tif",
        "rgb.tif -colorspace Gray grey.tif",
        "rgb.tif -colorspace Gray -depth 16 grey16.tif",
        "rgb.tif -colorspace Gray -depth 4 grey4.tif",
        "rgb.tif -colorspace Gray -depth 2 grey2.tif",
        "rgb.tif -colors 200 -type Palette pal8.tif",
        "rgb.tif -colors 16 -type Palette pal4.tif",
        "rgb.tif -colors 4 -type Palette pal2.tif",
        "rgb.tif -monochrome -depth 1 mono.tif",
        "rgb.tif -monochrome -compress Group4 monowhite-g4.tif",
        "rgb.tif -colorspace CMYK cmyk.tif",
        "rgb.tif -colorspace Lab lab.tif",
    };
    // Stops at the first command that fails and reports which command it was.
    for (const std::string& c : commands)
        ASSERT_EQ(testsupport::Run("cd " + Quote(dir.Path().string()) + " && " + im + " " + c + " 2>/dev/null"), 0)
            << c;
}

} // namespace

TEST(TiffMemorySource, ReadsAndSeeksStayInsideTheBlock)
{
    const Bytes block = {1, 2, 3, 4, 5};
    TTiffMemorySource source(block);
    // Zeroed so that the bytes left by the second read can be checked.
    uint8_t buffer[8] = {};
    EXPECT_EQ(source.Read(buffer, 3), 3u);
    // Only two of the five bytes remain after the first read, so it returns 2 and puts 4 and 5 in
    // buffer[0] and buffer[1].
    EXPECT_EQ(source.Read(buffer, 8), 2u); // only what remains
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(source.Read(buffer, 8), 0u);
    struct Case {
        int64_t Offset;
        int Origin;
        uint64_t Expected;
    };
    // The cases run in order on one source, so SEEK_CUR starts from the previous result: 2, then 2
    // + 1 = 3, and later -9 from 5 clamps to 0. Every target is clamped into [0, 5], including
    // offsets at the int64 limits, which must not overflow when added to the size.
    const Case cases[] = {
        {2, SEEK_SET, 2}, {1, SEEK_CUR, 3}, {-2, SEEK_END, 3}, {0, SEEK_END, 5}, {10, SEEK_END, 5},
        {-9, SEEK_CUR, 0}, {99, SEEK_SET, 5}, {INT64_MAX, SEEK_END, 5}, {INT64_MIN, SEEK_END, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source.Seek(c.Offset, c.Origin), c.Expected) << c.Offset << " from " << c.Origin;
        EXPECT_EQ(source.Position(), c.Expected);
    }
}

// Every layout and compression the tools write loads with the pixels an
// independent decoder gives: ImageMagick, or libtiff's tiff2rgba where
// ImageMagick converts differently (CIE L*a*b*) or ignores the orientation.
TEST(TiffReader, FilesWrittenByTheToolsLoadWithTheirPixels)
{
    if (!HaveTiffTools())
        RASTIVA_SKIP_MISSING() << "ImageMagick and the libtiff tools come with scripts/install-deps.sh";
    TempDir dir;
    MakeBaseFiles(dir);
    struct Case {
        const char* Name;
        const char* Command; // makes out.tif in the folder
        TPixelFormat Format;
        int Tolerance;
        // Set where ImageMagick's own reading of out.tif cannot serve as the reference; tiff2rgba
        // then writes ref.tif for ImageMagick to decode instead.
        bool ThroughTiff2Rgba = false;
    };
    // Tolerances above 0 allow for lossy JPEG, 16-to-8-bit reduction and associated-alpha
    // rounding. The formats show how each layout maps, for example 2-bit and 4-bit grey both to
    // pf4bit.
    const Case cases[] = {
        {"RGB, strips of 5 rows", "tiffcp -c none -r 5 rgb.tif out.tif", pf32bit, 0},
        {"RGB, LZW with predictor", "tiffcp -c lzw:2 rgb.tif out.tif", pf32bit, 0},
        {"RGB, deflate", "tiffcp -c zip rgb.tif out.tif", pf32bit, 0},
        {"RGB, PackBits, big-endian", "tiffcp -B -c packbits rgb.tif out.tif", pf32bit, 0},
        {"RGB, JPEG YCbCr", "tiffcp -c jpeg rgb.tif out.tif", pf32bit, 1},
        {"RGB, JPEG RGB", "tiffcp -c jpeg:r rgb.tif out.tif", pf32bit, 1},
        {"RGB, tiles of 16 with LZW", "tiffcp -t -w 16 -l 16 -c lzw rgb.tif out.tif", pf32bit, 0},
        {"RGB, planar separate", "tiffcp -p separate rgb.tif out.tif", pf32bit, 0},
        {"RGB, 16 bits, deflate", "tiffcp -c zip rgb16.tif out.tif", pf32bit, 1},
        {"RGBA, unassociated", "tiffcp -c lzw rgba.tif out.tif", pf32bit, 0},
        {"RGBA, associated", "tiffcp rgba-assoc.tif out.tif", pf32bit, 3},
        {"RGBA, 16 bits, planar, tiled", "tiffcp -t -w 16 -l 16 rgba16-planar.tif out.tif", pf32bit, 1},
        {"grey with alpha", "tiffcp greyalpha.tif out.tif", pf32bit, 0},
        {"CMYK, LZW", "tiffcp -c lzw cmyk.tif out.tif", pf32bit, 1},
        {"CIE L*a*b*", "tiffcp lab.tif out.tif", pf32bit, 1, true},
        {"grey, LZW", "tiffcp -c lzw grey.tif out.tif", pf8bit, 0},
        {"grey, tiles of 16 (partial at the edge)", "tiffcp -t -w 16 -l 16 grey.tif out.tif", pf8bit, 0},
        {"grey, 16 bits", "tiffcp -c zip grey16.tif out.tif", pf8bit, 1},
        {"grey, 16 bits, big-endian", "tiffcp -B grey16.tif out.tif", pf8bit, 1},
        {"grey, 4 bits", "tiffcp grey4.tif out.tif", pf4bit, 0},
        {"grey, 2 bits", "tiffcp -c packbits grey2.tif out.tif", pf4bit, 0},
        {"palette, 8 bits", "tiffcp -c lzw pal8.tif out.tif", pf8bit, 0},
        {"palette, 4 bits, tiled", "tiffcp -t -w 16 -l 16 pal4.tif out.tif", pf4bit, 0},
        {"palette, 2 bits", "tiffcp pal2.tif out.tif", pf4bit, 0},
        {"bilevel, min-is-black", "tiffcp -c packbits mono.tif out.tif", pf1bit, 0},
        {"bilevel, min-is-white, group 4", "tiffcp monowhite-g4.tif out.tif", pf1bit, 0},
        {"bilevel, group 3 1-D", "tiffcp -c g3:1d monowhite-g4.tif out.tif", pf1bit, 0},
        {"bilevel, group 3 2-D, tiled", "tiffcp -c g3:2d -t -w 16 -l 16 monowhite-g4.tif out.tif", pf1bit, 0},
        {"bilevel, bits in reversed order", "tiffcp -f lsb2msb -c none monowhite-g4.tif out.tif", pf1bit, 0},
        {"grey, bottom-right origin", "tiffcp grey.tif out.tif && tiffset -s 274 3 out.tif", pf8bit, 0, true},
        {"bilevel, top-right origin", "tiffcp mono.tif out.tif && tiffset -s 274 2 out.tif", pf1bit, 0, true},
        {"RGB, bottom-left origin", "tiffcp rgb.tif out.tif && tiffset -s 274 4 out.tif", pf32bit, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Quote(dir.Path().string());
        // Both files are removed first, so a stale out.tif or ref.tif from an earlier case cannot
        // be tested when a command fails to write.
        ASSERT_EQ(testsupport::Run("cd " + folder + " && rm -f out.tif ref.tif && " + c.Command + " 2>/dev/null"), 0);
        std::string reference = dir.File("out.tif");
        if (c.ThroughTiff2Rgba) {
            // -c none writes the RGBA reference uncompressed.
            ASSERT_EQ(testsupport::Run("cd " + folder + " && tiff2rgba -c none out.tif ref.tif 2>/dev/null"), 0);
            reference = dir.File("ref.tif");
        }
        // The reader always gets out.tif; only the reference may come from ref.tif.
        const auto tiff = LoadTiff(ReadBytes(dir.File("out.tif")));
        const RasterImage expected = DecodeWithImageMagick(reference);
        ASSERT_EQ(tiff->Width(), expected.Width);
        ASSERT_EQ(tiff->Height(), expected.Height);
        EXPECT_EQ(tiff->PixelFormat(), c.Format);
        // Alpha is compared only when the loaded bitmap reports an alpha channel.
        const bool alpha = tiff->HasAlphaChannel();
        EXPECT_LE(WorstDifference(*tiff, expected, alpha), c.Tolerance);
    }
}

TEST(TiffReader, PropertiesDescribeTheFile)
{
    if (!HaveTiffTools())
        RASTIVA_SKIP_MISSING() << "ImageMagick and the libtiff tools come with scripts/install-deps.sh";
    TempDir dir;
    const std::string folder = Quote(dir.Path().string());
    // Three pages with different models and compressions are made separately, then tiffcp joins
    // them into multi.tif in the order a, b, c, which fixes their indices at 0, 1 and 2.
    ASSERT_EQ(testsupport::Run("cd " + folder + " && " + ImageMagick() +
                               " -size 20x10 gradient:red-blue -units PixelsPerCentimeter -density 100 -compress LZW a.tif && " +
                               ImageMagick() + " -size 8x6 xc:red -alpha set -compress Zip b.tif && " +
                               ImageMagick() + " -size 9x7 xc:black -monochrome -compress Group4 c.tif && " +
                               "tiffcp a.tif b.tif c.tif multi.tif 2>/dev/null"),
              0);
    struct Case {
        int Index;
        int Width, Height;
        TColorModel Model;
        TCompressionKind Compression;
        bool Alpha;
        float Dpi;
    };
    // 100 pixels per centimetre is 100 x 2.54 = 254 pixels per inch, the Dpi expected for page 0;
    // a Dpi of 0 means the resolution is not checked.
    const Case cases[] = {
        {0, 20, 10, cmRGB, ckLZW, false, 254.0f},
        {1, 8, 6, cmRGBA, ckDeflate, true, 0},
        {2, 9, 7, cmGray, ckFax4, false, 0},
    };
    const Bytes file = ReadBytes(dir.File("multi.tif"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        TTIFFGraphic tiff;
        ASSERT_TRUE(tiff.ReadPropertiesFromMemory(file, c.Index));
        const TImageProperties& p = tiff.ImageProperties();
        // 42 is the version number in the header of every classic TIFF.
        EXPECT_EQ(p.Version, 42u);
        EXPECT_EQ(p.ImageCount, 3u);
        EXPECT_EQ(p.ColorModel, c.Model);
        EXPECT_EQ(p.Compression, c.Compression);
        EXPECT_EQ(p.HasAlpha, c.Alpha);
        if (c.Dpi > 0) {
            EXPECT_NEAR(p.XResolution, c.Dpi, 0.01);
        }
        // Each page loads by its index.
        tiff.LoadMemory(file, c.Index);
        EXPECT_EQ(tiff.Width(), c.Width);
        EXPECT_EQ(tiff.Height(), c.Height);
    }
    TTIFFGraphic tiff;
    tiff.LoadMemory(file, 2);
    // Page 2 is the Group 4 bilevel page, stored as min-is-white, so its palette puts white at
    // index 0 and black at index 1.
    EXPECT_EQ(tiff.ImageProperties().Flags & ofMinIsWhite, ofMinIsWhite);
    ASSERT_EQ(tiff.Palette().size(), 2u);
    EXPECT_EQ(tiff.Palette()[0].Red, 255); // white first
    EXPECT_EQ(tiff.Palette()[1].Red, 0);
    // The page is 9 pixels wide, so each row takes two bytes and x = 8 is the only pixel in the
    // second byte, followed by 7 padding bits; y = 6 is the last row.
    EXPECT_EQ(tiff.GetPixel(8, 6), TColor(0)); // black, in the padded last byte of the row
}

// The preview of a DOS EPS binary header, as epstool lays it out: header,
// PostScript, then the TIFF.
TEST(EpsReader, LoadsTheTiffPreviewAndRefusesTheRest)
{
    if (!HaveTiffTools())
        RASTIVA_SKIP_MISSING() << "ImageMagick and the libtiff tools come with scripts/install-deps.sh";
    TempDir dir;
    ASSERT_EQ(testsupport::Run(ImageMagick() + " rose: -resize 30x20! -compress LZW " + Quote(dir.File("p.tif"))), 0);
    const Bytes preview = ReadBytes(dir.File("p.tif"));
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30 20\nshowpage\n";
    // Builds a 30-byte binary header, then the PostScript, then the TIFF. Only the two preview
    // fields vary, so each refusal case differs from the good file in those values alone.
    const auto eps = [&](uint32_t previewOffset, uint32_t previewLength) {
        Bytes file(30 + postscript.size() + preview.size(), 0);
        // Writes v little-endian at a fixed offset in the buffer, which is already sized.
        const auto put32 = [&file](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        // Header fields: the signature at 0, the PostScript offset and length at 4 and 8, and the
        // preview offset and length at 20 and 24; bytes 12 to 19 stay zero.
        put32(0, 0xC6D3D0C5);
        put32(4, 30);
        put32(8, static_cast<uint32_t>(postscript.size()));
        put32(20, previewOffset);
        put32(24, previewLength);
        file[28] = file[29] = 0xFF;
        std::copy(postscript.begin(), postscript.end(), file.begin() + 30);
        std::copy(preview.begin(), preview.end(), file.begin() + 30 + static_cast<ptrdiff_t>(postscript.size()));
        return file;
    };
    // The preview starts right after the PostScript and runs to the end of the file.
    const uint32_t offset = static_cast<uint32_t>(30 + postscript.size());
    const uint32_t length = static_cast<uint32_t>(preview.size());
    const Bytes good = eps(offset, length);
    EXPECT_TRUE(TEPSGraphic::ProbeMemory(good));
    TMemoryStream stream(good);
    TEPSGraphic graphic;
    graphic.LoadFromStream(stream);
    const auto direct = LoadTiff(preview);
    ASSERT_EQ(graphic.Width(), 30);
    ASSERT_EQ(graphic.Height(), 20);
    // A grid of samples, every 7th row and every 9th column, must match the same TIFF loaded on
    // its own.
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 30; x += 9)
            EXPECT_EQ(graphic.GetPixel(x, y), direct->GetPixel(x, y));

    const std::string invalid = "Cannot load image. Invalid or unexpected EPS image format.";
    Bytes plain(postscript.begin(), postscript.end());
    EXPECT_EQ(LoadError<TEPSGraphic>(plain), invalid);
    EXPECT_EQ(LoadError<TEPSGraphic>(eps(0, 0)), invalid);                     // no preview
    EXPECT_EQ(LoadError<TEPSGraphic>(eps(offset, length + 1)), invalid);       // past the end
    // 0xFFFFFFF0 + 0x20 wraps past 2^32 to 0x10, so an end computed in 32 bits would seem to lie
    // inside the file.
    EXPECT_EQ(LoadError<TEPSGraphic>(eps(0xFFFFFFF0u, 0x20)), invalid);        // offset past the end
    EXPECT_EQ(LoadError<TEPSGraphic>(eps(12, length)), invalid);               // inside the header
    // This range lies inside the file but starts one byte into the TIFF, so the message may come
    // from the TIFF reader; only that the load fails is checked.
    EXPECT_NE(LoadError<TEPSGraphic>(eps(offset + 1, length - 1)), "");       // not a TIFF there
}

TEST(TiffReader, DamagedAndUnsupportedFilesFailWithClearMessages)
{
    // A hand-built little-endian file: 8-bit grey, 4 x 2, one uncompressed strip.
    const auto grey = [](uint16_t bits, uint32_t width, uint32_t height, uint32_t rowsPerStrip, bool tiled) {
        // The header: II byte order, 42, and the directory at offset 8, right after the header.
        Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        struct Entry {
            uint16_t Tag, Type;
            uint32_t Value;
        };
        // Each entry is a tag, a field type and one value: width, height, bits per sample,
        // compression and photometric, followed by the strip or tile fields.
        std::vector<Entry> entries = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, 1}, {262, 3, 1}};
        if (tiled)
            entries.insert(entries.end(), {{322, 4, 0}, {323, 4, 16}, {324, 4, 0}, {325, 4, 8}});
        else
            entries.insert(entries.end(), {{273, 4, 0}, {277, 3, 1}, {278, 4, rowsPerStrip}, {279, 4, 8}});
        // The data follows the directory: 8 header bytes, 2 for the count, 12 per entry and 4 for
        // the next-directory offset, so 9 entries give 122.
        const uint32_t dataAt = static_cast<uint32_t>(8 + 2 + entries.size() * 12 + 4);
        // The offsets are filled in afterwards, because dataAt depends on how many entries there
        // are.
        for (Entry& e : entries)
            if (e.Tag == 273 || e.Tag == 324)
                e.Value = dataAt;
        const auto put = [&f](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                f.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(static_cast<uint32_t>(entries.size()), 2);
        for (const Entry& e : entries) {
            put(e.Tag, 2);
            put(e.Type, 2);
            // Every entry has a count of 1, and its value fits the 4-byte field.
            put(1, 4);
            put(e.Value, 4);
        }
        // A next-directory offset of 0 ends the chain after one image.
        put(0, 4);
        // Eight pixels, 0, 30, up to 210, which exactly fill 4 x 2 at one byte each.
        for (int i = 0; i < 8; ++i)
            f.push_back(static_cast<uint8_t>(i * 30));
        return f;
    };
    const Bytes good = grey(8, 4, 2, 2, false);
    ASSERT_EQ(LoadError(good), "");
    // Pixel (3, 1) is byte 1 x 4 + 3 = 7, which holds 7 x 30 = 210 = 0xD2 and comes back as grey.
    EXPECT_EQ(LoadTiff(good)->GetPixel(3, 1), TColor(0xD2D2D2));

    // Dropping 3 bytes leaves the directory whole and cuts only the pixel data short.
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes badMagic = good;
    badMagic[0] = 'X';
    badMagic[1] = 'Y';
    Bytes directoryOutside = good;
    // The directory offset becomes 0xF0 = 240, beyond the end of the 130-byte file.
    directoryOutside[4] = 0xF0;
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message; // a part of the message
    };
    // Messages are matched as substrings, so surrounding text is allowed. The 4000 x 4000 case
    // declares 16 million bytes, which passes the size limit, so it fails only once its 8 bytes of
    // data run out.
    const Case cases[] = {
        {"empty", {}, "Cannot read TIFF header"},
        {"not a TIFF", badMagic, "Not a TIFF"},
        {"directory past the end", directoryOutside, "Can not read TIFF directory count"},
        {"pixels cut short", truncated, "Stream read error in TIF/TIFF file."},
        {"12 bits per sample", grey(12, 4, 2, 2, false),
         "Cannot load image. 12 bits per sample not supported for TIF/TIFF files."},
        {"RowsPerStrip 0", grey(8, 4, 2, 0, false), "Bad value 0 for \"RowsPerStrip\" tag"},
        {"tile width 0", grey(8, 4, 2, 0, true), "Cannot handle zero number of tiles"},
        {"huge declared size", grey(8, 1u << 30, 1u << 30, 1u << 30, false), "Image too large"},
        {"width 0", grey(8, 0, 2, 2, false), "Computed scanline size is zero"},
        {"declared size the data cannot fill", grey(8, 4000, 4000, 4000, false), "Stream read error in TIF/TIFF file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string message = LoadError(c.File);
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    }
}

// libtiff's messages are recorded per handle, so loads on two threads each
// report their own file's fault.
TEST(TiffReader, ThreadsReportTheirOwnErrors)
{
    const Bytes badMagic(16, 'x');
    // A little-endian header that is valid except that its version is 41, not 42.
    const Bytes badVersion = {'I', 'I', 41, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Counts how many of 200 loads give a message lacking the expected text.
    const auto mismatches = [](const Bytes& file, const char* expected) {
        int count = 0;
        for (int i = 0; i < 200; ++i)
            count += LoadError(file).find(expected) == std::string::npos ? 1 : 0;
        return count;
    };
    int first = -1, second = -1;
    // Both threads load at the same time, so a message recorded in one shared place would
    // sometimes show up in the other thread's result.
    std::thread a([&] { first = mismatches(badMagic, "bad magic number"); });
    std::thread b([&] { second = mismatches(badVersion, "bad version number 41"); });
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

// The shared corpus, when it is there: every TIFF and EPS loads or fails
// with an exception.
TEST(TiffReader, CorpusFilesLoadOrFailCleanly)
{
    const std::string root = TestDataDir();
    // An empty root means there is no corpus.
    if (root.empty())
        RASTIVA_SKIP_MISSING() << "no shared test data";
    int loaded = 0, failed = 0;
    for (const char* folder : {"tiff", "eps"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / folder)) {
            if (!entry.is_regular_file())
                continue;
            const std::string ext = entry.path().extension().string();
            const bool eps = ext == ".eps";
            // Only .tif, .tiff and .eps files are tried, with the extensions compared
            // case-sensitively.
            if (!eps && ext != ".tif" && ext != ".tiff")
                continue;
            const Bytes file = ReadBytes(entry.path().string());
            // A failure raised as the library's Exception counts as failed, not as a test failure.
            const std::string error = eps ? LoadError<TEPSGraphic>(file) : LoadError(file);
            (error.empty() ? loaded : failed)++;
        }
    // Only one successful load is required; the counts go into the test report.
    EXPECT_GT(loaded, 0);
    RecordProperty("loaded", loaded);
    RecordProperty("failed", failed);
}
