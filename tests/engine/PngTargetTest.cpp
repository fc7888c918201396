// The engine's PNG target and its background-aware PNG loader.

#include "../codecs/PngTestSupport.h"
#include "ConvertEngine.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "Picture.h"
#include "PngLoader.h"
#include "Prerequisites.h"

using namespace pngtest;
using testsupport::TempDir;

TEST(PngTarget, WritesTruecolourWithTheRunsLevelAndInterlace)
{
    if (!testsupport::HaveTool("pngtopnm"))
        RASTIVA_SKIP_MISSING() << "netpbm missing";
    TempDir dir;
    TConvertEngine engine;
    // A 21 by 11 picture: odd sizes, so the interlaced rows and columns do not divide evenly.
    engine.Image() = Pattern(21, 11);
    engine.Options().PngOptions.CompressionLevel = 9;
    engine.Options().PngOptions.InterlaceMethod = 1;
    engine.SetOutputDir(dir.Path().string() + "/");
    // SaveAs takes the name by reference and rewrites it: the folder becomes the output directory
    // and only the last extension is swapped, so photo.b.gif becomes photo.b.png.
    std::string name = "/elsewhere/photo.b.gif";
    ASSERT_TRUE(engine.SaveAs(name, ttPNG));
    EXPECT_EQ(name, dir.File("photo.b.png"));
    const Bytes file = testsupport::ReadBytes(name);
    const auto chunks = ParseChunks(file);
    // The first chunk must be IHDR with width 21, height 11, bit depth 8, colour type 2
    // (truecolour without alpha) and interlace method 1; the compression level leaves no field in
    // this header.
    ASSERT_EQ(chunks[0].Data, IhdrBody(21, 11, 8, 2, 1));
    const auto decoded = DecodeWithLibpng(name);
    // Every decoded sample must equal the engine's pixel, so the interlaced file loses nothing.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) {
            const TColor32 c = engine.Image().Pixel(x, y);
            ASSERT_EQ(decoded.At(x, y, 0), RedComponent(c));
            ASSERT_EQ(decoded.At(x, y, 1), GreenComponent(c));
            ASSERT_EQ(decoded.At(x, y, 2), BlueComponent(c));
        }
    // A second save with the other settings reuses the engine's writer.
    engine.Options().PngOptions.InterlaceMethod = 0;
    // The output folder applies here too, and name comes back with the new extension, so the read
    // below finds the file just written.
    name = dir.File("again.bmp");
    ASSERT_TRUE(engine.SaveAs(name, ttPNG));
    // Interlace 0 in the header shows that the changed option reached the reused writer.
    EXPECT_EQ(ParseChunks(testsupport::ReadBytes(name))[0].Data, IhdrBody(21, 11, 8, 2, 0));
}

