// TBitmap: pixel formats and their conversions, and BMP files checked against
// independent encoders and decoders (ImageMagick, netpbm).

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "BmpCodec.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

using PixelFn = std::function<TColor32(int x, int y)>;

// A colourful pattern with every channel varying.
TColor32 TrueColorPattern(int x, int y)
{
    // Each channel varies with a different stride, so neighbouring pixels differ in all three. For
    // example, (0,0) gives Color32(5, 3, 0) and (1,0) gives Color32(28, 3, 3). The casts wrap each
    // value modulo 256.
    return Color32(static_cast<uint8_t>(x * 23 + 5), static_cast<uint8_t>(y * 41 + 3),
                   static_cast<uint8_t>((x * y * 7 + x * 3) & 255));
}

// Twelve colours, for the indexed encoders.
TColor32 FewColorPattern(int x, int y)
{
    static const TColor32 colors[12] = {
        Color32(0, 0, 0),     Color32(255, 255, 255), Color32(200, 10, 10), Color32(10, 200, 10),
        Color32(10, 10, 200), Color32(250, 250, 0),   Color32(0, 128, 128), Color32(128, 0, 128),
        Color32(90, 90, 90),  Color32(255, 128, 0),   Color32(30, 60, 90),  Color32(180, 200, 220),
    };
    // x / 2 keeps each colour for two adjacent pixels, and y * 3 shifts each row. For example,
    // (5,1) picks index (2 + 3) % 12 = 5, Color32(250, 250, 0). With 12 colours the pattern fits a
    // 4-bit palette exactly, which the lossless indexed cases rely on.
    return colors[(x / 2 + y * 3) % 12];
}

TColor32 AlphaPattern(int x, int y)
{
    // Starts from the true-colour pattern, so the RGB of an alpha case matches the non-alpha
    // pattern at the same place.
    TColor32 c = TrueColorPattern(x, y);
    // Alpha varies across the image, for example 37 at (1,0) and 91 at (0,1), so a decoder that
    // drops or misplaces it fails.
    uint8_t alpha = static_cast<uint8_t>((x * 37 + y * 91) & 255);
    // Masking to the low 24 bits clears whatever Color32 put in the top byte before the computed
    // alpha is ORed in there.
    return (c & 0xFFFFFFu) | (static_cast<TColor32>(alpha) << 24);
}

// At 24 bits a row is 33 bytes, padded to 36. At 1 bit a row is 2 bytes, padded to 4.
constexpr int kWidth = 11; // odd, so rows carry padding in every depth
constexpr int kHeight = 6;

// Writes a PPM (or a PAM with alpha) of the pattern for the encoders.
void WritePattern(const std::string& path, const PixelFn& fn, bool alpha)
{
    // P6 is binary PPM with 3 samples per pixel. The P7 PAM header declares 4 samples (RGB_ALPHA),
    // which WritePattern only emits when alpha is set. MAXVAL 255 means one byte per sample.
    std::string head = alpha ? "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                                   "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                             : "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    // The header bytes come first, and the samples are appended after them in row-major order: 66
    // pixels give 198 bytes, or 264 with alpha.
    std::vector<uint8_t> data(head.begin(), head.end());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            TColor32 c = fn(x, y);
            data.push_back(RedComponent(c));
            data.push_back(GreenComponent(c));
            data.push_back(BlueComponent(c));
            if (alpha)
                data.push_back(AlphaComponent(c));
        }
    WriteBytes(path, data);
}

TBitmap LoadBmpBytes(const std::vector<uint8_t>& bytes)
{
    // Exceptions from LoadFromStream propagate to the caller, and the damaged-file tests rely on
    // that.
    TMemoryStream stream(bytes);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    return bitmap;
}

std::vector<uint8_t> SaveBmpBytes(TBitmap& bitmap)
{
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    // Returns the stream's contents as the encoded file, exactly as SaveToStream wrote it.
    return stream.TakeBytes();
}

TBitmap MakeBitmap(TPixelFormat format, int width, int height, const PixelFn& fn)
{
    // The bitmap is created directly in the target format, so WriteRow32 converts each 32-bit row
    // into that format.
    TBitmap bitmap(width, height, format);
    // One row buffer is reused for every row, since WriteRow32 takes the row as a pointer.
    std::vector<TColor32> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = fn(x, y);
        // Rows are written top to bottom in bitmap coordinates, whatever the storage order of the
        // format.
        bitmap.WriteRow32(y, row.data());
    }
    return bitmap;
}

std::vector<TColor32> AllPixels(const TBitmap& bitmap)
{
    // The result is row-major with Width entries per row, so pixel (x,y) sits at y * Width + x.
    // Comparing two such vectors compares every pixel and the size.
    std::vector<TColor32> pixels(static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRow32(y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.Width()));
    return pixels;
}

// Compares our decoding with an independent one; reports the first few
// differences. With fewer significant bits the decoders may scale a channel
// differently (bit replication, truncation, rounding) but must agree on the
// stored code: its top bits.
void ExpectSamePixels(const TBitmap& ours, const RasterImage& theirs, bool compareAlpha, int significantBits = 8)
{
    // For example, significantBits 5 gives drop 3, so 0xF8 and 0xFF both compare as 31.
    int drop = 8 - significantBits;
    // ASSERT_EQ returns from this void function on a size mismatch, before the pixel loop can
    // index past either image.
    ASSERT_EQ(ours.Width(), theirs.Width);
    ASSERT_EQ(ours.Height(), theirs.Height);
    std::vector<TColor32> pixels = AllPixels(ours);
    int reported = 0;
    for (int y = 0; y < theirs.Height; ++y)
        for (int x = 0; x < theirs.Width; ++x) {
            TColor32 c = pixels[static_cast<size_t>(y) * static_cast<size_t>(theirs.Width) + static_cast<size_t>(x)];
            // A reference with one or two channels is grey, so each of our three channels is
            // compared with its channel 0.
            int channels = theirs.Channels >= 3 ? 3 : 1;
            uint8_t mine[4] = {RedComponent(c), GreenComponent(c), BlueComponent(c), AlphaComponent(c)};
            bool same = true;
            for (int ch = 0; ch < 3; ++ch)
                same &= (mine[ch] >> drop) == (theirs.At(x, y, channels == 3 ? ch : 0) >> drop);
            // Alpha is compared only when asked for and when the reference carries alpha, in its
            // last channel (4 for RGBA, 2 for grey plus alpha).
            if (compareAlpha && (theirs.Channels == 4 || theirs.Channels == 2))
                same &= (mine[3] >> drop) == (theirs.At(x, y, theirs.Channels - 1) >> drop);
            // The increment runs only for differing pixels, so at most five failures are printed,
            // while every difference still counts against the test.
            if (!same && reported++ < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") ours " << std::hex << c << " theirs "
                              << int(theirs.At(x, y, 0)) << "," << int(theirs.At(x, y, channels == 3 ? 1 : 0)) << ","
                              << int(theirs.At(x, y, channels == 3 ? 2 : 0));
        }
}

RasterImage DecodeWithBmptoppm(const std::string& path)
{
    std::string out = path + ".ppm";
    // Piping through ppmtoppm leaves a PPM file for ReadPnmFile. A nonzero exit status of the
    // pipeline becomes an exception naming the file.
    if (Run("bmptoppm " + Quote(path) + " 2>/dev/null | ppmtoppm > " + Quote(out)) != 0)
        throw std::runtime_error("bmptoppm could not decode " + path);
    return ReadPnmFile(out);
}

bool HaveEncoders()
{
    // The encoder tests need all three tools, so one missing tool skips them as a group.
    return HaveTool("convert-im6.q16") && HaveTool("ppmtobmp") && HaveTool("bmptoppm");
}

// ---------------------------------------------------------------------------
// Files written by independent encoders

struct EncoderCase {
    const char* Name;
    const char* Command; // %IN and %OUT are replaced; "im" stands for ImageMagick
    PixelFn Pattern;
    bool Alpha; // the pattern has alpha, and the result must keep it
    TPixelFormat Expected;
};

std::string Expand(std::string command, const std::string& in, const std::string& out)
{
    // Each pass searches again from the start and replaces every occurrence of the key.
    auto replace = [&](const std::string& key, const std::string& value) {
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), value);
    };
    replace("%IN", Quote(in));
    replace("%OUT", Quote(out));
    // Only a leading "im " is rewritten. substr(2) keeps the space, so "im 'a' BMP3:'b'" becomes
    // the ImageMagick command followed by " 'a' BMP3:'b'".
    if (command.rfind("im ", 0) == 0)
        command = ImageMagick() + command.substr(2);
    return command;
}

