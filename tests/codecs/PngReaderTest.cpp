// The PNG reader: files written by independent encoders (ImageMagick, and
// libpng through netpbm) decode to the pixels libpng gives, in every colour
// type, depth and interlace; damaged files raise clear errors.

#include <cmath>

#include "PngTestSupport.h"
#include "Prerequisites.h"

using namespace pngtest;
using testsupport::Quote;
using testsupport::RasterImage;
using testsupport::TempDir;

namespace {

// The sizes must agree with the "19 13" written into each source header in WriteSources; changing
// one means changing both.
constexpr int kW = 19, kH = 13;

// Writes five netpbm sources of one pattern into dir (RGBA PAM, RGB PPM, a two-colour PPM, a
// four-grey PPM and a 16-bit PGM), which the encoder commands then read by name.
void WriteSources(const TempDir& dir)
{
    std::string pam = "P7\nWIDTH 19\nHEIGHT 13\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::string ppm = "P6\n19 13\n255\n", two = ppm, four = ppm, pgm16 = "P5\n19 13\n65535\n";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Red ramps across the columns and green down the rows by integer division: x = 0
            // gives 0, x = 9 gives 9*255/18 = 127, x = 18 gives 255.
            const char r = static_cast<char>(x * 255 / (kW - 1)), g = static_cast<char>(y * 255 / (kH - 1));
            const char b = static_cast<char>((x * 7 + y * 13) & 255), a = static_cast<char>((x * 13 + y * 5) & 255);
            pam += {r, g, b, a};
            ppm += {r, g, b};
            // two.ppm holds exactly two colours, so pnmtopng can use a 1-bit palette; f0/80/01 is
            // the colour that rgbKey later names transparent.
            two += ((x + y) % 3 == 0) ? std::string{'\x10', '\x20', '\x30'} : std::string{'\xF0', '\x80', '\x01'};
            // Four grey levels, 0, 60, 120 and 180, give the 2-bit palette case.
            four += std::string(3, static_cast<char>(((x + 2 * y) % 4) * 60));
            // With maxval 65535 a PGM stores each sample in two bytes, high byte first.
            const int v = (x * 3449 + y * 977) & 0xFFFF;
            pgm16 += {static_cast<char>(v >> 8), static_cast<char>(v)};
        }
    testsupport::WriteBytes(dir.File("src.pam"), Bytes(pam.begin(), pam.end()));
    testsupport::WriteBytes(dir.File("src.ppm"), Bytes(ppm.begin(), ppm.end()));
    testsupport::WriteBytes(dir.File("two.ppm"), Bytes(two.begin(), two.end()));
    testsupport::WriteBytes(dir.File("four.ppm"), Bytes(four.begin(), four.end()));
    testsupport::WriteBytes(dir.File("grey16.pgm"), Bytes(pgm16.begin(), pgm16.end()));
}

// One encoder run, plus the IHDR fields its output must carry, so a case fails early if the tool
// did not write the intended colour type, depth or interlace.
struct EncoderCase {
    const char* Name;
    // A leading "IM " is replaced by the ImageMagick command in Expand.
    const char* Command; // {src} {dir} and {out} are replaced
    int ColorType;
    int BitDepth;
    bool Interlaced;
    bool Gamma = false; // the file carries a gAMA chunk other than 1/2.2
};

