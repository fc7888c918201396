// The engine's TGA target: the run's pixel format, alpha only from sources
// that have it, straight colour with it, and files that an independent
// reader decodes to our pixels.

#include <gtest/gtest.h>

#include "../codecs/GifTestHelpers.h"
#include "../codecs/PngTestSupport.h"
#include "TestPictures.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "TargaReader.h"

using namespace pngtest;
using namespace testsupport;

namespace {

void FillPhotoLike(TBitmap32& bitmap, int width, int height)
{
    FillGradient(bitmap, width, height, [](int x, int y) { return (x * y) % 256; }, [](int x, int) { return x * 9; });
}

void PutLE(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The sources below are one row of three pixels.
constexpr int kWidth = 3;

Bytes PngFile(uint8_t colorType, const Bytes& extraChunks, const Bytes& samples)
{
    Bytes raw = {0};
    raw.insert(raw.end(), samples.begin(), samples.end());
    return Concat({Signature(), Chunk("IHDR", IhdrBody(kWidth, 1, 8, colorType)), extraChunks,
                   Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
}

// Samples in the order red, green, blue, alpha.
Bytes RgbaSamples(const std::vector<TColor32>& pixels)
{
    Bytes out;
    for (TColor32 c : pixels)
        out.insert(out.end(), {RedComponent(c), GreenComponent(c), BlueComponent(c), AlphaComponent(c)});
    return out;
}

Bytes BgraSamples(const std::vector<TColor32>& pixels, bool alpha)
{
    Bytes out;
    for (TColor32 c : pixels) {
        out.insert(out.end(), {BlueComponent(c), GreenComponent(c), RedComponent(c)});
        if (alpha)
            out.push_back(AlphaComponent(c));
    }
    return out;
}

// An uncompressed Targa of one row of kWidth pixels, top row first, with 8
// alpha bits: its image type, bits a pixel and samples.
Bytes UncompressedTarga(uint8_t imageType, uint8_t bits, const Bytes& samples)
{
    Bytes out = {0, 0, imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLE(out, kWidth, 2);
    PutLE(out, 1, 2);
    out.insert(out.end(), {bits, 0x28});
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

Bytes Targa32(const std::vector<TColor32>& pixels)
{
    return UncompressedTarga(2, 32, BgraSamples(pixels, true));
}

// Red, green, blue and an unassociated alpha, uncompressed in one strip.
Bytes TiffRgba(const std::vector<TColor32>& pixels)
{
    struct Entry {
        uint16_t Tag, Type;
        uint32_t Value;
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    constexpr uint32_t kEntries = 11, kBitsAt = 8 + 2 + kEntries * 12 + 4, kPixelsAt = kBitsAt + 8;
    const Entry entries[kEntries] = {{256, kShort, kWidth},    {257, kShort, 1},  {258, kShort, kBitsAt},
                                     {259, kShort, 1},         {262, kShort, 2},  {273, kLong, kPixelsAt},
                                     {277, kShort, 4},         {278, kShort, 1},  {279, kLong, kWidth * 4},
                                     {284, kShort, 1},         {338, kShort, 2}};
    Bytes out = {'I', 'I', 42, 0};
    PutLE(out, 8, 4);
    PutLE(out, kEntries, 2);
    for (const Entry& e : entries) {
        PutLE(out, e.Tag, 2);
        PutLE(out, e.Type, 2);
        PutLE(out, e.Tag == 258 ? 4 : 1, 4);
        PutLE(out, e.Value, e.Type == kShort && e.Tag != 258 ? 2 : 4);
        if (e.Type == kShort && e.Tag != 258)
            PutLE(out, 0, 2);
    }
    PutLE(out, 0, 4);
    for (int i = 0; i < 4; ++i)
        PutLE(out, 8, 2);
    const Bytes samples = RgbaSamples(pixels);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// One bitmap-coded image of 24 or 32 bits with its AND mask row.
Bytes Icon(int bits, const std::vector<TColor32>& pixels, uint8_t maskBits)
{
    Bytes image;
    PutLE(image, 40, 4);
    PutLE(image, kWidth, 4);
    PutLE(image, 2, 4); // colour rows and mask rows
    PutLE(image, 1, 2);
    PutLE(image, static_cast<uint32_t>(bits), 2);
    image.resize(40, 0);
    Bytes row = BgraSamples(pixels, bits == 32);
    row.resize((row.size() + 3) / 4 * 4, 0);
    image.insert(image.end(), row.begin(), row.end());
    image.insert(image.end(), {maskBits, 0, 0, 0});
    Bytes out = {0, 0, 1, 0, 1, 0, kWidth, 1, 0, 0, 1, 0};
    PutLE(out, static_cast<uint32_t>(bits), 2);
    PutLE(out, static_cast<uint32_t>(image.size()), 4);
    PutLE(out, 22, 4);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// 16-bit grey: grey and alpha bytes.
Bytes TargaGreyAlpha(const std::vector<TColor32>& pixels)
{
    Bytes samples;
    for (TColor32 c : pixels)
        samples.insert(samples.end(), {GreenComponent(c), AlphaComponent(c)});
    return UncompressedTarga(3, 16, samples);
}

// A 3 x 1 still over a table of the three pixels' colours (and black), the
// second index transparent.
Bytes GifWithKey(const std::vector<TColor32>& pixels)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', kWidth, 0, 1, 0, 0x81, 0, 0};
    for (TColor32 c : pixels)
        out.insert(out.end(), {RedComponent(c), GreenComponent(c), BlueComponent(c)});
    out.insert(out.end(), {0, 0, 0});
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x2C, 0, 0, 0, 0, kWidth, 0, 1, 0, 0});
    // A clear code before every index keeps every code three bits wide.
    const Bytes raster = giftest::PackRaster(2, {{4, 3}, {0, 3}, {4, 3}, {1, 3}, {4, 3}, {2, 3}, {5, 3}});
    out.insert(out.end(), raster.begin(), raster.end());
    out.push_back(0x3B);
    return out;
}

// Verbatim planes of red, green, blue and alpha.
Bytes Sgi4(const std::vector<TColor32>& pixels)
{
    Bytes out(512, 0);
    const uint16_t fields[] = {474, 0x0001, 3, kWidth, 1, 4};
    for (size_t i = 0; i < 6; ++i) {
        out[i * 2] = static_cast<uint8_t>(fields[i] >> 8);
        out[i * 2 + 1] = static_cast<uint8_t>(fields[i]);
    }
    for (int shift : {16, 8, 0, 24})
        for (TColor32 c : pixels)
            out.push_back(static_cast<uint8_t>(c >> shift));
    return out;
}

} // namespace

TEST(TgaTarget, WritesTheRunsPixelFormat)
{
    TempDir dir;
    struct Case {
        uint8_t Format;
        int Depth;
        int Tolerance; // 5-bit channels
    };
    for (const Case c : {Case{pf16bit, 16, 8}, Case{pf24bit, 24, 0}, Case{pf32bit, 32, 0}}) {
        SCOPED_TRACE(c.Depth);
        TConvertEngine engine;
        FillPhotoLike(engine.Image(), 23, 9);
        engine.Options().TgaPixelFormat = c.Format;
        engine.SetOutputDir(dir.Path().string());
        std::string name = "/elsewhere/photo.png";
        ASSERT_TRUE(engine.SaveAs(name, ttTGA));
        EXPECT_EQ(name, dir.File("photo.tga"));
        const Bytes file = ReadBytes(name);
        ASSERT_GT(file.size(), 18u);
        EXPECT_EQ(file[2], 10); // run-length true colour
        EXPECT_EQ(file[16], c.Depth);
        TTargaGraphic back;
        back.LoadFromFile(name);
        std::vector<TColor32> row(23);
        for (int y = 0; y < 9; ++y) {
            back.ReadRow32(y, row.data());
            for (int x = 0; x < 23; ++x) {
                const TColor32 want = engine.Image().Pixel(x, y);
                ASSERT_NEAR(RedComponent(row[x]), RedComponent(want), c.Tolerance);
                ASSERT_NEAR(GreenComponent(row[x]), GreenComponent(want), c.Tolerance);
                ASSERT_NEAR(BlueComponent(row[x]), BlueComponent(want), c.Tolerance);
                // The working bitmap's alpha bytes are filler here.
                if (c.Depth == 32) {
                    ASSERT_EQ(AlphaComponent(row[x]), 255);
                }
            }
        }
        if (HaveTool(ImageMagick()) && c.Depth == 24) {
            const RasterImage im = DecodeWithImageMagick(name);
            ASSERT_EQ(im.Width, 23);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 23; ++x)
                    ASSERT_EQ(im.At(x, y, 0), RedComponent(engine.Image().Pixel(x, y)));
        }
    }
}

TEST(TgaTarget, KeepsTheAlphaOfSourcesThatHaveIt)
{
    TempDir dir;
    // Two pixels: half-transparent red, opaque blue.
    const Bytes raw = {0, 255, 0, 0, 128, 0, 0, 255, 255};
    WriteBytes(dir.File("a.png"), Concat({Signature(), Chunk("IHDR", IhdrBody(2, 1, 8, 6)),
                                          Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})}));
    RegisterImageFormats();
    TConvertEngine engine;
    engine.Options().TgaPixelFormat = pf32bit;
    engine.LoadImage(dir.File("a.png"));
    EXPECT_TRUE(engine.File().SourceHasAlpha);
    std::string name = dir.File("a.png");
    ASSERT_TRUE(engine.SaveAs(name, ttTGA));
    const Bytes file = ReadBytes(name);
    EXPECT_EQ(file[17], 0x28); // top row first, 8 alpha bits
    TTargaGraphic back;
    back.LoadFromFile(name);
    std::vector<TColor32> row(2);
    back.ReadRow32(0, row.data());
    EXPECT_EQ(AlphaComponent(row[0]), 128);
    EXPECT_EQ(AlphaComponent(row[1]), 255);

    // A later source without alpha does not inherit it.
    TBitmap bmp(2, 1, pf24bit);
    bmp.SaveToFile(dir.File("b.bmp"));
    engine.LoadImage(dir.File("b.bmp"));
    EXPECT_FALSE(engine.File().SourceHasAlpha);
}

// Targa's alpha is straight: 32-bit files carry each source's own colour with
// its alpha, never the colour laid over a background, while 24-bit files of
// the same sources are flattened as before (over the background by the
// loaders that have one, the colour as it is for the readers). Opaque sources
// stay opaque.
TEST(TgaTarget, ThirtyTwoBitsCarryTheSourcesStraightColourAndAlpha)
{
    RegisterImageFormats();
    TempDir dir;
    const TColor32 half = Color32(59, 58, 42, 155), clear = Color32(9, 9, 9, 0), solid = Color32(1, 2, 3);
    const std::vector<TColor32> partial = {half, clear, solid};
    const std::vector<TColor32> masked = {half | 0xFF000000u, clear, solid};
    const std::vector<TColor32> opaque = {half | 0xFF000000u, clear | 0xFF000000u, solid};
    const std::vector<TColor32> grey = {Color32(90, 90, 90, 155), Color32(9, 9, 9, 0), Color32(200, 200, 200)};
    struct Case {
        const char* Name;
        Bytes File;
        std::vector<TColor32> Pixels;
        bool HasAlpha;
        bool OverBackground; // 24-bit output is laid over the background
    };
    const Case cases[] = {
        {"rgba.png", PngFile(6, {}, RgbaSamples(partial)), partial, true, true},
        {"palette.png",
         PngFile(3, Concat({Chunk("PLTE", {59, 58, 42, 9, 9, 9, 1, 2, 3}), Chunk("tRNS", {155, 0, 255})}), {0, 1, 2}),
         partial, true, true},
        {"key.png", PngFile(2, Chunk("tRNS", {0, 9, 0, 9, 0, 9}), {59, 58, 42, 9, 9, 9, 1, 2, 3}), masked, true, true},
        {"alpha.ico", Icon(32, partial, 0), partial, true, true},
        {"mask.ico", Icon(24, masked, 0x40), masked, true, true},
        {"key.gif", GifWithKey(masked), masked, true, true},
        {"rgba.tga", Targa32(partial), partial, true, false},
        {"greya.tga", TargaGreyAlpha(grey), grey, true, false},
        {"rgba.tif", TiffRgba(partial), partial, true, false},
        {"rgba.sgi", Sgi4(partial), partial, true, false},
        {"opaque.png", PngFile(2, {}, {59, 58, 42, 9, 9, 9, 1, 2, 3}), opaque, false, false},
        {"opaque.ico", Icon(24, opaque, 0), opaque, false, false},
    };
    const TColor32 background = Color32(250, 240, 230);
    TempDir out; // apart from the sources, which would otherwise be replaced by their outputs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(dir.File(c.Name), c.File);
        for (const uint8_t format : {pf32bit, pf24bit}) {
            SCOPED_TRACE(format == pf32bit ? "32 bits" : "24 bits");
            TConvertEngine engine;
            engine.Options().TgaPixelFormat = format;
            engine.Options().PngOptions.UseCustomColor = true;
            engine.Options().PngOptions.BackColor = ColorFromColor32(background);
            engine.Options().IconBackColor = ColorFromColor32(background);
            engine.Options().GifOptions.BackColor = ColorFromColor32(background);
            engine.SetOutputDir(out.Path().string());
            engine.LoadImage(dir.File(c.Name));
            EXPECT_EQ(engine.File().SourceHasAlpha, c.HasAlpha);
            // An opaque source's working bitmap is written as it was loaded.
            if (!c.HasAlpha) {
                EXPECT_FALSE(engine.File().Flattening.Pending());
            }
            std::string name = dir.File(c.Name);
            ASSERT_TRUE(engine.SaveAs(name, ttTGA));
            TTargaGraphic back;
            back.LoadFromFile(name);
            ASSERT_EQ(back.Width(), kWidth);
            std::vector<TColor32> row(kWidth);
            back.ReadRow32(0, row.data());
            for (int x = 0; x < kWidth; ++x) {
                const TColor32 source = c.Pixels[static_cast<size_t>(x)];
                if (format == pf32bit) {
                    EXPECT_EQ(row[x], source) << x;
                } else {
                    const TColor32 want = c.OverBackground ? BlendOver(source, background) : source;
                    EXPECT_EQ(row[x] & 0x00FFFFFFu, want & 0x00FFFFFFu) << x;
                }
            }
            if (format == pf32bit && HaveTool(ImageMagick())) {
                const RasterImage im = DecodeWithImageMagick(name);
                ASSERT_EQ(im.Width, kWidth);
                for (int x = 0; x < kWidth; ++x) {
                    const TColor32 source = c.Pixels[static_cast<size_t>(x)];
                    EXPECT_EQ(Color32(im.At(x, 0, 0), im.At(x, 0, 1), im.At(x, 0, 2), im.At(x, 0, 3)), source) << x;
                }
            }
        }
    }
}