namespace {

// Two pixels per file: the first transparent or translucent, the second opaque.
std::string WriteFile(const TempDir& dir, const std::string& name, const Bytes& ihdr, const Bytes& extra,
                      const Bytes& raw)
{
    // Chunks go in the order IHDR, the extra chunks such as PLTE and tRNS, IDAT, IEND, since PNG
    // needs PLTE and tRNS ahead of the image data.
    Bytes file = Concat({Signature(), Chunk("IHDR", ihdr)});
    // raw must already start each row with its filter byte; it is compressed whole into a single
    // IDAT chunk.
    file = Concat({file, extra, Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    testsupport::WriteBytes(dir.File(name), file);
    return dir.File(name);
}

} // namespace

TEST(PngLoader, AlphaChannelIsBlendedOverTheBackgroundAndKept)
{
    TempDir dir;
    // RGBA: (200, 100, 50, alpha 64), then opaque (1, 2, 3).
    const std::string path = WriteFile(dir, "a.png", IhdrBody(2, 1, 8, 6), {}, {0, 200, 100, 50, 64, 1, 2, 3, 255});
    // The expected blend with its rounding: blend(200, 0, 64) = (12800 + 255) / 256 = 50, and
    // blend(200, 255, 64) = (12800 + 48705 + 255) / 256 = 241.
    auto blend = [](int s, int d, int a) { return static_cast<uint8_t>((a * s + (255 - a) * d + 255) / 256); };
    TBitmap32 target;
    LoadPngToBitmap32(path, target, false, clWhite, kDefaultMaxImagePixels); // no key: over black
    // The colour is blended but the alpha of 64 is kept.
    EXPECT_EQ(target.Pixel(0, 0), Color32(blend(200, 0, 64), blend(100, 0, 64), blend(50, 0, 64), 64));
    EXPECT_EQ(target.Pixel(1, 0), Color32(1, 2, 3, 255));
    // With the flag set, the white fill is the background instead of black.
    LoadPngToBitmap32(path, target, true, clWhite, kDefaultMaxImagePixels);
    EXPECT_EQ(target.Pixel(0, 0), Color32(blend(200, 255, 64), blend(100, 255, 64), blend(50, 255, 64), 64));

    // Through the engine with its options.
    TConvertEngine engine;
    engine.Options().PngOptions.UseCustomColor = true;
    engine.Options().PngOptions.BackColor = RGB(0, 0, 255);
    engine.LoadImage(path);
    // Straight until a target without transparency has it flattened.
    EXPECT_EQ(engine.Image().Pixel(0, 0), Color32(200, 100, 50, 64));
    engine.Flatten();
    // Flattening uses the engine's custom colour, blue, so only the blue channel is blended
    // against 255.
    EXPECT_EQ(engine.Image().Pixel(0, 0), Color32(blend(200, 0, 64), blend(100, 0, 64), blend(50, 255, 64), 64));
}

TEST(PngLoader, KeyPixelsShowTheFillWithAlphaZero)
{
    TempDir dir;
    // Palette: entry 0 green (transparent), entry 1 red.
    const Bytes plte = Chunk("PLTE", {0, 255, 0, 255, 0, 0});
    const std::string palette =
        WriteFile(dir, "p.png", IhdrBody(2, 1, 8, 3), Concat({plte, Chunk("tRNS", {0})}), {0, 0, 1});
    TBitmap32 target;
    LoadPngToBitmap32(palette, target, false, clWhite, kDefaultMaxImagePixels);
    EXPECT_EQ(target.Pixel(0, 0), Color32(0, 255, 0, 0)); // the key colour itself
    EXPECT_EQ(target.Pixel(1, 0), Color32(255, 0, 0, 255));
    // With the flag, the key pixel takes the fill colour, still with alpha 0.
    LoadPngToBitmap32(palette, target, true, clYellow, kDefaultMaxImagePixels);
    EXPECT_EQ(target.Pixel(0, 0), Color32(255, 255, 0, 0));

    // 2-bit grey with key 2: the key is scaled like the samples (170).
    const std::string grey = WriteFile(dir, "g.png", IhdrBody(2, 1, 2, 0), Chunk("tRNS", {0, 2}), {0, 0x80 | 0x30});
    LoadPngToBitmap32(grey, target, true, clBlue, kDefaultMaxImagePixels);
    EXPECT_EQ(target.Pixel(0, 0), Color32(0, 0, 255, 0));
    EXPECT_EQ(target.Pixel(1, 0), Color32(255, 255, 255, 255));
}

TEST(PngLoader, PartialPaletteIsBlendedAndOpaque)
{
    TempDir dir;
    const Bytes plte = Chunk("PLTE", {100, 100, 100, 10, 20, 30});
    const std::string path =
        WriteFile(dir, "pp.png", IhdrBody(2, 1, 8, 3), Concat({plte, Chunk("tRNS", {128, 64})}), {0, 0, 1});
    TBitmap32 target;
    LoadPngToBitmap32(path, target, true, clBlack, kDefaultMaxImagePixels);
    // The blend over the black fill: (128 * 100 + 255) / 256 = 13055 / 256 = 50 per channel.
    const uint8_t v = static_cast<uint8_t>((128 * 100 + 255) / 256);
    EXPECT_EQ(target.Pixel(0, 0), Color32(v, v, v, 255));
    // Even alpha 64 comes out as 255: partial palette alpha is blended in, not kept as in the RGBA
    // case.
    EXPECT_EQ(AlphaComponent(target.Pixel(1, 0)), 255);
}

TEST(PngLoader, DamagedFileRaises)
{
    TempDir dir;
    // Six bytes, fewer than the eight a PNG signature takes.
    testsupport::WriteBytes(dir.File("bad.png"), {137, 80, 78, 71, 1, 2});
    TBitmap32 target;
    // The loader reports the damage by throwing EPngError.
    EXPECT_THROW(LoadPngToBitmap32(dir.File("bad.png"), target, false, clWhite, kDefaultMaxImagePixels), EPngError);
}

TEST(PngRegistry, PngFilesThroughThePictureRegistryUseTheSameReader)
{
    // Formats must be registered before the extension lookup can find the PNG class.
    RegisterImageFormats();
    EXPECT_EQ(TPicture::ClassForExtension("png"), TPNGPicture::StaticClass());
    TempDir dir;
    // First pixel fully transparent black, second opaque (9, 8, 7).
    const std::string path = WriteFile(dir, "r.png", IhdrBody(2, 1, 8, 6), {}, {0, 0, 0, 0, 0, 9, 8, 7, 255});
    TPicture picture;
    picture.LoadFromFile(path);
    TBitmap32 bitmap;
    bitmap.Assign(*picture.Graphic());
    // A graphic is drawn over a blank white page: the transparent pixel stays white.
    EXPECT_EQ(bitmap.Pixel(0, 0), Color32(255, 255, 255));
    EXPECT_EQ(bitmap.Pixel(1, 0), Color32(9, 8, 7));
}
