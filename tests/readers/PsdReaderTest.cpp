/*
 * Tests the Photoshop reader TOrvoPSDGraphic on files assembled byte by byte. TPsdFields holds the
 * header values. Psd writes them big-endian with the three length-prefixed blocks and appends the
 * given image data, and Load reads the result. Hand-made cases cover each colour mode, row layout,
 * PackBits decoding, reading from an offset in a stream and the messages of refused files. Files
 * written by ImageMagick, and a corpus when present, are compared pixel by pixel with
 * ImageMagick's reading. Row supplies each comparison with one scan line as 0xAARRGGBB colours.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Exceptions.h"
#include "ImageLimits.h"
#include "Prerequisites.h"
#include "PsdReader.h"
#include "ReaderTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// The defaults describe an 8-bit RGB image, 2 wide and 1 high, with no colour mode data, no layers
// and raw (0) compression, so each case names only the fields it changes.
struct TPsdFields {
    uint16_t Version = 1;
    uint16_t Channels = 3;
    uint32_t Width = 2;
    uint32_t Height = 1;
    uint16_t Depth = 8;
    uint16_t Mode = 3;
    Bytes ColorModeData{};
    Bytes LayerAndMask{};
    uint16_t Compression = 0;
};

// Writes the low 16 bits of v high byte first, the byte order of every field Psd writes.
void Put16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& out, uint32_t v)
{
    // The high half goes first, so Put32(out, 0x00010002) yields 00 01 00 02.
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void PutBlock(Bytes& out, const Bytes& block)
{
    // Writes a 32-bit length, then the bytes; an empty block is just four zero bytes.
    Put32(out, static_cast<uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

// A Photoshop file whose image data (compression field excluded) is data.
Bytes Psd(const TPsdFields& s, const Bytes& data)
{
    // Signature, version, six zero bytes and the channel count, then height before width, then
    // depth and mode. This header is 26 bytes long, which the cut-short cases below rely on.
    Bytes out = {'8', 'B', 'P', 'S'};
    Put16(out, s.Version);
    out.insert(out.end(), 6, 0);
    Put16(out, s.Channels);
    Put32(out, s.Height);
    Put32(out, s.Width);
    Put16(out, s.Depth);
    Put16(out, s.Mode);
    PutBlock(out, s.ColorModeData);
    PutBlock(out, {}); // image resources
    PutBlock(out, s.LayerAndMask);
    // The compression word is written here, so data begins right after it with the PackBits length
    // table or the raw samples.
    Put16(out, s.Compression);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Layer information holding only a layer count of -1: the first extra
// channel is the merged image's transparency.
const Bytes kMergedTransparency = {0, 0, 0, 2, 0xFF, 0xFF};

// A pointer to the readertest helper instantiated for TOrvoPSDGraphic, so cases call Load(bytes)
// and use the image through ->.
constexpr auto Load = &LoadBytes<TOrvoPSDGraphic>;

std::vector<TColor32> Row(const TBitmap& bitmap, int y)
{
    // One entry per pixel, filled with 0xAARRGGBB colours; an image without alpha still shows 0xFF
    // in the top byte.
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    bitmap.ReadRow32(y, row.data());
    return row;
}

} // namespace

TEST(PsdReader, EveryColorModeLoads)
{
    struct Case {
        const char* Name;
        Bytes File;
        TPixelFormat Format;
        std::vector<TColor32> FirstRow; // 0xAARRGGBB
        bool Alpha = false;
    };
    // The 768 bytes are stored as 256 reds, then 256 greens, then 256 blues. Entry i is red i,
    // green 255 - i and blue i / 2, so index 1 is 0x01FE00 and index 255 is 0xFF007F.
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        palette[static_cast<size_t>(256 + i)] = static_cast<uint8_t>(255 - i);
        palette[static_cast<size_t>(512 + i)] = static_cast<uint8_t>(i / 2);
    }
    const TColor32 white = 0xFFFFFFFF, black = 0xFF000000;
    // Samples are planar: RGB data 1 2 3 4 5 6 holds reds 1 2, greens 3 4 and blues 5 6, giving
    // 0x010305 and 0x020406. 16-bit RGB and grey scale by 255/65535 and truncate: 0x1234 gives
    // 0x12, 0x3412 gives 0x33 and 0x8000 gives 0x7F. In 16-bit CMYK, stored magenta 0x7FFF gives
    // green 0x80. A six-byte palette holds two planar entries, so index 1 is 20, 40, 60 and index
    // 2 lies past it. In the 1-bit row 0x80 0x40, only pixels 0 and 9 are set.
    const Case cases[] = {
        {"grey", Psd({.Channels = 1, .Mode = 1}, {0x10, 0xF0}), pf8bit, {0xFF101010, 0xFFF0F0F0}},
        {"grey, 16 bits stored high byte first", Psd({.Channels = 1, .Depth = 16, .Mode = 1}, {0x12, 0x34, 0xFF, 0xFF}),
         pf8bit, {0xFF121212, white}},
        {"grey with a second channel", Psd({.Channels = 2, .Mode = 1}, {0x10, 0xF0, 0, 0}), pf8bit,
         {0xFF101010, 0xFFF0F0F0}},
        {"duotone: its first channel as grey",
         Psd({.Channels = 1, .Mode = 8, .ColorModeData = Bytes(40, 7)}, {0x10, 0xF0}), pf8bit,
         {0xFF101010, 0xFFF0F0F0}},
        {"bitmap: set bits are black", Psd({.Channels = 1, .Width = 10, .Depth = 1, .Mode = 0}, {0x80, 0x40}), pf1bit,
         {black, white, white, white, white, white, white, white, white, black}},
        {"indexed", Psd({.Channels = 1, .Mode = 2, .ColorModeData = palette}, {1, 255}), pf8bit,
         {0xFF01FE00, 0xFFFF007F}},
        {"indexed with a short palette: black beyond it",
         Psd({.Channels = 1, .Mode = 2, .ColorModeData = {10, 20, 30, 40, 50, 60}}, {1, 2}), pf8bit,
         {0xFF14283C, black}},
        {"RGB", Psd({}, {1, 2, 3, 4, 5, 6}), pf24bit, {0xFF010305, 0xFF020406}},
        {"multichannel of three", Psd({.Mode = 7}, {1, 2, 3, 4, 5, 6}), pf24bit, {0xFF010305, 0xFF020406}},
        {"RGB, 16 bits", Psd({.Depth = 16}, {0xFF, 0xFF, 0x12, 0x34, 0, 0, 0x80, 0x00, 0x34, 0x12, 0, 1}), pf24bit,
         {0xFFFF0033, 0xFF127F00}},
        {"RGB with the merged transparency",
         Psd({.Channels = 4, .LayerAndMask = kMergedTransparency}, {1, 2, 3, 4, 5, 6, 0x40, 0xFF}), pf32bit,
         {0x40010305, 0xFF020406}, true},
        {"RGB, 16 bits, with the merged transparency",
         Psd({.Channels = 4, .Depth = 16, .LayerAndMask = kMergedTransparency},
             {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x00, 0xFF, 0xFF}),
         pf32bit, {0x7FFF0000, 0xFF0000FF}, true},
        {"RGB with a saved selection: not transparency", Psd({.Channels = 4}, {1, 2, 3, 4, 5, 6, 0x40, 0xFF}), pf24bit,
         {0xFF010305, 0xFF020406}},
        // Photoshop stores the complement of the ink: 255 is none.
        {"CMYK: no ink, then full black", Psd({.Channels = 4, .Mode = 4}, {255, 255, 255, 255, 255, 255, 255, 0}),
         pf24bit, {white, black}},
        {"CMYK: full cyan, then half magenta, with a fifth channel",
         Psd({.Channels = 5, .Mode = 4}, {0, 255, 255, 127, 255, 255, 255, 255, 9, 9}), pf24bit,
         {0xFF00FFFF, 0xFFFF7FFF}},
        {"CMYK, 16 bits", Psd({.Channels = 4, .Depth = 16, .Mode = 4}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF,
                                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         pf24bit, {0xFF00FFFF, 0xFFFF80FF}},
        {"Lab: white, then black", Psd({.Mode = 9}, {255, 0, 128, 128, 128, 128}), pf24bit, {white, black}},
        {"Lab, 16 bits", Psd({.Depth = 16, .Mode = 9}, {0xFF, 0xFF, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
         pf24bit, {white, black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto psd = Load(c.File);
        // The width is taken from the expected row, so each FirstRow must list every pixel of the
        // single row.
        ASSERT_EQ(psd->Width(), static_cast<int>(c.FirstRow.size()));
        ASSERT_EQ(psd->Height(), 1);
        EXPECT_EQ(psd->PixelFormat(), c.Format);
        // Alpha is reported only for the two cases whose layer count is -1; the four-channel RGB
        // without it stays 24-bit.
        EXPECT_EQ(psd->HasAlphaChannel(), c.Alpha);
        const std::vector<TColor32> row = Row(*psd, 0);
        for (size_t x = 0; x < row.size(); ++x)
            EXPECT_EQ(row[x], c.FirstRow[x]) << "pixel " << x << std::hex << " 0x" << row[x];
    }
}

TEST(PsdReader, RowsOfEveryLengthAndPackBitsLayout)
{
    // 1-bit rows are (width + 7) / 8 bytes: the second row of a 10-pixel
    // image starts at byte 2.
    const auto bitmap = Load(Psd({.Channels = 1, .Width = 10, .Height = 2, .Depth = 1, .Mode = 0}, {0, 0, 0xFF, 0xC0}));
    for (TColor32 c : Row(*bitmap, 0))
        EXPECT_EQ(c, 0xFFFFFFFFu);
    for (TColor32 c : Row(*bitmap, 1))
        EXPECT_EQ(c, 0xFF000000u);

    // Three planes of two rows of three pixels: the table of packed lengths
    // (every row of red, then green, then blue), then the packed rows in
    // that order; a repeat, a literal run, a no-op byte, and an empty row.
    Bytes data;
    // Six lengths, one per row per plane, with red rows 0 and 1 first. The values 2, 4, 3, 0, 2, 2
    // are the byte counts of the packed runs that follow.
    for (uint16_t length : {2, 4, 3, 0, 2, 2})
        Put16(data, length);
    // 0xFE is -2 as a signed byte, which repeats the next byte 1 - (-2) = 3 times. 0x02 copies the
    // next 3 bytes, and 0x80 (-128) is skipped. The zero-length green row decodes to green 0, as
    // the second row shows.
    const Bytes packed = {0xFE, 0x11,          0x02, 1, 2, 3,  // red
                          0x80, 0xFE, 0x22,    /* empty */      // green
                          0xFE, 0x33,          0xFE, 0x44};     // blue
    data.insert(data.end(), packed.begin(), packed.end());
    // Compression 1 selects PackBits, and width 3 makes each row decode to exactly 3 bytes per
    // plane.
    const auto rgb = Load(Psd({.Width = 3, .Height = 2, .Compression = 1}, data));
    EXPECT_EQ(Row(*rgb, 0), (std::vector<TColor32>{0xFF112233, 0xFF112233, 0xFF112233}));
    EXPECT_EQ(Row(*rgb, 1), (std::vector<TColor32>{0xFF010044, 0xFF020044, 0xFF030044}));
    EXPECT_EQ(rgb->ImageProperties().Compression, ckPackBits);
}