// An "i" suffix marks the interlaced cases, and a name containing "Key" must also decode with key
// transparency; greyKey reads grey8.pgm, which the test writes with ImageMagick rather than
// WriteSources.
const EncoderCase kEncoderCases[] = {
    {"grey1",
     "IM {dir}/src.pam -colorspace Gray -alpha off -depth 1 -define png:color-type=0 -define png:bit-depth=1 {out}", 0,
     1, false},
    {"grey2",
     "IM {dir}/src.pam -colorspace Gray -alpha off -depth 2 -define png:color-type=0 -define png:bit-depth=2 {out}", 0,
     2, false},
    {"grey4i",
     "IM {dir}/src.pam -colorspace Gray -alpha off -depth 4 -interlace PNG -define png:color-type=0 -define "
     "png:bit-depth=4 {out}",
     0, 4, true},
    {"grey8", "IM {dir}/src.pam -colorspace Gray -alpha off -define png:color-type=0 -define png:bit-depth=8 {out}", 0,
     8, false},
    {"grey16i",
     "IM {dir}/src.pam -colorspace Gray -alpha off -interlace PNG -define png:color-type=0 -define png:bit-depth=16 "
     "{out}",
     0, 16, true},
    {"grey16netpbm", "pnmtopng {dir}/grey16.pgm > {out}", 0, 16, false},
    {"rgb8", "IM {dir}/src.pam -alpha off -define png:color-type=2 -define png:bit-depth=8 {out}", 2, 8, false},
    {"rgb8i", "pnmtopng -force -interlace {dir}/src.ppm > {out}", 2, 8, true},
    {"rgb16", "IM {dir}/src.pam -alpha off -define png:color-type=2 -define png:bit-depth=16 {out}", 2, 16, false},
    {"palette1", "pnmtopng {dir}/two.ppm > {out}", 3, 1, false},
    {"palette2", "pnmtopng {dir}/four.ppm > {out}", 3, 2, false},
    {"palette4i", "IM {dir}/src.pam -alpha off -colors 12 ppm:- | pnmtopng -interlace > {out}", 3, 4, true},
    {"palette8", "IM {dir}/src.pam -alpha off -define png:color-type=3 -define png:bit-depth=8 {out}", 3, 8, false},
    {"greyalpha8", "IM {dir}/src.pam -colorspace Gray -define png:color-type=4 -define png:bit-depth=8 {out}", 4, 8,
     false},
    {"greyalpha16i",
     "IM {dir}/src.pam -colorspace Gray -interlace PNG -define png:color-type=4 -define png:bit-depth=16 {out}", 4, 16,
     true},
    {"rgba8i", "IM {dir}/src.pam -interlace PNG -define png:color-type=6 -define png:bit-depth=8 {out}", 6, 8, true},
    {"rgba16", "IM {dir}/src.pam -define png:color-type=6 -define png:bit-depth=16 {out}", 6, 16, false},
    {"paletteAlpha", "IM {dir}/src.pam -channel A -threshold 50% +channel -colors 64 -define png:color-type=3 {out}", 3,
     8, false},
    {"rgbKey", "pnmtopng -transparent =rgb:f0/80/01 {dir}/two.ppm > {out}", 3, 1, false},
    {"rgbKeyTrue", "pnmtopng -force -transparent =rgb:ff/00/7e {dir}/src.ppm > {out}", 2, 8, false},
    {"greyKey", "pnmtopng -transparent =rgb:80/80/80 {dir}/grey8.pgm > {out}", 0, 8, false},
    {"gamma", "pnmtopng -force -gamma 1.0 {dir}/src.ppm > {out}", 2, 8, false, true},
    {"gammaPalette", "pnmtopng -gamma 0.8 {dir}/two.ppm > {out}", 3, 1, false, true},
};

// Turns a case's command into a shell line: only a leading "IM " is swapped, every {dir} and {out}
// is replaced, and stderr is discarded while the exit code stays visible to Run.
std::string Expand(std::string command, const TempDir& dir, const std::string& out)
{
    auto replace = [&](const std::string& key, const std::string& value) {
        // Each search restarts at the beginning of the string, so every occurrence is replaced.
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), value);
    };
    // rfind with position 0 can only match at the start, which makes this a prefix test; replacing
    // two characters keeps the space.
    if (command.rfind("IM ", 0) == 0)
        command.replace(0, 2, testsupport::ImageMagick());
    replace("{dir}", dir.Path().string());
    // Only the output path is quoted; {dir} goes in as it is.
    replace("{out}", Quote(out));
    return command + " 2>/dev/null";
}

