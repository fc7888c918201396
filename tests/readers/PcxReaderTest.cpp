/*
 * Builds PCX files byte by byte from a header record and raw data, loads them with TPCXGraphic and
 * checks pixel format, size, colours, header properties, probing and error messages. Further tests
 * run netpbm, ImageMagick and GraphicsMagick, load what they write with this reader, decode the
 * same files with pcxtoppm or ImageMagick, and compare every channel. Pcx always writes the same
 * 16-colour header palette from HeaderColour, so expected colours follow from pixel indexes alone.
 * FirstDifference is the shared comparison; it returns an empty string on agreement, so EXPECT_EQ
 * prints where pixels diverge. Tests needing external tools or the corpus skip when these are
 * absent.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "Exceptions.h"
#include "PcxReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// The defaults describe a version-5, stored (Encoding 0), single-plane 8-bit image with inclusive
// bounds 0..1 by 0..0, so 2 x 1 pixels, and two bytes per line; tests override single fields with
// designated initializers.
struct THeader {
    uint8_t Manufacturer = 10, Version = 5, Encoding = 0, Bits = 8;
    uint16_t XMin = 0, YMin = 0, XMax = 1, YMax = 0;
    uint16_t HorizontalDpi = 0, VerticalDpi = 0;
    uint8_t Planes = 1;
    uint16_t BytesPerLine = 2;
    uint16_t PaletteInfo = 1;
};

// Colour i of the 16-colour header palette the hand-built files carry.
uint32_t HeaderColour(unsigned i)
{
    // Red is 17 i, green 255 - 17 i and blue the low byte of 50 i; for example i = 9 gives 153,
    // 102 and 450 & 0xFF = 194, so 0x9966C2. Red alone keeps all 16 colours distinct.
    return (i * 17) << 16 | (255 - i * 17) << 8 | ((i * 50) & 0xFF);
}

Bytes Pcx(const THeader& h, const Bytes& rest)
{
    // The header is 128 bytes with little-endian 16-bit fields; byte 64 and bytes 70 to 127 are
    // left zero.
    Bytes out(128 + rest.size());
    const auto put16 = [&out](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    out[0] = h.Manufacturer;
    out[1] = h.Version;
    out[2] = h.Encoding;
    out[3] = h.Bits;
    put16(4, h.XMin);
    put16(6, h.YMin);
    put16(8, h.XMax);
    put16(10, h.YMax);
    put16(12, h.HorizontalDpi);
    put16(14, h.VerticalDpi);
    // The 16 palette entries fill bytes 16 to 63, three bytes (red, green, blue) each.
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t c = HeaderColour(i);
        out[16 + 3 * i] = static_cast<uint8_t>(c >> 16);
        out[17 + 3 * i] = static_cast<uint8_t>(c >> 8);
        out[18 + 3 * i] = static_cast<uint8_t>(c);
    }
    out[65] = h.Planes;
    put16(66, h.BytesPerLine);
    put16(68, h.PaletteInfo);
    std::copy(rest.begin(), rest.end(), out.begin() + 128);
    return out;
}

// One row of bit planes from pixel indexes: plane k holds bit k of each.
Bytes BitPlanes(const std::vector<unsigned>& indexes, unsigned planes, size_t bytesPerLine)
{
    // Plane k occupies bytes k * bytesPerLine onward, and the leftmost pixel is the most
    // significant bit. For example, index 5 at x = 0 with 3 planes of 1 byte sets 0x80 in row[0]
    // and row[2].
    Bytes row(planes * bytesPerLine, 0);
    for (size_t x = 0; x < indexes.size(); ++x)
        for (unsigned k = 0; k < planes; ++k)
            if (indexes[x] & (1u << k))
                row[k * bytesPerLine + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    return row;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Loads through the shared helper, which throws on refused files.
constexpr auto Load = &LoadBytes<TPCXGraphic>;

// The 256-colour palette the hand-built 8-bit files end with.
Bytes Trailer()
{
    // Marker byte 12, then 768 bytes in which colour i is (i, 255 - i, i / 2); index 200 gives
    // (200, 55, 100), or 0xC83764.
    Bytes out = {12};
    for (unsigned i = 0; i < 256; ++i)
        out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    return out;
}

std::vector<uint32_t> HeaderColours(const std::vector<unsigned>& indexes)
{
    std::vector<uint32_t> out;
    for (unsigned i : indexes)
        out.push_back(HeaderColour(i));
    return out;
}

std::string ExpectFailure(const Bytes& file)
{
    // Returns the thrown message, or "no exception" when loading succeeds, which then fails the
    // caller's substring check.
    try {
        Load(file);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no exception";
}

} // namespace

TEST(PcxReader, EveryDepthAndPlaneCountLoadsWithItsColours)
{
    struct Case {
        const char* Name;
        THeader Header;
        Bytes Data;
        TPixelFormat Format;
        std::vector<uint32_t> Expected; // rows top first
    };
    // Nine pixels, so width 9 needs two bytes per plane; the indexes set each plane bit alone and
    // in combinations.
    const std::vector<unsigned> nine = {0, 1, 2, 4, 8, 15, 5, 10, 3};
    // Worked cases: in the 1-bit row, 0xB0 0x40 gives bits 1011000001, and a set bit is white.
    // 0x1B in 2 bits gives indexes 0, 1, 2 and 3. In the 24-bit case each row is red, then green,
    // then blue, two bytes each. In the run-length case, 0xC3 0xFF gives three 0xFF bytes, 0x01 is
    // literal and 0xC7 0x20 gives seven 0x20 bytes. These 12 bytes are laid out as red, green and
    // blue for row 0, then for row 1. In the 8-bit grey case the 769 trailing bytes are zero, so
    // no 12 marker starts the palette and the expected result is a grey ramp.
    const Case cases[] = {
        {"1 bit: black and white, whatever the header palette",
         {.Bits = 1, .XMax = 9, .YMax = 1},
         {0xB0, 0x40, 0xFF, 0xC0},
         pf1bit,
         {0xFFFFFF, 0,        0xFFFFFF, 0xFFFFFF, 0,        0,        0,        0,        0,        0xFFFFFF, //
          0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"2 bits: a 4-bit bitmap with the first four header colours",
         {.Bits = 2, .XMax = 4},
         {0x1B, 0x80},
         pf4bit,
         HeaderColours({0, 1, 2, 3, 2})},
        {"4 bits packed", {.Bits = 4, .XMax = 2}, {0xF0, 0x90}, pf4bit, HeaderColours({15, 0, 9})},
        {"4 planes of 1 bit: plane k gives bit k",
         {.Bits = 1, .XMax = 8, .Planes = 4},
         BitPlanes(nine, 4, 2),
         pf4bit,
         HeaderColours(nine)},
        {"3 planes of 1 bit: 8 colours",
         {.Bits = 1, .XMax = 3, .Planes = 3, .BytesPerLine = 1},
         BitPlanes({0, 7, 5, 2}, 3, 1),
         pf4bit,
         HeaderColours({0, 7, 5, 2})},
        {"2 planes of 1 bit: 4 colours",
         {.Bits = 1, .XMax = 2, .Planes = 2, .BytesPerLine = 1},
         BitPlanes({3, 1, 2}, 2, 1),
         pf4bit,
         HeaderColours({3, 1, 2})},
        {"8 bits with the palette at the end",
         {.Bits = 8, .XMax = 2, .BytesPerLine = 4},
         Concat({0, 200, 255, 0}, Trailer()),
         pf8bit,
         {0x00FF00, 0xC83764, 0xFF007F}},
        {"8 bits without a palette: a grey ramp",
         {.Bits = 8, .XMax = 2, .BytesPerLine = 3},
         Concat({0, 128, 255}, Bytes(769, 0)),
         pf8bit,
         {0x000000, 0x808080, 0xFFFFFF}},
        {"24 bits in red, green and blue planes, away from the origin",
         {.XMin = 10, .YMin = 3, .XMax = 11, .YMax = 4, .Planes = 3},
         {255, 0, 0, 255, 0, 0, /**/ 1, 2, 3, 4, 5, 6},
         pf24bit,
         {0xFF0000, 0x00FF00, 0x010305, 0x020406}},
        {"run-length runs crossing plane and row ends",
         {.Encoding = 1, .YMax = 1, .Planes = 3},
         {0xC3, 0xFF, 0x01, 0xC7, 0x20, 0x05},
         pf24bit,
         {0xFFFF20, 0xFF0120, 0x202020, 0x202005}},
        {"version 3: the default EGA colours, not the header's",
         {.Version = 3, .Bits = 4, .XMax = 2},
         {0x16, 0xE0},
         pf4bit,
         {0x0000AA, 0xAA5500, 0xFFFF55}},
        {"palette info 2: a grey ramp",
         {.Bits = 4, .XMax = 2, .PaletteInfo = 2},
         {0x0F, 0x80},
         pf4bit,
         {0x000000, 0xFFFFFF, 0x888888}},
        {"a Word screen capture loads like a PCX file",
         {.Manufacturer = 205, .Bits = 4, .XMax = 2},
         {0xF0, 0x90},
         pf4bit,
         HeaderColours({15, 0, 9})},
        {"stored data cut short: the rest reads as index 0",
         {.Bits = 4, .XMax = 1, .YMax = 1, .BytesPerLine = 1},
         {0x12},
         pf4bit,
         HeaderColours({1, 2, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto loaded = Load(Pcx(c.Header, c.Data));
        EXPECT_EQ(loaded->PixelFormat(), c.Format);
        // The header bounds are inclusive, so width is XMax - XMin + 1; for example 11 - 10 + 1 =
        // 2.
        EXPECT_EQ(loaded->Width(), c.Header.XMax - c.Header.XMin + 1);
        EXPECT_EQ(loaded->Height(), c.Header.YMax - c.Header.YMin + 1);
        EXPECT_EQ(Pixels(*loaded), c.Expected);
    }
}

TEST(PcxReader, FourPlanesOfEightBitsKeepTheirAlpha)
{
    // Two pixels in four 8-bit planes: red 10 and 20, green 30 and 40, blue 50 and 60, alpha 0 and
    // 128. The first pixel packs to 0x000A1E32, with alpha in the top byte.
    const auto loaded = Load(Pcx({.Planes = 4}, {10, 20, 30, 40, 50, 60, 0, 128}));
    EXPECT_TRUE(loaded->HasAlphaChannel());
    EXPECT_EQ(loaded->PixelFormat(), pf32bit);
    std::array<TColor32, 2> row{};
    loaded->ReadRow32(0, row.data());
    EXPECT_EQ(row[0], 0x000A1E32u);
    EXPECT_EQ(row[1], 0x8014283Cu);
}

TEST(PcxReader, HeaderFactsAndProbing)
{
    TPCXGraphic pcx;
    // The bounds 2..641 and 0..349 give 640 x 350. Four 1-bit planes make 4 bits per pixel,
    // indexed, and Encoding 1 means run-length. Reading properties alone needs only the single
    // data byte.
    const Bytes file = Pcx({.Encoding = 1,
                            .Bits = 1,
                            .XMin = 2,
                            .XMax = 641,
                            .YMax = 349,
                            .HorizontalDpi = 96,
                            .VerticalDpi = 72,
                            .Planes = 4,
                            .BytesPerLine = 80},
                           {0});
    ASSERT_TRUE(pcx.ReadPropertiesFromMemory(file, 0));
    const TImageProperties& p = pcx.ImageProperties();
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 350);
    EXPECT_EQ(p.BitsPerSample, 1);
    EXPECT_EQ(p.SamplesPerPixel, 4);
    EXPECT_EQ(p.BitsPerPixel, 4);
    EXPECT_EQ(p.ColorModel, cmIndexed);
    EXPECT_EQ(p.Compression, ckRLE);
    EXPECT_EQ(p.XResolution, 96);
    EXPECT_EQ(p.YResolution, 72);

    struct Probe {
        const char* Name;
        Bytes Data;
        bool Expected;
    };
    // Manufacturer 10 or 205, versions 0 to 5 and encodings 0 or 1 are accepted, and at least one
    // byte must follow the header.
    const Probe probes[] = {
        {"PCX", Pcx({}, {0}), true},
        {"screen capture", Pcx({.Manufacturer = 205}, {0}), true},
        {"version 0", Pcx({.Version = 0}, {0}), true},
        {"first byte 12", Pcx({.Manufacturer = 12}, {0}), false},
        {"version 6", Pcx({.Version = 6}, {0}), false},
        {"encoding 2", Pcx({.Encoding = 2}, {0}), false},
        {"a bare header", Pcx({}, {}), false},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(TPCXGraphic::ProbeMemory(probe.Data), probe.Expected) << probe.Name;
}

TEST(PcxReader, DamagedFilesFailWithClearErrors)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    const char* const invalid = "Cannot load image. Invalid or unexpected PCX or SCR image format.";
    const char* const colourFormat = "Invalid color format in PCX file.";
    const char* const shortData = "Stream read error in PCX file.";
    // One byte short of the 128-byte header.
    Bytes headerOnly = Pcx({}, {});
    headerOnly.pop_back();
    // The width of 3 needs 3 bytes per line at 8 bits, above the header's 2. An 8-bit file also
    // needs the 769-byte palette, which 700 bytes can't hold. In the last case, 64 bytes of 0xFF
    // decode as 32 runs of 63, far from 10000 x 10000 x 3 bytes. By contrast, the first test's
    // cut-short file stores one of two bytes and still loads.
    const Case cases[] = {
        {"shorter than a header", headerOnly, invalid},
        {"first byte 12", Pcx({.Manufacturer = 12}, Bytes(2, 0)), invalid},
        {"version 6", Pcx({.Version = 6}, Bytes(2, 0)), invalid},
        {"encoding 2", Pcx({.Encoding = 2}, Bytes(2, 0)), invalid},
        {"3 bits per pixel", Pcx({.Bits = 3}, Bytes(2, 0)), colourFormat},
        {"8 bits in 2 planes", Pcx({.Planes = 2}, Bytes(4, 0)), colourFormat},
        {"2 bits in 4 planes", Pcx({.Bits = 2, .Planes = 4}, Bytes(8, 0)), colourFormat},
        {"x max below x min", Pcx({.XMin = 5, .XMax = 3}, Bytes(2, 0)), "Invalid image size"},
        {"65536 x 65536", Pcx({.Encoding = 1, .XMax = 65535, .YMax = 65535}, Bytes(4096, 0xFF)), "Image too large"},
        {"bytes per line short of the width", Pcx({.XMax = 2}, Bytes(4, 0)), invalid},
        {"8 bits, shorter than header and palette", Pcx({.XMax = 1}, Bytes(700, 0)), shortData},
        {"run-length data cut short", Pcx({.Encoding = 1, .Planes = 3}, {0xC4, 7, 3}), shortData},
        {"stored data under half the image", Pcx({.YMax = 1, .Planes = 3}, Bytes(5, 0)), shortData},
        {"a huge image from a few run-length bytes",
         Pcx({.Encoding = 1, .XMax = 9999, .YMax = 9999, .Planes = 3, .BytesPerLine = 10000}, Bytes(64, 0xFF)),
         shortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The expected text only has to appear within the message, which can carry more detail.
        const std::string message = ExpectFailure(c.File);
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    }
}

namespace {

// Decodes a PCX file with netpbm's pcxtoppm.
RasterImage DecodeWithNetpbm(const std::string& path)
{
    int status = 0;
    // Runs pcxtoppm and captures its standard output; a nonzero exit throws, so the calling test
    // fails with the path.
    const std::string ppm = RunOutput("pcxtoppm " + Quote(path) + " 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("pcxtoppm could not decode " + path);
    return ParsePnm(Bytes(ppm.begin(), ppm.end()));
}

// The first pixel of ours that differs from the reference, or "" when all agree.
std::string FirstDifference(const TBitmap& ours, const RasterImage& reference)
{
    // Sizes are compared first so that the row loop never reads past either image.
    if (ours.Width() != reference.Width || ours.Height() != reference.Height)
        return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height()) + ", expected " +
               std::to_string(reference.Width) + "x" + std::to_string(reference.Height);
    std::vector<TColor32> row(static_cast<size_t>(ours.Width()));
    for (int y = 0; y < ours.Height(); ++y) {
        ours.ReadRow32(y, row.data());
        for (int x = 0; x < ours.Width(); ++x)
            for (int c = 0; c < reference.Channels; ++c) {
                // Reference channel 0, 1 or 2 (red, green or blue) maps to bit shift 16, 8 or 0 of
                // TColor32, and channel 3 (alpha) to 24. Alpha is only compared when the reference
                // has a fourth channel.
                const unsigned shift = c == 3 ? 24 : 16 - 8 * c;
                if (((row[static_cast<size_t>(x)] >> shift) & 0xFF) != reference.At(x, y, c))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c);
            }
    }
    return "";
}

// The standard EGA/VGA colours as a 15 x 1 picture: all 16 but brown (6),
// which netpbm gives as dark yellow (170, 170, 0) instead.
Bytes StandardColoursPpm()
{
    // A binary PPM header for 15 x 1 pixels with maximum 255, followed by three bytes per colour.
    Bytes ppm = {'P', '6', ' ', '1', '5', ' ', '1', ' ', '2', '5', '5', '\n'};
    const uint8_t standard[15][3] = {{0, 0, 0},      {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},
                                     {170, 0, 170},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85},
                                     {85, 255, 255}, {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (const auto& c : standard)
        ppm.insert(ppm.end(), c, c + 3);
    return ppm;
}

} // namespace

// Files netpbm, ImageMagick and GraphicsMagick write, in every depth and
// plane count they make, read as pcxtoppm (or, for alpha, ImageMagick) reads them.
TEST(PcxReader, ReadsWhatIndependentWritersWrite)
{
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm") || !HaveTool(ImageMagick()) || !HaveTool("gm"))
        RASTIVA_SKIP_MISSING() << "needs netpbm, ImageMagick and GraphicsMagick";
    TempDir dir;
    const std::string im = ImageMagick();
    const auto path = [&dir](const char* name) { return Quote(dir.File(name)); };
    // An odd width, so that rows end inside a byte and planes are padded.
    const std::string rose = im + " rose: -resize 71x45! ";
    // Each source option pairs by index with an output name, and the extension picks PPM, PBM or
    // PGM output.
    const char* const sources[] = {"", "-colors 16", "-colors 8", "-colors 4", "-monochrome", "-colorspace Gray"};
    const char* const names[] = {"full.ppm", "c16.ppm", "c8.ppm", "c4.ppm", "mono.pbm", "grey.pgm"};
    for (size_t i = 0; i < std::size(sources); ++i)
        ASSERT_EQ(RunCommand(rose + sources[i] + " " + path(names[i])), 0) << names[i];
    // A picture in the 16 colours ppmtopcx calls standard.
    WriteBytes(dir.File("std.ppm"), StandardColoursPpm());
    // Remapping without dithering leaves only the 15 colours of std.ppm in the picture.
    ASSERT_EQ(RunCommand(im + " -seed 3 -size 71x45 plasma:fractal -dither None -remap " + path("std.ppm") + " " +
                         path("vga.ppm")),
              0);

    struct Writer {
        const char* Command; // {in} and {out} stand for the files
        const char* Input;
    };
    // The cases cover ppmtopcx's depth, plane and palette options, ImageMagick with and without
    // run-length coding, and GraphicsMagick.
    const Writer writers[] = {
        {"ppmtopcx {in} > {out}", "full.ppm"},
        {"ppmtopcx -8bit {in} > {out}", "c16.ppm"},
        {"ppmtopcx {in} > {out}", "c16.ppm"},
        {"ppmtopcx -packed {in} > {out}", "c16.ppm"},
        {"ppmtopcx -24bit {in} > {out}", "c16.ppm"},
        {"ppmtopcx {in} > {out}", "c8.ppm"},
        {"ppmtopcx -planes 3 {in} > {out}", "c8.ppm"},
        {"ppmtopcx -planes 2 {in} > {out}", "c4.ppm"},
        {"ppmtopcx -packed {in} > {out}", "c4.ppm"},
        {"ppmtopcx {in} > {out}", "mono.pbm"},
        {"ppmtopcx {in} > {out}", "grey.pgm"},
        {"ppmtopcx -stdpalette {in} > {out}", "vga.ppm"},
        {"ppmtopcx -stdpalette -packed {in} > {out}", "vga.ppm"},
        {"IM {in} PCX:{out}", "full.ppm"},
        {"IM {in} -type Palette PCX:{out}", "full.ppm"},
        {"IM {in} -colors 16 PCX:{out}", "full.ppm"},
        {"IM {in} -monochrome PCX:{out}", "full.ppm"},
        {"IM {in} -compress None PCX:{out}", "full.ppm"},
        {"IM {in} -type Palette -compress None PCX:{out}", "full.ppm"},
        {"gm convert {in} PCX:{out}", "full.ppm"},
        {"gm convert {in} -type Palette PCX:{out}", "c16.ppm"},
        {"gm convert {in} PCX:{out}", "mono.pbm"},
    };
    for (const Writer& writer : writers) {
        std::string command = writer.Command;
        const auto replace = [&command](const std::string& key, const std::string& value) {
            command.replace(command.find(key), key.size(), value);
        };
        // Each placeholder is replaced at its first occurrence, so every command must contain {in}
        // and {out}.
        if (command.rfind("IM ", 0) == 0)
            replace("IM", im);
        replace("{in}", path(writer.Input));
        replace("{out}", path("out.pcx"));
        SCOPED_TRACE(command);
        ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0);
        TPCXGraphic pcx;
        pcx.LoadFromFile(dir.File("out.pcx"));
        // pcxtoppm reads run-length encoded files only.
        const bool stored = command.find("-compress None") != std::string::npos;
        const std::string out = dir.File("out.pcx");
        EXPECT_EQ(FirstDifference(pcx, stored ? DecodeWithImageMagick(out) : DecodeWithNetpbm(out)), "");
    }

    // Alpha in a fourth plane, which only ImageMagick reads back.
    ASSERT_EQ(RunCommand(rose + "-alpha set -channel A -fx 'i/w' +channel PCX:" + path("alpha.pcx")), 0);
    TPCXGraphic alpha;
    alpha.LoadFromFile(dir.File("alpha.pcx"));
    EXPECT_TRUE(alpha.HasAlphaChannel());
    EXPECT_EQ(FirstDifference(alpha, DecodeWithImageMagick(dir.File("alpha.pcx"))), "");
}