TEST(PsdReader, ReadsFromTheStreamPosition)
{
    const Bytes file = Psd({.Channels = 1, .Mode = 1}, {0x10, 0xF0});
    Bytes embedded = {'j', 'u', 'n', 'k'};
    embedded.insert(embedded.end(), file.begin(), file.end());
    TMemoryStream stream(embedded);
    // The probe reads from the current position: at 0 it sees the junk, and at 4 it sees the
    // signature.
    EXPECT_FALSE(TOrvoPSDGraphic::ProbeStream(stream));
    stream.SetPosition(4);
    EXPECT_TRUE(TOrvoPSDGraphic::ProbeStream(stream));
    TOrvoPSDGraphic psd;
    ASSERT_TRUE(psd.ReadPropertiesFromStream(stream, 0));
    // Reading the properties leaves the stream where it was, so LoadFromStream below starts at the
    // signature again.
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(psd.ImageProperties().ColorModel, cmGray);
    EXPECT_EQ(psd.ImageProperties().Flags, ofBigEndian);
    EXPECT_EQ(psd.ChannelCount(), 1);
    psd.LoadFromStream(stream);
    EXPECT_EQ(Row(psd, 0), (std::vector<TColor32>{0xFF101010, 0xFFF0F0F0}));

    // A lower-case signature passes the probe but is not read.
    Bytes lower = file;
    // With byte 1 lower-cased, the probe accepts the file while ReadPropertiesFromStream returns
    // false, so a probe match alone does not mean the file will read.
    lower[1] = 'b';
    TMemoryStream lowerStream(lower);
    EXPECT_TRUE(TOrvoPSDGraphic::ProbeStream(lowerStream));
    EXPECT_FALSE(psd.ReadPropertiesFromStream(lowerStream, 0));
}