// Returns the first gAMA value as stored (gamma times 100000), or 0 when the file has no gAMA
// chunk.
uint32_t FileGamma(const Bytes& file)
{
    for (const auto& c : ParseChunks(file))
        if (c.Type == "gAMA")
            return GetBE(c.Data.data());
    return 0;
}

} // namespace

// For each case: encode, check the IHDR bytes, decode with the codec and with libpng, pass
// libpng's colours through the gamma table, then count colour and alpha mismatches by the
// transparency kind the codec reports.
TEST(PngReader, DecodesWhatIndependentEncodersWriteAsLibpngDoes)
{
    if (!testsupport::HaveTool("pngtopnm") || !testsupport::HaveTool("pnmtopng") ||
        !testsupport::HaveTool(testsupport::ImageMagick()))
        RASTIVA_SKIP_MISSING() << "ImageMagick or netpbm missing";
    TempDir dir;
    WriteSources(dir);
    // grey8.pgm exists only for greyKey and needs ImageMagick, so it is made here after the tool
    // check.
    ASSERT_EQ(testsupport::Run(testsupport::ImageMagick() + " " + dir.File("src.pam") +
                               " -colorspace Gray -alpha off -depth 8 " + dir.File("grey8.pgm")),
              0);
    for (const EncoderCase& c : kEncoderCases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(std::string(c.Name) + ".png");
        ASSERT_EQ(testsupport::Run(Expand(c.Command, dir, path)), 0);
        const Bytes file = testsupport::ReadBytes(path);
        // Signature (8) plus the IHDR chunk (25) makes 33 bytes. IHDR data starts at offset 16, so
        // the depth is byte 24, the colour type byte 25 and the interlace method byte 28.
        ASSERT_GT(file.size(), 33u);
        ASSERT_EQ(file[25], c.ColorType);
        ASSERT_EQ(file[24], c.BitDepth);
        ASSERT_EQ(file[28], c.Interlaced ? 1 : 0);

        TPNGPicture png;
        png.LoadFromFile(path);
        RasterImage lib;
        ASSERT_NO_THROW(lib = DecodeWithLibpng(path));
        ASSERT_EQ(png.Width(), lib.Width);
        ASSERT_EQ(png.Height(), lib.Height);

        // The codec is expected to apply the file's gamma while libpng's samples are compared raw
        // through this table. A stored 100000 (gamma 1.0) gives the exponent 1/(1.0*2.2).
        std::array<uint8_t, 256> expectGamma;
        const uint32_t g = FileGamma(file);
        // Gamma cases must carry a gAMA chunk, and it must not be 45455, the 1/2.2 value that
        // would make the table nearly the identity.
        ASSERT_EQ(c.Gamma, g != 0 && g != 45455);
        for (int i = 0; i < 256; ++i)
            expectGamma[i] =
                c.Gamma ? static_cast<uint8_t>(std::lround(std::pow(i / 255.0, 1.0 / (g / 100000.0 * 2.2)) * 255))
                        : static_cast<uint8_t>(i);

        const TTransparencyKind kind = png.TransparencyKind();
        // pngtopnm ignores the key of truecolour files; ImageMagick (libpng too) honours it.
        if (kind == TTransparencyKind::tkKey) {
            // Only alpha is taken from ImageMagick, at every fourth sample starting at index 3;
            // colour stays libpng's.
            const RasterImage im = testsupport::DecodeWithImageMagick(path);
            for (size_t i = 3; i < lib.Samples.size(); i += 4)
                lib.Samples[i] = im.Samples[i];
        }
        // Masked to 24 bits so that the key compares against colour only.
        const TColor32 key = Color32FromColor(png.TransparentColor()) & 0xFFFFFF;
        std::vector<TColor32> row(png.Width());
        int wrongColour = 0, wrongAlpha = 0, transparent = 0;
        for (int y = 0; y < png.Height(); ++y) {
            png.ReadRow32(y, row.data());
            for (int x = 0; x < png.Width(); ++x) {
                const TColor32 ours = row[x];
                const TColor32 theirs = Color32(expectGamma[lib.At(x, y, 0)], expectGamma[lib.At(x, y, 1)],
                                                expectGamma[lib.At(x, y, 2)], lib.At(x, y, 3));
                const bool libTransparent = AlphaComponent(theirs) == 0;
                transparent += libTransparent ? 1 : 0;
                // Under a colour key, pixels libpng makes transparent are not checked for colour.
                wrongColour +=
                    (ours & 0xFFFFFF) != (theirs & 0xFFFFFF) && !(kind == TTransparencyKind::tkKey && libTransparent)
                        ? 1
                        : 0;
                // No transparency means libpng must be opaque everywhere; a key must match exactly
                // the pixels libpng hides; partial alpha must agree sample for sample.
                switch (kind) {
                case TTransparencyKind::tkNone:
                    wrongAlpha += AlphaComponent(theirs) != 255 ? 1 : 0;
                    break;
                case TTransparencyKind::tkKey:
                    wrongAlpha += libTransparent != ((ours & 0xFFFFFF) == key) ? 1 : 0;
                    break;
                case TTransparencyKind::tkPartial:
                    wrongAlpha += AlphaComponent(ours) != AlphaComponent(theirs) ? 1 : 0;
                    break;
                }
            }
        }
        EXPECT_EQ(wrongColour, 0);
        EXPECT_EQ(wrongAlpha, 0);
        // Requiring at least one hidden pixel makes sure the key actually hit the image.
        if (std::string(c.Name).find("Key") != std::string::npos) {
            EXPECT_EQ(kind, TTransparencyKind::tkKey);
            EXPECT_GT(transparent, 0);
        }
    }
}

