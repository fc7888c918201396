// The engine's bitmap loader: a bitmap whose bit fields declare an alpha mask
// is a source with alpha, laid over white for the targets without
// transparency exactly as a PNG with an alpha plane is laid over a white
// background, and kept with its alpha by 32-bit Targa; other bitmaps give
// their pixels as they always have.

#include <gtest/gtest.h>

#include <filesystem>

#include "../codecs/PngTestSupport.h"
#include "BmpCodec.h"
#include "ConvertEngine.h"
#include "FormatCodes.h"
#include "FormatTable.h"

using namespace pngtest;
using namespace testsupport;

namespace {

constexpr int kWidth = 3;

// value's bytes, low first, then zero bytes up to `bytes`.
void PutLE(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
}

// A bitmap file of one row of kWidth pixels, stored as bits-bit words, with
// an info header of headerSize bytes holding the masks (a 40-byte header is
// followed by them instead).
Bytes BitmapFile(uint32_t headerSize, int bits, uint32_t compression, const uint32_t (&masks)[4],
                 const std::vector<uint32_t>& pixels)
{
    Bytes out = {'B', 'M'};
    PutLE(out, 0, 12); // file size, reserved words, data offset: patched below
    PutLE(out, headerSize, 4);
    PutLE(out, kWidth, 4);
    PutLE(out, 1, 4);
    PutLE(out, 1, 2);
    PutLE(out, static_cast<uint32_t>(bits), 2);
    PutLE(out, compression, 4);
    PutLE(out, 0, 20);
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS || headerSize > 40)
        for (int i = 0; i < (headerSize > 40 || compression == BI_ALPHABITFIELDS ? 4 : 3); ++i)
            PutLE(out, masks[i], 4);
    if (headerSize > 40)
        out.resize(14 + headerSize, 0);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    for (uint32_t pixel : pixels)
        PutLE(out, pixel, bits / 8);
    out.resize((out.size() - offset + 3) / 4 * 4 + offset, 0);
    const uint32_t size = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<uint8_t>(size >> (8 * i));
        out[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    return out;
}

// The same pixels as an 8-bit RGBA PNG.
Bytes RgbaPng(const std::vector<TColor32>& pixels)
{
    Bytes raw = {0};
    for (TColor32 c : pixels)
        raw.insert(raw.end(), {RedComponent(c), GreenComponent(c), BlueComponent(c), AlphaComponent(c)});
    return Concat({Signature(), Chunk("IHDR", IhdrBody(kWidth, 1, 8, 6)), Chunk("IDAT", Deflate(raw)),
                   Chunk("IEND", {})});
}

struct TConversion {
    bool SourceHasAlpha = false;
    std::vector<TColor32> Row; // the output's pixels as read back
};

// Converts source (PNG sources over white) to the target in a folder of its
// own and reads the output back.
TConversion Convert(const std::string& source, uint8_t targetType, TPixelFormat tgaFormat, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    TConvertEngine engine;
    engine.Options().PngOptions.UseCustomColor = true;
    engine.Options().PngOptions.BackColor = 0xFFFFFF;
    engine.Options().TgaPixelFormat = tgaFormat;
    engine.SetOutputDir(folder);
    engine.LoadImage(source);
    TConversion result;
    result.SourceHasAlpha = engine.File().SourceHasAlpha;
    engine.File().OutputPixelFormat = pf24bit; // what the batch step gives BMP rows
    std::string name = source;
    if (!engine.SaveAs(name, targetType))
        throw std::runtime_error("nothing written for " + source);
    TConvertEngine reader;
    reader.LoadImage(name);
    const TColor32* row = reader.Image().ScanLine(0);
    result.Row.assign(row, row + reader.Image().Width());
    return result;
}

std::vector<uint8_t> Alphas(const std::vector<TColor32>& row)
{
    std::vector<uint8_t> alphas;
    for (TColor32 c : row)
        alphas.push_back(AlphaComponent(c));
    return alphas;
}

} // namespace