TEST(PsdReader, DamagedFilesFailCleanly)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message; // "" for a colour-manager error
    };
    const char* const invalid = "Cannot load image. Invalid or unexpected PSD or PDD image format.";
    const char* const shortData = "Stream read error in PSD or PDD file.";
    const char* const badColor = "Invalid color format in PSD or PDD file.";
    // The default 2 x 1 RGB file is 46 bytes: the 26-byte header, three empty length blocks, the
    // compression word and 6 samples. Several cases cut it at fixed points.
    const Bytes rgb = Psd({}, {1, 2, 3, 4, 5, 6});
    Bytes packedTable;
    // Three lengths of 2, one row per channel, for the PackBits cases.
    for (int i = 0; i < 3; ++i)
        Put16(packedTable, 2);
    // 13000 zero lengths form a complete table for 13000 rows of one channel in which every row is
    // empty.
    Bytes zeroLengths(2 * 13000, 0);
    // A cut at 20 bytes ends inside the header. A cut at 30 keeps the colour mode length (26 + 4)
    // but not the next block. One byte short drops the last blue sample. Version 2 has its own
    // message, and other unknown versions get the generic one. Channel counts below what the mode
    // needs (three for CMYK, two for RGB, none for grey) give the colour message. Mode 5 fails in
    // the colour manager, hence the empty message.
    const Case cases[] = {
        {"not a Photoshop file", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, invalid},
        {"lower-case signature", [&] { Bytes b = rgb; b[1] = 'b'; return b; }(), invalid},
        {"large document", Psd({.Version = 2}, {1, 2, 3, 4, 5, 6}), "(PSB) are not supported"},
        {"unknown version", Psd({.Version = 3}, {1, 2, 3, 4, 5, 6}), invalid},
        {"header cut short", Bytes(rgb.begin(), rgb.begin() + 20), shortData},
        {"colour mode data past the end", Bytes(rgb.begin(), rgb.begin() + 30), shortData},
        {"pixels cut short", Bytes(rgb.begin(), rgb.end() - 1), shortData},
        {"PackBits table cut short", Psd({.Compression = 1}, {0, 2, 0, 2}), shortData},
        {"PackBits lengths past the end", Psd({.Compression = 1}, [&] { Bytes b = packedTable; b.insert(b.end(), {0xFF, 1, 0xFF, 2}); return b; }()), shortData},
        {"huge declared size, no pixels to fill it", Psd({.Channels = 1, .Width = 13000, .Height = 13000, .Mode = 1, .Compression = 1}, zeroLengths), shortData},
        {"huge declared size", Psd({.Width = 100000, .Height = 100000}, {}), "Image too large"},
        {"zero width", Psd({.Width = 0}, {}), "Invalid image size"},
        {"CMYK with three channels", Psd({.Channels = 3, .Mode = 4}, Bytes(8, 0)), badColor},
        {"RGB with two channels", Psd({.Channels = 2}, Bytes(6, 0)), badColor},
        {"no channels", Psd({.Channels = 0, .Mode = 1}, Bytes(2, 0)), badColor},
        {"ZIP compressed", Psd({.Compression = 2}, Bytes(6, 0)), "Compression method 2"},
        {"32 bits per channel", Psd({.Depth = 32}, Bytes(24, 0)), "32 bits per channel"},
        {"1-bit grey", Psd({.Channels = 1, .Depth = 1, .Mode = 1}, Bytes(1, 0)), "1 bits per channel"},
        {"unknown colour mode", Psd({.Mode = 5}, Bytes(6, 0)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TOrvoPSDGraphic>(c.File, c.Message);
    }
}

// Files ImageMagick writes, read back by ImageMagick and by us.
TEST(PsdReader, ReadsWhatImageMagickWrites)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    struct Case {
        const char* Name;
        const char* Options;
        TPixelFormat Format;
        int Tolerance; // ImageMagick rounds CMYK and 16-bit samples where we truncate
        // The picture ImageMagick was given is the reference where it cannot
        // read its own file: indexed files (it refuses them) and the colours
        // of translucent pixels (it writes them as they are but reads them
        // back as if Photoshop had matted them with white).
        bool AgainstSource = false;
    };
    // Options are passed to ImageMagick unchanged. In the RGBA case, -fx 'i/w' sets alpha to the
    // column's fraction of the width, so alpha rises across each row.
    const Case cases[] = {
        {"RGB raw", "-compress None", pf24bit, 0},
        {"RGB PackBits", "-compress RLE", pf24bit, 0},
        {"grey", "-colorspace Gray", pf8bit, 0},
        {"RGBA", "-alpha set -channel A -fx 'i/w' +channel", pf32bit, 1, true},
        {"CMYK", "-colorspace CMYK", pf24bit, 1},
        {"CMYK raw, 16 bits", "-colorspace CMYK -depth 16 -compress None", pf24bit, 1},
        {"RGB, 16 bits", "-depth 16", pf24bit, 1},
        {"grey, 16 bits", "-colorspace Gray -depth 16 -compress None", pf8bit, 1},
        {"indexed", "-colors 40 -type Palette", pf8bit, 0, true},
        {"bitmap", "-monochrome -depth 1", pf1bit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One path serves every case and is overwritten each time. The PSD is loaded before any
        // reference image is made.
        const std::string name = dir.File("image.psd");
        // rose: is ImageMagick's built-in sample image, and the ! forces exactly 37 x 23
        // regardless of aspect ratio.
        ASSERT_EQ(RunCommand(ImageMagick() + " rose: -resize 37x23! " + c.Options + " " + Quote(name) + " 2>/dev/null"),
                  0);
        TOrvoPSDGraphic psd;
        psd.LoadFromFile(name);
        const std::string source = dir.File("source.png");
        if (c.AgainstSource) {
            // The same picture with the same options, written as RGBA PNG, becomes the reference
            // in place of the PSD.
            ASSERT_EQ(RunCommand(ImageMagick() + " rose: -resize 37x23! " + c.Options + " " + Quote("PNG32:" + source) +
                                 " 2>/dev/null"),
                      0);
        }
        const RasterImage reference = DecodeWithImageMagick(c.AgainstSource ? source : name);
        ASSERT_EQ(psd.Width(), 37);
        ASSERT_EQ(psd.Height(), 23);
        ASSERT_EQ(reference.Width, 37);
        EXPECT_EQ(psd.PixelFormat(), c.Format);
        // Alpha is expected exactly when the format is 32-bit, which among these cases is only
        // RGBA.
        EXPECT_EQ(psd.HasAlphaChannel(), c.Format == pf32bit);
        for (int y = 0; y < 23; ++y) {
            const std::vector<TColor32> row = Row(psd, y);
            for (int x = 0; x < 37; ++x) {
                const TColor32 ours = row[static_cast<size_t>(x)];
                // All four reference channels are read as bytes. Alpha must match exactly, and the
                // colours must lie within the case's tolerance.
                const uint8_t theirs[] = {reference.At(x, y, 0), reference.At(x, y, 1), reference.At(x, y, 2),
                                          reference.At(x, y, 3)};
                ASSERT_NEAR(RedComponent(ours), theirs[0], c.Tolerance) << x << "," << y;
                ASSERT_NEAR(GreenComponent(ours), theirs[1], c.Tolerance) << x << "," << y;
                ASSERT_NEAR(BlueComponent(ours), theirs[2], c.Tolerance) << x << "," << y;
                ASSERT_EQ(AlphaComponent(ours), theirs[3]) << x << "," << y;
            }
        }
    }
}

// Every corpus file loads or fails with an exception; the files ImageMagick
// wrote load with the pixels ImageMagick reads (colours where opaque).
TEST(PsdReader, CorpusFilesLoadOrFailCleanly)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/psd"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    const bool compare = HaveTool(ImageMagick());
    int loaded = 0, compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/psd")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".psd")
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        // Only files under a generated folder must load and are compared; others may be refused,
        // as long as the refusal is thrown as Exception.
        const bool generated = path.find("/generated/") != std::string::npos;
        TOrvoPSDGraphic psd;
        try {
            psd.LoadFromFile(path);
            ++loaded;
        } catch (const Exception& e) {
            EXPECT_FALSE(generated) << e.Message();
            continue;
        }
        // Files outside the generated folder, or every file when ImageMagick is absent, are only
        // loaded.
        if (!generated || !compare)
            continue;
        RasterImage reference;
        try {
            reference = DecodeWithImageMagick(path);
        } catch (const std::runtime_error&) {
            continue; // ImageMagick cannot read back its own indexed files
        }
        ASSERT_EQ(reference.Width, psd.Width());
        ASSERT_EQ(reference.Height, psd.Height());
        // A bool converted to int: the tolerance is 1 for 16-bit or CMYK files and 0 otherwise.
        const int tolerance = psd.ImageProperties().BitsPerSample == 16 || psd.ImageProperties().ColorModel == cmCMYK;
        for (int y = 0; y < psd.Height(); ++y) {
            const std::vector<TColor32> row = Row(psd, y);
            for (int x = 0; x < psd.Width(); ++x) {
                const TColor32 ours = row[static_cast<size_t>(x)];
                // Alpha must agree everywhere, but colours are compared only where fully opaque,
                // as with the translucent pixels in the RGBA case above.
                ASSERT_EQ(AlphaComponent(ours), reference.At(x, y, 3)) << x << "," << y;
                if (AlphaComponent(ours) != 255)
                    continue;
                ASSERT_NEAR(RedComponent(ours), reference.At(x, y, 0), tolerance) << x << "," << y;
                ASSERT_NEAR(GreenComponent(ours), reference.At(x, y, 1), tolerance) << x << "," << y;
                ASSERT_NEAR(BlueComponent(ours), reference.At(x, y, 2), tolerance) << x << "," << y;
            }
        }
        ++compared;
    }
    // At least 11 files must load, and with ImageMagick at least 10 must be compared, so an empty
    // or misplaced corpus does not pass quietly.
    EXPECT_GT(loaded, 10);
    if (compare) {
        EXPECT_GE(compared, 10);
    }
}