// netpbm ignores the version; a version-3 file, which names no palette, shows
// the standard colours that ppmtopcx -stdpalette writes into the header.
TEST(PcxReader, VersionThreeShowsTheStandardColours)
{
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm"))
        RASTIVA_SKIP_MISSING() << "needs netpbm";
    TempDir dir;
    WriteBytes(dir.File("vga.ppm"), StandardColoursPpm());
    for (const char* options : {"-stdpalette", "-stdpalette -packed"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(RunCommand(std::string("ppmtopcx ") + options + " " + Quote(dir.File("vga.ppm")) + " > " +
                             Quote(dir.File("v5.pcx")) + " 2>/dev/null"),
                  0);
        Bytes file = ReadBytes(dir.File("v5.pcx"));
        // Setting version 3 and zeroing the header palette (bytes 16 to 63) leaves only the
        // reader's built-in standard colours to match pcxtoppm's reading of the untouched file.
        file[1] = 3;
        std::fill(file.begin() + 16, file.begin() + 64, uint8_t{0});
        const auto loaded = Load(file);
        EXPECT_EQ(FirstDifference(*loaded, DecodeWithNetpbm(dir.File("v5.pcx"))), "");
    }
}

TEST(PcxReader, CorpusFilesLoadOrFailCleanly)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/pcx"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    TempDir dir;
    int loaded = 0, matched = 0;
    // Screen captures sit in the scr folder and load through the same reader.
    for (const char* folder : {"/pcx", "/scr"}) {
        if (!fs::exists(corpus + folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(corpus + folder)) {
            if (!entry.is_regular_file())
                continue;
            SCOPED_TRACE(entry.path().string());
            TPCXGraphic pcx;
            // Files that throw are skipped; only successful loads are counted and compared.
            try {
                pcx.LoadFromFile(entry.path().string());
            } catch (const Exception&) {
                continue;
            }
            ++loaded;
            // The files made for the corpus by other programs read as netpbm reads them.
            // netpbm takes screen captures once their first byte says PCX.
            if (entry.path().parent_path().filename() == "generated" && HaveTool("pcxtoppm")) {
                Bytes file = ReadBytes(entry.path().string());
                // Only the copy given to pcxtoppm gets first byte 10; the reader already loaded
                // the file unchanged.
                file[0] = 10;
                WriteBytes(dir.File("copy.pcx"), file);
                EXPECT_EQ(FirstDifference(pcx, DecodeWithNetpbm(dir.File("copy.pcx"))), "");
                ++matched;
            }
        }
    }
    // At least 16 files must load.
    EXPECT_GT(loaded, 15);
    RecordProperty("loaded", loaded);
    RecordProperty("matched", matched);
}