TEST(BmpLoader, DeclaredAlphaIsFlattenedOverWhiteAsAPngsAlphaAndKeptByTarga)
{
    RegisterImageFormats();
    const uint32_t argb32[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const uint32_t argb4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const uint32_t none[4] = {0, 0, 0, 0};
    struct Case {
        const char* Name;
        Bytes File;
        // The pixels the file stands for: the twin PNG's, when it has alpha.
        std::vector<TColor32> Pixels;
        bool Alpha;
        // What a target without transparency shows.
        std::vector<TColor32> Flat;
    } cases[] = {
        // Opaque red, a hidden green wholly transparent, half-transparent blue.
        {"v5 32-bit", BitmapFile(124, 32, BI_BITFIELDS, argb32, {0xFFFF0000, 0x0000FF00, 0x800000FF}),
         {Color32(255, 0, 0, 255), Color32(0, 255, 0, 0), Color32(0, 0, 255, 128)}, true,
         {Color32(255, 0, 0), Color32(255, 255, 255), Color32(127, 127, 255)}},
        // 4-bit alpha 0xF is 255 and 0x8 is 136, exactly.
        {"v4 16-bit 4444", BitmapFile(108, 16, BI_BITFIELDS, argb4444, {0xFF00, 0x00F0, 0x800F}),
         {Color32(255, 0, 0, 255), Color32(0, 255, 0, 0), Color32(0, 0, 255, 136)}, true,
         {Color32(255, 0, 0), Color32(255, 255, 255), Color32(119, 119, 255)}},
        // A declared alpha that is 0 everywhere is no transparency.
        {"v5 32-bit, alpha all 0", BitmapFile(124, 32, BI_BITFIELDS, argb32, {0x00FF0000, 0x0000FF00, 0x000000FF}),
         {}, false, {Color32(255, 0, 0), Color32(0, 255, 0), Color32(0, 0, 255)}},
        // Fourth bytes without bit fields are filler, whatever they hold.
        {"32-bit BI_RGB with padding bytes", BitmapFile(40, 32, BI_RGB, none, {0x00FF0000, 0x4000FF00, 0x800000FF}),
         {}, false, {Color32(255, 0, 0), Color32(0, 255, 0), Color32(0, 0, 255)}},
    };
    const std::pair<uint8_t, TPixelFormat> flatTargets[] = {{ttBMP, pf24bit}, {ttPNG, pf24bit}, {ttTGA, pf24bit}};
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string bmp = dir.File("source.bmp");
        WriteBytes(bmp, c.File);
        const std::string png = dir.File("twin.png");
        if (c.Alpha)
            WriteBytes(png, RgbaPng(c.Pixels));

        for (const auto& [target, tgaFormat] : flatTargets) {
            const TConversion ours = Convert(bmp, target, tgaFormat, dir.File(std::to_string(++folder)));
            EXPECT_EQ(ours.SourceHasAlpha, c.Alpha) << int(target);
            std::vector<TColor32> opaque;
            for (TColor32 pixel : ours.Row)
                opaque.push_back(pixel | 0xFF000000u);
            EXPECT_EQ(opaque, c.Flat) << int(target);
            if (c.Alpha) {
                EXPECT_EQ(ours.Row, Convert(png, target, tgaFormat, dir.File(std::to_string(++folder))).Row)
                    << int(target);
            }
        }

        const TConversion targa = Convert(bmp, ttTGA, pf32bit, dir.File(std::to_string(++folder)));
        if (c.Alpha) {
            EXPECT_EQ(Alphas(targa.Row), Alphas(c.Pixels));
            EXPECT_EQ(targa.Row, Convert(png, ttTGA, pf32bit, dir.File(std::to_string(++folder))).Row);
        } else {
            EXPECT_EQ(targa.Row, c.Flat);
        }
    }
}