TEST(PngReader, TwoBitGreyShowsFourEvenLevels)
{
    // Row: filter 0, then 0x1B = binary 00 01 10 11, the 2-bit samples 0, 1, 2, 3, which scale by
    // 255/3 = 85 to 0, 85, 170, 255.
    const Bytes file = Concat(
        {Signature(), Chunk("IHDR", IhdrBody(4, 1, 2, 0)), Chunk("IDAT", Deflate({0, 0x1B})), Chunk("IEND", {})});
    TPNGPicture png;
    LoadFromBytes(png, file);
    TColor32 row[4];
    png.ReadRow32(0, row);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(row[i], Color32(85 * i, 85 * i, 85 * i));
}

TEST(PngReader, SixteenBitGreyKeyNamesTheSamePixels)
{
    // Grey 0x1234 is the key; 0x5678 is not. The key must match after the
    // samples are reduced to their high byte.
    Bytes raw = {0, 0x12, 0x34, 0x56, 0x78};
    // Two 16-bit grey samples after filter byte 0; tRNS holds the 16-bit key 0x1234, which the
    // codec reports as grey 0x12.
    const Bytes file = Concat({Signature(), Chunk("IHDR", IhdrBody(2, 1, 16, 0)), Chunk("tRNS", {0x12, 0x34}),
                               Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    TPNGPicture png;
    LoadFromBytes(png, file);
    EXPECT_EQ(png.TransparencyKind(), TTransparencyKind::tkKey);
    EXPECT_EQ(png.TransparentColor(), RGB(0x12, 0x12, 0x12));
}

TEST(PngReader, ImageDataSplitOverManyChunksDecodesTheSame)
{
    // Eight rows of eight RGB pixels (24 bytes), with filter bytes y % 5 so that all five filter
    // types occur. Any bytes are valid input to every filter, so the two loads only have to agree.
    Bytes raw;
    for (int y = 0; y < 8; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));
        for (int x = 0; x < 24; ++x)
            raw.push_back(static_cast<uint8_t>(x * 11 + y * 3));
    }
    const Bytes packed = Deflate(raw);
    // cHRM carries 32 bytes of filler and checks that the reader gets past an ancillary chunk it
    // does not keep.
    const Bytes head = Concat({Signature(), Chunk("IHDR", IhdrBody(8, 8, 8, 2)), Chunk("cHRM", Bytes(32, 1))});
    Bytes split = head;
    // The zlib stream is cut into 3-byte IDAT chunks, with the last one shorter, and an empty IDAT
    // is added in both files.
    for (size_t at = 0; at < packed.size(); at += 3) {
        const Bytes part(packed.begin() + at, packed.begin() + std::min(at + 3, packed.size()));
        split = Concat({split, Chunk("IDAT", part)});
    }
    split = Concat({split, Chunk("IDAT", {}), Chunk("IEND", {})});
    const Bytes whole = Concat({head, Chunk("IDAT", packed), Chunk("IDAT", {}), Chunk("IEND", {})});
    TPNGPicture a, b;
    LoadFromBytes(a, split);
    LoadFromBytes(b, whole);
    EXPECT_EQ(a.HeaderChunk().Image.Bits, b.HeaderChunk().Image.Bits);
    // Saving again drops the cHRM chunk and the extra IDAT chunks.
    const auto chunks = ParseChunks(SaveToBytes(b));
    std::string types;
    for (const auto& c : chunks)
        types += c.Type + " ";
    EXPECT_EQ(types, "IHDR IDAT IEND ");
}