// googletest uses this overload to print a case as its name instead of as raw bytes.
void PrintTo(const EncoderCase& c, std::ostream* os)
{
    *os << c.Name;
}

class EncodedBmp : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncodedBmp, DecodesLikeImageMagick)
{
    if (!HaveEncoders())
        RASTIVA_SKIP_MISSING() << "ImageMagick or netpbm missing";
    const EncoderCase& c = GetParam();
    TempDir dir;
    // An alpha pattern must go through PAM, because PPM has no alpha sample.
    std::string in = dir.File(c.Alpha ? "in.pam" : "in.ppm"), out = dir.File("out.bmp");
    WritePattern(in, c.Pattern, c.Alpha);
    // The command is printed on failure, since its error output is discarded.
    ASSERT_EQ(testsupport::Run(Expand(c.Command, in, out) + " 2>/dev/null"), 0) << c.Command;

    TBitmap bitmap;
    bitmap.LoadFromFile(out);
    EXPECT_EQ(bitmap.PixelFormat(), c.Expected);
    EXPECT_EQ(bitmap.HasAlphaChannel(), c.Alpha);
    ExpectSamePixels(bitmap, DecodeWithImageMagick(out), c.Alpha);
    // Every case is lossless for its pattern, so the pixels are the pattern's too.
    EXPECT_EQ(AllPixels(bitmap), AllPixels(MakeBitmap(pf32bit, kWidth, kHeight, c.Pattern)));
}

// The third argument names each instantiated test after its case, for example
// Encoders/EncodedBmp.DecodesLikeImageMagick/im_bmp3_rle8.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodedBmp,
    testing::Values(EncoderCase{"im_bmp3_24", "im %IN -type truecolor BMP3:%OUT", TrueColorPattern, false, pf24bit},
                    EncoderCase{"im_bmp3_8", "im %IN -type palette BMP3:%OUT", TrueColorPattern, false, pf8bit},
                    EncoderCase{"im_bmp3_rle8", "im %IN -type palette -compress RLE BMP3:%OUT", TrueColorPattern, false,
                                pf8bit},
                    EncoderCase{"im_bmp3_4", "im %IN -type palette BMP3:%OUT", FewColorPattern, false, pf4bit},
                    EncoderCase{"im_bmp5_4", "im %IN -type palette BMP:%OUT", FewColorPattern, false, pf4bit},
                    EncoderCase{"im_bmp5_rgba", "im %IN BMP:%OUT", AlphaPattern, true, pf32bit},
                    EncoderCase{"im_bmp2_24", "im %IN BMP2:%OUT", TrueColorPattern, false, pf24bit},
                    EncoderCase{"im_bmp2_4", "im %IN -type palette BMP2:%OUT", FewColorPattern, false, pf4bit},
                    EncoderCase{"netpbm_8", "ppmtobmp -bpp 8 %IN > %OUT", FewColorPattern, false, pf8bit},
                    EncoderCase{"netpbm_4", "ppmtobmp -bpp 4 %IN > %OUT", FewColorPattern, false, pf4bit},
                    EncoderCase{"netpbm_24", "ppmtobmp -bpp 24 %IN > %OUT", TrueColorPattern, false, pf24bit},
                    EncoderCase{"netpbm_os2_8", "ppmtobmp -os2 -bpp 8 %IN > %OUT", FewColorPattern, false, pf8bit},
                    EncoderCase{"netpbm_os2_24", "ppmtobmp -os2 -bpp 24 %IN > %OUT", TrueColorPattern, false, pf24bit}),
    [](const auto& test) { return std::string(test.param.Name); });

// Encodings that lose precision: compare with the independent decoder only.
struct LossyCase {
    const char* Name;
    const char* Command;
    bool Alpha;
    TPixelFormat Expected;
    // The bits per channel the file keeps, passed to ExpectSamePixels so that only the top bits
    // are compared.
    int SignificantBits;
    // The file as written keeps an alpha channel: not every alpha sample is 0.
    bool AlphaChannel;
};