TEST(PngReader, TextTimeAndGammaChunksAreDecoded)
{
    // zTXt body: keyword "Title", its NUL, compression method 0, then the deflated text.
    const Bytes ztxt = Concat({Bytes{'T', 'i', 't', 'l', 'e', 0, 0}, Deflate(Bytes(3000, 'z'))});
    // gAMA 0x000186A0 is 100000 (gamma 1.0); tIME is year 0x07E8 = 2024, day 2-29, 23:59:58.
    const Bytes file =
        Concat({Signature(), Chunk("IHDR", IhdrBody(1, 1, 8, 0)), Chunk("gAMA", {0, 1, 0x86, 0xA0}),
                Chunk("tEXt", {'A', 0, 'b', 'c'}), Chunk("zTXt", ztxt), Chunk("tIME", {0x07, 0xE8, 2, 29, 23, 59, 58}),
                Chunk("IDAT", Deflate({0, 128})), Chunk("IEND", {})});
    TPNGPicture png;
    LoadFromBytes(png, file);
    const auto* text = png.ChunkList().ItemFromClass<TChunktEXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Keyword, "A");
    EXPECT_EQ(text->Text, "bc");
    const auto* z = png.ChunkList().ItemFromClass<TChunkzTXt>();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->Keyword, "Title");
    EXPECT_EQ(z->Text, std::string(3000, 'z'));
    const auto* time = png.ChunkList().ItemFromClass<TChunktIME>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Year, 2024);
    EXPECT_EQ(time->Second, 58);
    // Gamma 1.0: grey 128 shows as (128/255)^(1/2.2) * 255.
    TColor32 pixel;
    png.ReadRow32(0, &pixel);
    // (128/255)^(1/2.2) * 255 is about 186.4, so the expected blue value is 186.
    EXPECT_EQ(BlueComponent(pixel), std::lround(std::pow(128 / 255.0, 1 / 2.2) * 255));
}

namespace {

// A 2x2 8-bit grey image, each row being filter 0 followed by two samples.
Bytes GoodFile()
{
    return Concat({Signature(), Chunk("IHDR", IhdrBody(2, 2, 8, 0)), Chunk("IDAT", Deflate({0, 1, 2, 0, 3, 4})),
                   Chunk("IEND", {})});
}

// A Message of nullptr accepts any Exception; an empty Message marks a file that must load without
// any error.
struct DamageCase {
    const char* Name;
    Bytes File;
    const char* Message; // nullptr: any Exception
};

std::vector<DamageCase> DamageCases()
{
    const Bytes good = GoodFile();
    const Bytes ihdr = Chunk("IHDR", IhdrBody(2, 2, 8, 0));
    const Bytes idat = Chunk("IDAT", Deflate({0, 1, 2, 0, 3, 4}));
    Bytes badCrc = good;
    // The IEND chunk takes the final 12 bytes, so size - 13 lands in the IDAT chunk's CRC.
    badCrc[good.size() - 13] ^= 1; // the last byte of the IDAT CRC
    Bytes badAncillary = Concat({Signature(), ihdr, Chunk("tEXt", {'a', 0, 'b'}), idat, Chunk("IEND", {})});
    // Offset 8 + 25 + 9 is byte 9 of the tEXt chunk: after the 4 length and 4 type bytes that is
    // the NUL after 'a'. Flipping it leaves the stored CRC stale even though the chunk is
    // ancillary.
    badAncillary[8 + 25 + 9] ^= 0x20;
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    Bytes hugeLength = Concat({Signature(), ihdr});
    // A tEXt length near 2^31 followed by only three data bytes must end in UnexpectedEnd.
    PutBE(hugeLength, 0x7FFFFFF0u);
    hugeLength.insert(hugeLength.end(), {'t', 'E', 'X', 't', 1, 2, 3});
    // The zTXt body is keyword "k", its NUL, compression method 0, then 3 MiB (3u << 20 bytes) of
    // 'a' that deflate to a small stream.
    Bytes bomb = Concat({Bytes{'k', 0, 0}, Deflate(Bytes(3u << 20, 'a'))});
    // "truncated IDAT" keeps 14 bytes of the IDAT chunk (length, type and six data bytes); "no
    // IEND" drops the last 12 bytes; PNG allows truecolour only at depths 8 and 16, defines
    // interlace methods 0 and 1 only, needs PLTE lengths in multiples of 3 and treats an uppercase
    // first letter (QUUX) as critical; 2x2 needs six raw bytes, not three; 0x78 0xBB has the zlib
    // FDICT bit set.
    return {
        {"bad CRC", badCrc, pngmsg::InvalidCRC},
        {"bad CRC in an ancillary chunk", badAncillary, pngmsg::InvalidCRC},
        {"bad signature", badSignature, pngmsg::InvalidFileHeader},
        {"empty", {}, pngmsg::InvalidFileHeader},
        {"truncated IDAT", Bytes(good.begin(), good.begin() + 8 + 25 + 14), pngmsg::InvalidCRC},
        {"no IEND", Bytes(good.begin(), good.end() - 12), pngmsg::UnexpectedEnd},
        {"length beyond the stream", hugeLength, pngmsg::UnexpectedEnd},
        {"second IHDR", Concat({Signature(), ihdr, ihdr, idat, Chunk("IEND", {})}), pngmsg::InvalidIHDR},
        {"IHDR not first", Concat({Signature(), idat, ihdr}), pngmsg::IHDRNotFirst},
        {"short IHDR", Concat({Signature(), Chunk("IHDR", Bytes(12, 1))}), pngmsg::InvalidIHDR},
        {"zero width", Concat({Signature(), Chunk("IHDR", IhdrBody(0, 2, 8, 0)), idat}), pngmsg::InvalidIHDR},
        {"bad type/depth pair", Concat({Signature(), Chunk("IHDR", IhdrBody(2, 2, 4, 2)), idat}), pngmsg::InvalidIHDR},
        {"width above 65535", Concat({Signature(), Chunk("IHDR", IhdrBody(70000, 1, 8, 0)), idat}),
         pngmsg::SizeExceeds},
        {"unknown interlace", Concat({Signature(), Chunk("IHDR", IhdrBody(2, 2, 8, 0, 2)), idat}),
         pngmsg::UnknownInterlace},
        {"bad palette", Concat({Signature(), Chunk("IHDR", IhdrBody(2, 2, 8, 3)), Chunk("PLTE", Bytes(7, 0))}),
         pngmsg::InvalidPalette},
        {"unknown critical chunk", Concat({Signature(), ihdr, Chunk("QUUX", {1}), idat}), pngmsg::UnknownCriticalChunk},
        {"no image data", Concat({Signature(), ihdr, Chunk("IEND", {})}), pngmsg::NoImageData},
        {"image data runs short", Concat({Signature(), ihdr, Chunk("IDAT", Deflate({0, 1, 2})), Chunk("IEND", {})}),
         pngmsg::MissingMultipleIDAT},
        {"garbage image data", Concat({Signature(), ihdr, Chunk("IDAT", Bytes(20, 0xFF)), Chunk("IEND", {})}), nullptr},
        {"preset dictionary",
         Concat({Signature(), ihdr, Chunk("IDAT", {0x78, 0xBB, 0, 0, 0, 1, 0}), Chunk("IEND", {})}), nullptr},
        {"huge zTXt", Concat({Signature(), ihdr, Chunk("zTXt", bomb), idat, Chunk("IEND", {})}), ""},
    };
}

} // namespace