void PrintTo(const LossyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LossyEncodedBmp : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyEncodedBmp, DecodesLikeImageMagick)
{
    if (!HaveEncoders())
        RASTIVA_SKIP_MISSING() << "ImageMagick or netpbm missing";
    const LossyCase& c = GetParam();
    TempDir dir;
    std::string in = dir.File(c.Alpha ? "in.pam" : "in.ppm"), out = dir.File("out.bmp");
    // Lossy cases use only the true-colour or alpha pattern, never the twelve-colour one.
    WritePattern(in, c.Alpha ? AlphaPattern : TrueColorPattern, c.Alpha);
    ASSERT_EQ(testsupport::Run(Expand(c.Command, in, out) + " 2>/dev/null"), 0) << c.Command;
    TBitmap bitmap;
    bitmap.LoadFromFile(out);
    EXPECT_EQ(bitmap.PixelFormat(), c.Expected);
    EXPECT_EQ(bitmap.HasAlphaChannel(), c.AlphaChannel);
    // Alpha is compared only when our reader reports an alpha channel. A case whose alpha was lost
    // is checked below instead.
    ExpectSamePixels(bitmap, DecodeWithImageMagick(out), c.AlphaChannel, c.SignificantBits);
    // When the input had alpha but the file ends up without an alpha channel, every loaded pixel
    // must be fully opaque.
    if (c.Alpha && !c.AlphaChannel) {
        for (TColor32 pixel : AllPixels(bitmap)) {
            ASSERT_EQ(AlphaComponent(pixel), 255) << std::hex << pixel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, LossyEncodedBmp,
    testing::Values(LossyCase{"im_1bit", "im %IN -monochrome BMP3:%OUT", false, pf1bit, 8, false},
                    LossyCase{"netpbm_1bit", "im %IN -monochrome ppm:- | ppmtobmp -bpp 1 > %OUT", false, pf1bit, 8,
                              false},
                    LossyCase{"im_rgb565", "im %IN -define bmp:subtype=RGB565 BMP:%OUT", false, pf16bit, 5, false},
                    LossyCase{"im_rgb555", "im %IN -define bmp:subtype=RGB555 BMP:%OUT", false, pf15bit, 5, false},
                    LossyCase{"im_argb4444", "im %IN -define bmp:subtype=ARGB4444 BMP:%OUT", true, pf32bit, 4, true},
                    // ImageMagick sets the alpha bit only where alpha is 255, which no
                    // pixel of the pattern has: an alpha mask over samples all 0, read
                    // opaque (ImageMagick shows the file wholly transparent).
                    LossyCase{"im_argb1555", "im %IN -define bmp:subtype=ARGB1555 BMP:%OUT", true, pf32bit, 5, false}),
    [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------
// What we write, read by independent decoders

class WrittenBmp : public testing::TestWithParam<TPixelFormat> {};

TEST_P(WrittenBmp, IndependentDecodersAgree)
{
    if (!HaveEncoders())
        RASTIVA_SKIP_MISSING() << "ImageMagick or netpbm missing";
    TPixelFormat format = GetParam();
    // Only pf32bit can hold alpha, so it alone gets the alpha pattern. The other formats reduce
    // the true-colour pattern in MakeBitmap, and it is that reduced bitmap that the decoders must
    // reproduce.
    TBitmap bitmap = MakeBitmap(format, kWidth, kHeight, format == pf32bit ? AlphaPattern : TrueColorPattern);
    TempDir dir;
    std::string path = dir.File("ours.bmp");
    bitmap.SaveToFile(path);

    // ImageMagick takes the fourth byte of a 32-bit BI_RGB file as alpha only
    // sometimes; the colour must agree always.
    int bits = format == pf15bit || format == pf16bit ? 5 : 8;
    // Alpha is never compared here: the colour is the part every decoder must agree on.
    ExpectSamePixels(bitmap, DecodeWithImageMagick(path), false, bits);
    // netpbm ignores the masks that follow a 40-byte header, so it cannot read
    // 5-6-5 data in this (documented) layout.
    if (format != pf16bit)
        ExpectSamePixels(bitmap, DecodeWithBmptoppm(path), false, bits);

    // The bitmap is read back from the saved file, and the result must equal it in format, palette
    // and pixels.
    TBitmap back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.PixelFormat(), format);
    EXPECT_EQ(back.Palette(), bitmap.Palette());
    EXPECT_EQ(AllPixels(back), AllPixels(bitmap));
}

// Each format is named by its enum value, such as pf8 for the value 8 if the enum uses bit counts.
INSTANTIATE_TEST_SUITE_P(Formats, WrittenBmp,
                         testing::Values(pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit),
                         [](const auto& test) { return "pf" + std::to_string(int(test.param)); });

TEST(BmpWriter, WritesTheClassicLayout)
{
    TBitmap bitmap = MakeBitmap(pf24bit, 3, 2, TrueColorPattern);
    std::vector<uint8_t> file = SaveBmpBytes(bitmap);
    // The top byte is shifted as uint32_t because a byte promoted to int and shifted left by 24
    // could reach the sign bit.
    auto u32 = [&](size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return file[at] | file[at + 1] << 8; };
    // Three pixels take 9 bytes, padded to 12 per row; two rows follow the 14-byte file header and
    // 40-byte info header, so 78 bytes.
    ASSERT_EQ(file.size(), 14u + 40 + 2 * 12);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The header fields checked below sit at these offsets: 2 file size, 6 reserved, 10 data
    // offset, 14 info header size, 18 width, 22 height, 26 planes, 28 bits per pixel, 30
    // compression.
    EXPECT_EQ(u32(2), file.size());
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u); // positive: bottom-up
    EXPECT_EQ(u16(26), 1);
    EXPECT_EQ(u16(28), 24);
    EXPECT_EQ(u32(30), 0u); // BI_RGB
    // First stored row is the bottom row, blue first, padded to 12 bytes.
    TColor32 bottomLeft = TrueColorPattern(0, 1);
    // Data starts at offset 54, right after the two headers, since a 24-bit file has no colour
    // table.
    EXPECT_EQ(file[54], BlueComponent(bottomLeft));
    EXPECT_EQ(file[55], GreenComponent(bottomLeft));
    EXPECT_EQ(file[56], RedComponent(bottomLeft));
    // Bytes 54 to 62 hold the three pixels of the bottom row, so 63 is the first of its three
    // padding bytes.
    EXPECT_EQ(file[63], 0); // padding

    // At 16 bits the writer is expected to use BI_BITFIELDS with 5-6-5 masks rather than plain
    // BI_RGB.
    TBitmap wide = MakeBitmap(pf16bit, 3, 2, TrueColorPattern);
    std::vector<uint8_t> f16 = SaveBmpBytes(wide);
    auto w32 = [&](size_t at) { return f16[at] | f16[at + 1] << 8 | f16[at + 2] << 16 | uint32_t(f16[at + 3]) << 24; };
    EXPECT_EQ(w32(30), 3u); // BI_BITFIELDS
    // The three masks follow the 40-byte header at 54, 58 and 62, so the data offset moves to 54 +
    // 12 = 66.
    EXPECT_EQ(w32(54), 0xF800u);
    EXPECT_EQ(w32(58), 0x07E0u);
    EXPECT_EQ(w32(62), 0x001Fu);
    EXPECT_EQ(w32(10), 66u);
}

// ---------------------------------------------------------------------------
// Hand-built files for what the encoders above do not write

struct BmpBuilder {
    std::vector<uint8_t> Bytes;
    // The helpers write little-endian, low byte first, as BMP stores every field.
    void U8(uint32_t v) { Bytes.push_back(static_cast<uint8_t>(v)); }
    // U16(0x1234) appends 0x34 then 0x12.
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Raw(std::initializer_list<uint8_t> bytes) { Bytes.insert(Bytes.end(), bytes); }

    // File header and a 40-byte info header; the data offset is patched by Finish.
    void Headers(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t colorsUsed = 0)
    {
        // These three zeros are the file size, the reserved word and the data offset. The size is
        // patched by PatchFileSize and the offset by DataStartsHere.
        Raw({'B', 'M'});
        U32(0);
        U32(0);
        U32(0);
        // This is the 40-byte info header: size, width, height, planes, bit count, compression,
        // image size, two resolutions, colours used and important colours.
        U32(40);
        U32(static_cast<uint32_t>(width));
        U32(static_cast<uint32_t>(height));
        U16(1);
        U16(static_cast<uint32_t>(bits));
        // Compression sits at offset 30, the field the damaged-header table later overwrites.
        U32(compression);
        U32(0);
        U32(0);
        U32(0);
        // Colours used at offset 46 sets the length of the colour table that follows the header.
        // The RLE and top-down tests use it to give short tables.
        U32(colorsUsed);
        U32(0);
    }
    // File header and an info header of headerSize bytes (56, 108 or 124)
    // with the four masks in it; the fields after them are 0.
    void LongHeaders(uint32_t headerSize, int32_t width, int32_t height, int bits, uint32_t compression,
                     const uint32_t (&masks)[4])
    {
        // The masks are then appended right after the 40 bytes. The bytes beyond the header size
        // are zero-filled, so 56 adds nothing and 108 or 124 pad the rest with zeros.
        Headers(width, height, bits, compression);
        // The header size at offset 14 is overwritten in place, after Headers has written 40
        // there.
        std::memcpy(&Bytes[14], &headerSize, 4);
        for (uint32_t mask : masks)
            U32(mask);
        // This rule needs headerSize to be at least 56, or the resize would cut off masks already
        // written.
        Bytes.resize(14 + headerSize, 0);
    }
    void DataStartsHere()
    {
        // It must be called after the headers and colour table and before any pixel bytes, because
        // it records the current length as the offset at byte 10.
        uint32_t at = static_cast<uint32_t>(Bytes.size());
        std::memcpy(&Bytes[10], &at, 4);
    }
    void PatchFileSize()
    {
        // Only the RLE test calls this, before writing its files for ImageMagick. The other tests
        // leave the size field 0 and still expect our reader to load them.
        uint32_t size = static_cast<uint32_t>(Bytes.size());
        std::memcpy(&Bytes[2], &size, 4);
    }
    void Palette(std::initializer_list<TColor32> colors)
    {
        // Each entry takes four bytes, and its fourth, reserved byte is cleared.
        for (TColor32 c : colors)
            U32(c & 0xFFFFFFu);
    }
};

TEST(BmpReader, Rle4AndRle8EscapesMatchImageMagick)
{
    // RLE4: a run, an absolute run with padding, a delta over skipped pixels
    // (index 0), end of line, and an early end of bitmap.
    BmpBuilder rle4;
    // The picture is 8 by 4 at 4 bits, with a three-entry colour table given by colours used.
    rle4.Headers(8, 4, 4, BI_RLE4, 3);
    rle4.Palette({Color32(1, 2, 3), Color32(255, 0, 0), Color32(0, 0, 255)});
    rle4.DataStartsHere();
    rle4.Raw({5, 0x12, 0, 3, 0x21, 0x20, 0, 0}); // bottom row: 1 2 1 2 1, absolute 2 1 2, end of line
    rle4.Raw({0, 2, 2, 1, 3, 0x11, 0, 0});       // delta to x 2 two rows up: 1 1 1, end of line
    rle4.Raw({8, 0x22, 0, 1});                   // top row: eight 2s, end of bitmap
    // RLE8: a run, an odd absolute run, a delta over a whole row.
    BmpBuilder rle8;
    // The picture is 6 by 3, so its bottom row is y 2 in bitmap coordinates.
    rle8.Headers(6, 3, 8, BI_RLE8, 3);
    rle8.Palette({Color32(9, 9, 9), Color32(0, 255, 0), Color32(200, 100, 50)});
    rle8.DataStartsHere();
    // The absolute run 0, 3 carries three index bytes and one pad byte, because absolute runs end
    // on a 16-bit boundary.
    rle8.Raw({3, 1, 0, 3, 2, 0, 1, 0, 0, 0}); // bottom row: 1 1 1, absolute 2 0 1 (padded), end of line
    rle8.Raw({0, 2, 1, 1, 5, 2, 0, 1});       // delta one right and one up; five 2s; end of bitmap

    // Each file is both written to disk for ImageMagick and loaded by us from the same bytes, so
    // the two decodings start from identical data.
    for (BmpBuilder* file : {&rle4, &rle8}) {
        TempDir dir;
        std::string path = dir.File("rle.bmp");
        // The file size is patched before writing, so ImageMagick sees a consistent header.
        file->PatchFileSize();
        WriteBytes(path, file->Bytes);
        TBitmap bitmap = LoadBmpBytes(file->Bytes);
        EXPECT_EQ(bitmap.PixelFormat(), file == &rle4 ? pf4bit : pf8bit);
        if (HaveTool("convert-im6.q16"))
            ExpectSamePixels(bitmap, DecodeWithImageMagick(path), false);
    }
    TBitmap bitmap = LoadBmpBytes(rle8.Bytes);
    // Bottom row, traced: three 1s, then absolute 2, 0, 1, so x 3 holds index 2.
    EXPECT_EQ(bitmap.GetPixel(3, 2), RGB(200, 100, 50)); // bottom row, index 2
    // After the end of line the cursor is at x 0 of row y 1, and the delta moves it to x 1 of row
    // y 0. All of row y 1 is thus never written.
    EXPECT_EQ(bitmap.GetPixel(5, 1), RGB(9, 9, 9));      // skipped by the delta: index 0
    // On row y 0 the delta skipped x 0, and the five 2s fill x 1 to 5.
    EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(bitmap.GetPixel(1, 0), RGB(200, 100, 50));

    // An early end of bitmap leaves the rest at index 0 (ImageMagick calls
    // such a file short, so only our own reading is checked).
    rle8.Bytes.resize(rle8.Bytes.size() - 8);
    // The last eight bytes (delta, run, end) are dropped and replaced by two 1s at the start of
    // row y 1, then end of bitmap.
    rle8.Raw({2, 1, 0, 1});
    bitmap = LoadBmpBytes(rle8.Bytes);
    // Only x 0 and 1 of row y 1 are written. Every later pixel, including all of row y 0, keeps
    // index 0.
    EXPECT_EQ(bitmap.GetPixel(0, 1), RGB(0, 255, 0));
    EXPECT_EQ(bitmap.GetPixel(2, 1), RGB(9, 9, 9));
    EXPECT_EQ(bitmap.GetPixel(5, 0), RGB(9, 9, 9));
}

TEST(BmpReader, BitfieldsOfAnyWidthScaleToEightBits)
{
    // 32-bit 10-10-10-2 and 16-bit 4-4-4-4 with alpha; 16-bit 6-5-5 without.
    struct Case {
        // The bit count is 32 or 16. The four masks are red, green, blue and alpha, in that order.
        int Bits;
        uint32_t Masks[4];
        uint32_t Pixel;
        TColor32 Expected;
        TPixelFormat Format;
    } cases[] = {
        {32,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         (1023u << 20) | (512u << 10) | 0 | (1u << 30),
         Color32(255, 128, 0, 85),
         pf32bit},
        {16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F70, Color32(255, 119, 0, 136), pf32bit},
        {16, {0xFC00, 0x03E0, 0x001F, 0}, (63u << 10) | (16u << 5) | 31, Color32(255, 132, 255), pf24bit},
    };
    for (const Case& c : cases) {
        BmpBuilder file;
        // BI_ALPHABITFIELDS after a 40-byte header means four masks follow the header, written
        // just below.
        file.Headers(1, 1, c.Bits, BI_ALPHABITFIELDS);
        for (uint32_t mask : c.Masks)
            file.U32(mask);
        file.DataStartsHere();
        // A 16-bit pixel is masked to its two bytes, and U32 adds two zero bytes after it, making
        // one 4-byte row.
        file.U32(c.Pixel & (c.Bits == 16 ? 0xFFFF : 0xFFFFFFFF)); // one padded row
        TBitmap bitmap = LoadBmpBytes(file.Bytes);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        TColor32 got;
        // Traced values. In 10-10-10-2, green 512 of 1023 rounds to 128 and alpha 1 of 3 gives 85.
        // In 0x8F70 as 4-4-4-4, alpha 8 gives 136, red 15 gives 255, green 7 gives 119. In 6-5-5
        // with no alpha mask, green 16 of 31 gives 132 and the format is pf24bit.
        bitmap.ReadRow32(0, &got);
        EXPECT_EQ(got, c.Expected) << std::hex << got;
    }
}

TEST(BmpReader, ThirtyTwoBitWithoutAlphaMaskLoadsOpaqueWhenAllAlphaIsZero)
{
    auto make = [](uint8_t alphaOfSecond) {
        BmpBuilder file;
        // A plain 32-bit BI_RGB file has no masks; each pixel is stored as blue, green, red, then
        // a fourth byte.
        file.Headers(2, 1, 32, BI_RGB);
        file.DataStartsHere();
        // The bytes 10, 20, 30 read as Color32(30, 20, 10), confirming blue-first order.
        file.Raw({10, 20, 30, 0, 40, 50, 60, alphaOfSecond});
        return LoadBmpBytes(file.Bytes);
    };
    TColor32 row[2];
    make(0).ReadRow32(0, row);
    // With every fourth byte 0, the picture loads fully opaque instead of fully transparent.
    EXPECT_EQ(row[0], Color32(30, 20, 10, 255));
    EXPECT_EQ(row[1], Color32(60, 50, 40, 255));
    make(128).ReadRow32(0, row);
    // Once any fourth byte is nonzero, all of them are taken as alpha as stored, so the first
    // pixel becomes fully transparent.
    EXPECT_EQ(row[0], Color32(30, 20, 10, 0));
    EXPECT_EQ(row[1], Color32(60, 50, 40, 128));
}

TEST(BmpReader, DeclaredAlphaMaskIsTheAlphaChannelUnlessAllZero)
{
    // Masks are listed red, green, blue, alpha, matching LongHeaders and the order written after a
    // 40-byte header.
    const uint32_t argb32[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const uint32_t argb4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const uint32_t argb1555[4] = {0x7C00, 0x03E0, 0x001F, 0x8000};
    // Red in the top byte, alpha below it (BMP Suite's rgba32h56 layout).
    const uint32_t ragb32[4] = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
    struct Case {
        const char* Name;
        uint32_t HeaderSize;
        int Bits;
        uint32_t Compression;
        // This binds a reference to one of the mask arrays above, which outlive the loop.
        const uint32_t (&Masks)[4];
        uint32_t Pixels[2]; // one row, as stored
        TColor32 Expected[2];
        bool Alpha;
    } cases[] = {
        {"v5 32-bit", 124, 32, BI_BITFIELDS, argb32,
         {0x001E140A, 0x803C3228},
         {Color32(30, 20, 10, 0), Color32(60, 50, 40, 128)}, true},
        {"v4 16-bit 4444", 108, 16, BI_BITFIELDS, argb4444,
         {0xFF70, 0x080F},
         {Color32(255, 119, 0, 255), Color32(136, 0, 255, 0)}, true},
        {"v3 56-byte", 56, 32, BI_BITFIELDS, ragb32,
         {0xC8406432, 0x10FF0000},
         {Color32(200, 100, 50, 64), Color32(16, 0, 0, 255)}, true},
        {"alpha bit fields after a 40-byte header", 40, 32, BI_ALPHABITFIELDS, ragb32,
         {0xC8006432, 0x10010000},
         {Color32(200, 100, 50, 0), Color32(16, 0, 0, 1)}, true},
        // Declared but never filled: the colours are the picture, opaque.
        {"16-bit 1555, alpha all 0", 124, 16, BI_BITFIELDS, argb1555,
         {0x7C00, 0x001F},
         {Color32(255, 0, 0, 255), Color32(0, 0, 255, 255)}, false},
        {"32-bit, alpha all 0", 124, 32, BI_BITFIELDS, argb32,
         {0x001E140A, 0x003C3228},
         {Color32(30, 20, 10, 255), Color32(60, 50, 40, 255)}, false},
        // Without bit fields the header's alpha mask means nothing: the
        // fourth bytes load as stored, and are no alpha channel.
        {"v5 32-bit BI_RGB with padding bytes", 124, 32, BI_RGB, argb32,
         {0x001E140A, 0x803C3228},
         {Color32(30, 20, 10, 0), Color32(60, 50, 40, 128)}, false},
    };
    // Traced for ragb32: 0xC8406432 gives red 0xC8 = 200, alpha 0x40 = 64, green 0x64 = 100, blue
    // 0x32 = 50. For argb4444: 0x080F gives alpha 0, red 8 (136), blue 15 (255).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpBuilder file;
        // A 40-byte header takes its masks right after it, written here, while the longer headers
        // carry them inside via LongHeaders.
        if (c.HeaderSize == 40) {
            file.Headers(2, 1, c.Bits, c.Compression);
            for (uint32_t mask : c.Masks)
                file.U32(mask);
        } else {
            file.LongHeaders(c.HeaderSize, 2, 1, c.Bits, c.Compression, c.Masks);
        }
        file.DataStartsHere();
        for (uint32_t pixel : c.Pixels)
            c.Bits == 16 ? file.U16(pixel) : file.U32(pixel);
        TBitmap bitmap = LoadBmpBytes(file.Bytes);
        // Every case loads as pf32bit: bit fields and 32-bit BI_RGB both land there, with or
        // without alpha.
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
        EXPECT_EQ(bitmap.HasAlphaChannel(), c.Alpha);
        TColor32 row[2];
        bitmap.ReadRow32(0, row);
        EXPECT_EQ(row[0], c.Expected[0]) << std::hex << row[0];
        EXPECT_EQ(row[1], c.Expected[1]) << std::hex << row[1];
        // The alpha channel goes with the pixels into a copy, and ends with a
        // format that has no fourth byte.
        TBitmap copy(bitmap);
        EXPECT_EQ(copy.HasAlphaChannel(), c.Alpha);
        // Going through pf24bit drops the fourth byte, so the bitmap that comes back to pf32bit
        // reports no alpha channel.
        copy.SetPixelFormat(pf24bit);
        copy.SetPixelFormat(pf32bit);
        EXPECT_FALSE(copy.HasAlphaChannel());
    }
}

TEST(BmpReader, TopDownRowsShortColorTablesAndDataOffset)
{
    BmpBuilder file;
    // A negative height of -2 makes the rows top-down, and colours used 2 makes the colour table
    // two entries long.
    file.Headers(2, -2, 8, BI_RGB, 2);
    file.Palette({Color32(255, 0, 0), Color32(0, 0, 255)});
    file.Raw({0xEE, 0xEE, 0xEE, 0xEE}); // gap before the pixels, skipped by the offset
    file.DataStartsHere();
    // Each 2-pixel row of 8-bit indices is padded to 4 bytes. The first stored row is y 0 because
    // the file is top-down.
    file.Raw({0, 1, 0, 0, 1, 1, 0, 0});
    TBitmap bitmap = LoadBmpBytes(file.Bytes);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    // The short table is kept at its declared length rather than padded out to 256 entries.
    EXPECT_EQ(bitmap.Palette().size(), 2u);
    EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(bitmap.GetPixel(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(bitmap.GetPixel(0, 1), RGB(0, 0, 255));
}

TEST(BmpReader, PackedDibsAndBitmapArraysLoadLikeTheFile)
{
    TBitmap bitmap = MakeBitmap(pf4bit, 7, 3, FewColorPattern);
    std::vector<uint8_t> file = SaveBmpBytes(bitmap);
    // Without the file header (clipboard data, .dib files) the pixels follow the colour table.
    std::vector<uint8_t> packed(file.begin() + 14, file.end());
    // An OS/2 bitmap array of one image: a 14-byte array header, then the file with offsets from the array's start.
    std::vector<uint8_t> array{'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The whole file goes in right after the 14-byte array header, so every file offset shifts by
    // 14.
    array.insert(array.end(), file.begin(), file.end());
    // Only the low two bytes of the data offset are read, enough for this small file. The 14
    // accounts for the array header in front.
    uint32_t offset = 14 + (file[10] | file[11] << 8);
    // The patched offset goes into the embedded file header's data-offset field, at 14 + 10.
    std::memcpy(&array[14 + 10], &offset, 4);
    // Both forms must load exactly like the plain file: same format, palette and pixels.
    for (const auto* bytes : {&packed, &array}) {
        TBitmap loaded = LoadBmpBytes(*bytes);
        EXPECT_EQ(loaded.PixelFormat(), pf4bit);
        EXPECT_EQ(loaded.Palette(), bitmap.Palette());
        EXPECT_EQ(AllPixels(loaded), AllPixels(bitmap));
    }
}

// ---------------------------------------------------------------------------
// Damaged files

std::vector<uint8_t> EncodeWith(const std::string& command, bool fewColors)
{
    // The temporary directory is removed when this returns, after the encoded bytes have been read
    // into memory.
    TempDir dir;
    std::string in = dir.File("in.ppm"), out = dir.File("out.bmp");
    WritePattern(in, fewColors ? FewColorPattern : TrueColorPattern, false);
    // A failed encoder throws rather than returning an empty file, which would make the truncation
    // loop vacuous.
    if (Run(Expand(command, in, out) + " 2>/dev/null") != 0)
        throw std::runtime_error("encoder failed: " + command);
    return ReadBytes(out);
}

TEST(BmpReader, EveryTruncationRaises)
{
    if (!HaveEncoders())
        RASTIVA_SKIP_MISSING() << "ImageMagick or netpbm missing";
    struct Source {
        const char* Command;
        bool FewColors;
        size_t TolerableTail; // bytes a file may lose and still be whole (padding, end marker)
    } sources[] = {
        {"im %IN -type truecolor BMP3:%OUT", false, 3},
        {"im %IN -type palette -compress RLE BMP3:%OUT", false, 2},
        {"im %IN -define bmp:subtype=RGB565 BMP:%OUT", false, 2},
        {"ppmtobmp -os2 -bpp 4 %IN > %OUT", true, 2},
    };
    for (const Source& s : sources) {
        // The whole file must load first, or the truncation checks would prove nothing.
        std::vector<uint8_t> file = EncodeWith(s.Command, s.FewColors);
        ASSERT_NO_THROW(LoadBmpBytes(file)) << s.Command;
        // Every prefix shorter than size minus the tolerable tail must be refused. For example, a
        // 300-byte file with a tail of 3 checks cuts 0 to 296.
        for (size_t cut = 0; cut + s.TolerableTail < file.size(); ++cut) {
            std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
            EXPECT_THROW(LoadBmpBytes(part), EInvalidGraphic) << s.Command << " cut at " << cut;
        }
    }
}

TEST(BmpReader, DamagedHeadersRaiseInvalidGraphic)
{
    BmpBuilder base;
    // A 4 by 2 picture at 24 bits has 12-byte rows with no padding, so 24 data bytes follow offset
    // 54.
    base.Headers(4, 2, 24, BI_RGB);
    base.DataStartsHere();
    // Nonzero filler makes the pixels ordinary data, so only the damaged field can cause a
    // refusal.
    base.Bytes.resize(base.Bytes.size() + 24, 0x55);
    ASSERT_NO_THROW(LoadBmpBytes(base.Bytes));

    struct Damage {
        const char* Name;
        size_t Offset;
        std::vector<uint8_t> Bytes;
    } damages[] = {
        {"signature", 0, {'X', 'M'}},
        {"header size 0", 14, {0, 0, 0, 0}},
        {"header size 13", 14, {13, 0, 0, 0}},
        {"header size past the end", 14, {0, 0, 1, 0}},
        {"width 0", 18, {0, 0, 0, 0}},
        {"negative width", 18, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"height 0", 22, {0, 0, 0, 0}},
        {"most negative height", 22, {0, 0, 0, 0x80}},
        {"huge size", 18, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"bit count 0", 28, {0, 0}},
        {"bit count 3", 28, {3, 0}},
        {"bit count 64", 28, {64, 0}},
        {"RLE8 at 24 bits", 30, {1, 0, 0, 0}},
        {"RLE4 at 24 bits", 30, {2, 0, 0, 0}},
        {"JPEG compression", 30, {4, 0, 0, 0}},
        {"unknown compression", 30, {9, 0, 0, 0}},
        {"bit fields whose masks eat the pixels", 30, {3, 0, 0, 0}},
        {"data offset past the end", 10, {0, 1, 0, 0}},
        {"height beyond the data", 22, {3, 0, 0, 0}},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> file = base.Bytes;
        // Each damage overwrites bytes of a fresh copy of the valid file at a header offset, such
        // as 18 for width, 22 for height, 28 for bit count or 30 for compression. The huge size
        // writes 65535 into both width and height.
        std::copy(d.Bytes.begin(), d.Bytes.end(), file.begin() + static_cast<ptrdiff_t>(d.Offset));
        EXPECT_THROW(LoadBmpBytes(file), EInvalidGraphic) << d.Name;
    }

    // Run-length data that is top-down or breaks off without an end.
    BmpBuilder rle;
    // This builds a top-down (height -2) RLE8 file, 4 by 2, with a one-entry colour table.
    rle.Headers(4, -2, 8, BI_RLE8, 1);
    rle.Palette({0});
    rle.DataStartsHere();
    // The data is a run of four index 0, end of line, four index 0, end of bitmap.
    rle.Raw({4, 0, 0, 0, 4, 0, 0, 1});
    EXPECT_THROW(LoadBmpBytes(rle.Bytes), EInvalidGraphic) << "top-down RLE";
    // The height at offset 22 becomes +2, so the same data is bottom-up and must load.
    rle.Bytes[22] = 2, rle.Bytes[23] = rle.Bytes[24] = rle.Bytes[25] = 0;
    EXPECT_NO_THROW(LoadBmpBytes(rle.Bytes));
    // Dropping five bytes leaves a run of four and a lone escape byte with nothing after it, so
    // the data never ends.
    rle.Bytes.resize(rle.Bytes.size() - 5);
    EXPECT_THROW(LoadBmpBytes(rle.Bytes), EInvalidGraphic) << "RLE without end";
}

TEST(BmpReader, RandomCorruptionNeverCrashes)
{
    // Damage bytes all over a few small files: each either loads at the size
    // its untouched header declares or is refused with the platform's
    // exception, and the damage reaches both outcomes.
    BmpBuilder rle;
    rle.Headers(6, 3, 8, BI_RLE8, 2);
    rle.Palette({Color32(1, 1, 1), Color32(2, 2, 2)});
    rle.DataStartsHere();
    rle.Raw({3, 1, 0, 4, 1, 0, 1, 0, 0, 0, 0, 2, 1, 1, 2, 1, 0, 1});
    BmpBuilder fields;
    fields.Headers(3, 2, 16, BI_BITFIELDS);
    fields.U32(0xF800), fields.U32(0x07E0), fields.U32(0x001F);
    fields.DataStartsHere();
    fields.Bytes.resize(fields.Bytes.size() + 16, 0x3C);
    // A fixed seed makes every run damage the same bytes, so a failure can be reproduced.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    // The size fields are left alone: the table above covers them, and random
    // sizes would only make the test allocate large blank bitmaps.
    auto damageable = [](size_t at) { return at < 18 || at >= 26; };
    // The two sources are an RLE8 file (run, absolute run, end of line, delta, run, end of bitmap)
    // and a 5-6-5 bit-field file with 8-byte rows.
    for (const BmpBuilder* source : {&rle, &fields}) {
        // These are the sizes written into each source's untouched header, which any file that
        // loads must keep.
        const int width = source == &rle ? 6 : 3, height = source == &rle ? 3 : 2;
        int loaded = 0, refused = 0;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> file = source->Bytes;
            // Between one and three bytes are damaged per round. A hit counts only at a damageable
            // offset, so positions inside the width and height fields are drawn again.
            for (int hits = 1 + next() % 3; hits > 0;) {
                size_t at = next() % file.size();
                if (damageable(at))
                    file[at] = static_cast<uint8_t>(next()), --hits;
            }
            // Each round either loads at the declared size, is refused with an exception of the
            // platform's family, or fails the test for any other exception.
            try {
                const TBitmap bitmap = LoadBmpBytes(file);
                EXPECT_EQ(bitmap.Width(), width) << "round " << round;
                EXPECT_EQ(bitmap.Height(), height) << "round " << round;
                ++loaded;
            } catch (const Exception&) {
                ++refused;
            } catch (...) {
                ADD_FAILURE() << "round " << round << ": an exception outside the platform's family";
            }
        }
        // Both outcomes must occur in the 300 rounds, so the damage reaches the reader's checks
        // and also leaves some files loadable.
        EXPECT_GT(loaded, 0);
        EXPECT_GT(refused, 0);
    }
}

// ---------------------------------------------------------------------------
// Pixel formats

// Step v of a channel with max steps, rounded to 8 bits.
uint8_t Level(int v, int max)
{
    // The division rounds to nearest. For example, Level(16, 31) = (4080 + 15) / 31 = 132 and
    // Level(31, 31) = 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

TEST(BitmapFormats, ConversionsRoundTripThroughEveryFormat)
{
    // Colours exactly representable in each format survive a trip to pf32bit and back.
    struct Case {
        TPixelFormat Format;
        PixelFn Pattern;
    } cases[] = {
        {pf1bit, [](int x, int y) { return (x + y) % 3 ? Color32(255, 255, 255) : Color32(0, 0, 0); }},
        {pf4bit,
         [](int x, int y) {
             // Only VGA palette colours are used, so reduction to pf4bit with its default palette
             // is exact.
             TPaletteEntry e = VgaPalette()[static_cast<size_t>(x + y) % 16];
             return Color32(e.Red, e.Green, e.Blue);
         }},
        {pf8bit,
         [](int x, int y) {
             // The indices step through the 256-entry halftone palette, so every colour is exactly
             // representable in pf8bit.
             TPaletteEntry e = HalftonePalette()[static_cast<size_t>(x * 31 + y * 7) % 256];
             return Color32(e.Red, e.Green, e.Blue);
         }},
        {pf15bit,
         [](int x, int y) { return Color32(Level(x * 3 % 32, 31), Level(y * 5 % 32, 31), Level((x + y) % 32, 31)); }},
        {pf16bit,
         [](int x, int y) { return Color32(Level(x * 3 % 32, 31), Level(y * 7 % 64, 63), Level((x + y) % 32, 31)); }},
        {pf24bit, TrueColorPattern},
    };
    for (const Case& c : cases) {
        // The source is built in pf32bit from the pattern, so the colours start out exact.
        TBitmap source = MakeBitmap(pf32bit, 9, 5, c.Pattern);
        std::vector<TColor32> original = AllPixels(source);
        // Each trip converts to the case's format, then to via, then back to pf32bit. Passing
        // through pf24bit and pf32bit checks that widening keeps the reduced colours.
        for (TPixelFormat via : {c.Format, pf24bit, pf32bit}) {
            TBitmap copy(source);
            copy.SetPixelFormat(c.Format);
            copy.SetPixelFormat(via);
            copy.SetPixelFormat(pf32bit);
            EXPECT_EQ(AllPixels(copy), original) << "format " << int(c.Format) << " via " << int(via);
        }
    }
}

TEST(BitmapFormats, ReductionUsesTheDefaultPaletteOrAPaletteOfTheRightSize)
{
    // The four pixels are dark grey, near white, near red and dark blue, each close to a VGA
    // colour.
    TBitmap bitmap = MakeBitmap(pf24bit, 4, 1, [](int x, int) {
        return std::array<TColor32, 4>{Color32(10, 10, 10), Color32(240, 250, 245), Color32(250, 5, 5),
                                       Color32(0, 0, 120)}[static_cast<size_t>(x)];
    });
    TBitmap mono(bitmap);
    // With no palette set, pf1bit uses the black and white palette and maps each pixel to the
    // nearer entry.
    mono.SetPixelFormat(pf1bit);
    EXPECT_EQ(mono.Palette(), BlackWhitePalette());
    EXPECT_EQ(mono.GetPixel(0, 0), clBlack);
    EXPECT_EQ(mono.GetPixel(1, 0), clWhite);

    TBitmap vga(bitmap);
    vga.SetPixelFormat(pf4bit);
    EXPECT_EQ(vga.Palette(), VgaPalette());
    EXPECT_EQ(vga.GetPixel(2, 0), clRed);
    EXPECT_EQ(vga.GetPixel(3, 0), clNavy);

    TBitmap given(bitmap);
    TPalette palette{{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    given.SetPalette(palette);
    // A palette set before the reduction is used in place of the default one, since its four
    // entries fit in 4 bits.
    given.SetPixelFormat(pf4bit);
    EXPECT_EQ(given.Palette(), palette);
    EXPECT_EQ(given.GetPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(given.GetPixel(2, 0), RGB(255, 0, 0));

    ASSERT_EQ(HalftonePalette().size(), 256u);
    TBitmap eight(bitmap);
    eight.SetPixelFormat(pf8bit);
    EXPECT_EQ(eight.Palette(), HalftonePalette());
    // The stored index of pixel 2 must be the nearest halftone entry, and that entry is pure red.
    EXPECT_EQ(eight.ScanLine(0)[2], eight.NearestPaletteIndex(Color32(250, 5, 5)));
    EXPECT_EQ(eight.Palette()[eight.ScanLine(0)[2]], (TPaletteEntry{255, 0, 0, 0}));
}

TEST(BitmapFormats, LayoutSizeAndTransparency)
{
    TBitmap bitmap(5, 3, pfDevice);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    // Five pixels at 3 bytes take 15 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(bitmap.RowStride(), 16u);
    // Nine 1-bit pixels need 2 bytes, padded to 4. Nine 4-bit pixels need 5 bytes, padded to 8.
    EXPECT_EQ(TBitmap(9, 1, pf1bit).RowStride(), 4u);
    EXPECT_EQ(TBitmap(9, 1, pf4bit).RowStride(), 8u);
    // Three 15-bit pixels take two bytes each, so 6 bytes round up to 8.
    EXPECT_EQ(TBitmap(3, 1, pf15bit).RowStride(), 8u);

    bitmap = MakeBitmap(pf24bit, 5, 3, TrueColorPattern);
    EXPECT_EQ(bitmap.TransparentMode(), TTransparentMode::tmAuto);
    // In automatic mode the transparent colour is the pixel at (0,2), the bottom-left of this 5 by
    // 3 bitmap.
    EXPECT_EQ(bitmap.TransparentColor(), ColorFromColor32(TrueColorPattern(0, 2)));
    bitmap.SetTransparentColor(clLime);
    EXPECT_EQ(bitmap.TransparentMode(), TTransparentMode::tmFixed);
    EXPECT_EQ(bitmap.TransparentColor(), clLime);

    // Growing keeps the old pixels and zeroes the new ones; sub-byte formats too.
    for (TPixelFormat format : {pf1bit, pf4bit, pf24bit}) {
        TBitmap b = MakeBitmap(format, 5, 3, [](int x, int y) { return (x + y) % 2 ? Color32(255, 255, 255) : 0; });
        // Shrinking to 3 by 2 and then growing to 7 by 4 means only the surviving 3 by 2 corner
        // may keep white pixels; everything outside it must be zero (black).
        b.SetSize(3, 2);
        b.SetSize(7, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(b.GetPixel(x, y), (x < 3 && y < 2 && (x + y) % 2) ? clWhite : clBlack)
                    << int(format) << " at " << x << "," << y;
    }
    // A negative size throws, and a 2^20 by 2^20 size is refused as an invalid graphic.
    EXPECT_THROW(bitmap.SetSize(-1, 2), Exception);
    EXPECT_THROW(bitmap.SetSize(1 << 20, 1 << 20), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 5); // unchanged after a refused size

    TBitmap copy;
    // Assign copies the pixels and the fixed transparent colour.
    copy.Assign(bitmap);
    EXPECT_EQ(AllPixels(copy), AllPixels(bitmap));
    EXPECT_EQ(copy.TransparentColor(), clLime);
    bitmap.Clear();
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    TMemoryStream out;
    // An empty bitmap cannot be saved, so SaveToStream throws.
    EXPECT_THROW(bitmap.SaveToStream(out), Exception);
}

TEST(BitmapFormats, DrawStretchesAndSkipsTheTransparentColour)
{
    // A 2 by 2 bitmap drawn into 4 by 4 covers each target pixel block of 2 by 2 with one source
    // pixel.
    TBitmap bitmap(2, 2, pf8bit);
    TColor32 top[2] = {Color32(255, 0, 0), Color32(0, 255, 0)};
    TColor32 bottom[2] = {Color32(0, 255, 0), Color32(0, 0, 255)}; // bottom-left: the key
    bitmap.WriteRow32(0, top);
    bitmap.WriteRow32(1, bottom);
    const TColor32 grey = Color32(50, 50, 50);
    for (bool transparent : {false, true}) {
        // Bottom-left and top-right are both green, so with transparency on both are skipped and
        // the grey background shows at (0,3) and (3,0).
        bitmap.SetTransparent(transparent);
        TBitmap32 target(4, 4);
        target.Clear(grey);
        bitmap.Draw(target.Canvas(), Rect(0, 0, 4, 4));
        // Only RGB is compared, because the alpha the canvas leaves in the target is not part of
        // the check.
        auto rgb = [&](int x, int y) { return target.Pixel(x, y) & 0xFFFFFFu; };
        EXPECT_EQ(rgb(1, 1), Color32(255, 0, 0) & 0xFFFFFFu);
        EXPECT_EQ(rgb(3, 3), Color32(0, 0, 255) & 0xFFFFFFu);
        TColor32 keyed = transparent ? grey : Color32(0, 255, 0);
        EXPECT_EQ(rgb(0, 3), keyed & 0xFFFFFFu);
        EXPECT_EQ(rgb(3, 0), keyed & 0xFFFFFFu);
    }
}

// ---------------------------------------------------------------------------
// BMP Suite corpus

TEST(BmpCorpus, SuiteLoadsLikeImageMagickAndNeverCrashes)
{
    // The test is skipped when the corpus directory is absent.
    std::string root = TestDataDir();
    if (root.empty() || !std::filesystem::exists(root + "/bmp/bmpsuite-2.8"))
        RASTIVA_SKIP_MISSING() << "corpus not present";
    namespace fs = std::filesystem;
    // The group g files must load, while files in q and b may be refused with a platform
    // exception. Any other exception escapes and fails the test.
    for (const char* group : {"g", "q", "b"}) {
        for (const auto& entry : fs::directory_iterator(root + "/bmp/bmpsuite-2.8/" + group)) {
            std::string path = entry.path().string();
            SCOPED_TRACE(path);
            TBitmap bitmap;
            try {
                bitmap.LoadFromFile(path);
            } catch (const Exception& e) {
                // A refused file counts as a failure only in group g.
                EXPECT_NE(std::string(group), "g") << e.what();
                continue;
            }
            // Only group g files that loaded are compared, and only when ImageMagick is there.
            if (std::string(group) != "g" || !HaveTool("convert-im6.q16"))
                continue;
            RasterImage reference;
            try {
                // A file ImageMagick cannot decode is left uncompared.
                reference = DecodeWithImageMagick(path);
            } catch (const std::exception&) {
                continue;
            }
            // The 15 and 16-bit files keep 5 bits per channel, so only those bits are compared.
            bool sixteen = bitmap.PixelFormat() == pf15bit || bitmap.PixelFormat() == pf16bit;
            ExpectSamePixels(bitmap, reference, false, sixteen ? 5 : 8);
        }
    }
}

TEST(BmpCorpus, AlphaBitmapsMatchTheSuitesOwnRenderings)
{
    // The PNG renderings are taken from the corpus's html directory, which this test needs as well
    // as ImageMagick.
    std::string root = TestDataDir();
    if (root.empty() || !std::filesystem::exists(root + "/bmp/bmpsuite-2.8/html"))
        RASTIVA_SKIP_MISSING() << "corpus not present";
    if (!HaveTool("convert-im6.q16"))
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    // Each file with an alpha mask, and the PNG the suite shows for it.
    const std::pair<const char*, const char*> files[] = {
        {"rgba16-4444", "rgba16-4444"}, {"rgba16-5551", "rgba16-5551"},       {"rgba16-1924", "rgba16-1924"},
        {"rgba32-1", "rgba32"},         {"rgba32-2", "rgba32"},               {"rgba32h56", "rgba32"},
        {"rgba32abf", "rgba32"},        {"rgba32-1010102", "rgba32-1010102"}, {"rgba32-61754", "rgba32-61754"},
        {"rgba32-81284", "rgba32-81284"},
    };
    // Several rgba32 variants share one rendering, since they store the same picture in different
    // layouts.
    for (const auto& [file, rendering] : files) {
        SCOPED_TRACE(file);
        TBitmap bitmap;
        bitmap.LoadFromFile(root + "/bmp/bmpsuite-2.8/q/" + file + ".bmp");
        EXPECT_TRUE(bitmap.HasAlphaChannel());
        // The PNG is decoded by ImageMagick and read as four channels, alpha last.
        const RasterImage theirs = DecodeWithImageMagick(root + "/bmp/bmpsuite-2.8/html/" + rendering + ".png");
        ASSERT_EQ(bitmap.Width(), theirs.Width);
        ASSERT_EQ(bitmap.Height(), theirs.Height);
        const std::vector<TColor32> pixels = AllPixels(bitmap);
        int reported = 0;
        for (int y = 0; y < theirs.Height; ++y)
            for (int x = 0; x < theirs.Width; ++x) {
                const TColor32 c = pixels[static_cast<size_t>(y) * static_cast<size_t>(theirs.Width) +
                                          static_cast<size_t>(x)];
                // Channel 3 is the rendering's alpha, which must equal ours exactly.
                const int alpha = theirs.At(x, y, 3);
                // Alpha exactly; colour where it shows, within the rounding of
                // channels wider than 8 bits.
                bool same = AlphaComponent(c) == alpha;
                const uint8_t mine[3] = {RedComponent(c), GreenComponent(c), BlueComponent(c)};
                // Colour is compared only where alpha is above 0, so fully transparent pixels may
                // hold any colour.
                for (int ch = 0; ch < 3 && alpha > 0; ++ch)
                    same &= std::abs(mine[ch] - theirs.At(x, y, ch)) <= 1;
                if (!same && reported++ < 3)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") ours " << std::hex << c;
            }
    }
}

} // namespace