TEST(PngReader, DamagedFilesRaiseClearErrors)
{
    // An empty Message takes the load-and-check path; every other case must throw.
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.Name);
        TPNGPicture png;
        if (c.Message != nullptr && *c.Message == '\0') {
            // Loads, but the text is not inflated past its cap.
            LoadFromBytes(png, c.File);
            EXPECT_TRUE(png.ChunkList().ItemFromClass<TChunkzTXt>()->Text.empty());
            continue;
        }
        try {
            LoadFromBytes(png, c.File);
            ADD_FAILURE() << "no exception";
        } catch (const EPngError& e) {
            // An EPngError must carry exactly the expected text when one is given. Any other
            // Exception is accepted only where no text is expected.
            if (c.Message) {
                EXPECT_EQ(e.Message(), c.Message);
            }
        } catch (const Exception& e) {
            EXPECT_EQ(c.Message, nullptr) << e.Message();
        }
    }
}

TEST(PngReader, ZlibFailuresCarryTheirDescription)
{
    // 78 9C is a valid zlib header, but the following 0xFF bits start a block of reserved type, so
    // inflate fails with Z_DATA_ERROR (-3).
    const Bytes file = Concat(
        {Signature(), Chunk("IHDR", IhdrBody(2, 2, 8, 0)), Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF}), Chunk("IEND", {})});
    TPNGPicture png;
    try {
        LoadFromBytes(png, file);
        FAIL() << "no exception";
    } catch (const EPNGZLIBError& e) {
        EXPECT_EQ(e.Message(), std::string(pngmsg::ZLIBErrorPrefix) + "data error (-3)");
    }
}

TEST(PngReader, CorpusFilesLoadOrRaise)
{
    // Every .png under the corpus png directory is loaded and all of its rows are read; a failure
    // counts only against files whose names start with 'x', which must not load.
    const std::string root = testsupport::TestDataDir();
    if (root.empty() || !std::filesystem::is_directory(root + "/png"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    int loaded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/png")) {
        if (entry.path().extension() != ".png")
            continue;
        const std::string name = entry.path().filename().string();
        TPNGPicture png;
        bool ok = false;
        try {
            png.LoadFromFile(entry.path().string());
            std::vector<TColor32> row(png.Width());
            for (int y = 0; y < png.Height(); ++y)
                png.ReadRow32(y, row.data());
            ok = true;
            ++loaded;
        } catch (const Exception&) {
        }
        if (name[0] == 'x') {
            EXPECT_FALSE(ok) << name;
        }
    }
    // At least one corpus file must load fully, so the test cannot pass on a corpus in which every
    // file fails.
    EXPECT_GT(loaded, 0);
}
