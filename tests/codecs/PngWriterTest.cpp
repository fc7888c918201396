// The PNG writer: what it writes is read by libpng with the same pixels, and
// its chunks, filter bytes and IDAT cuts are as the format's layout demands.

#include <random>

#include "Bitmap.h"
#include "PngTestSupport.h"
#include "Prerequisites.h"

using namespace pngtest;
using testsupport::TempDir;

namespace {

// Counts pixels whose decoded RGB differs from the source or whose decoded alpha is not 255; the
// source alpha is not compared.
void ExpectSameRgb(const TBitmap32& source, const testsupport::RasterImage& decoded, const std::string& what)
{
    ASSERT_EQ(decoded.Width, source.Width()) << what;
    ASSERT_EQ(decoded.Height, source.Height()) << what;
    int mismatches = 0;
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            const TColor32 c = source.Pixel(x, y);
            if (decoded.At(x, y, 0) != RedComponent(c) || decoded.At(x, y, 1) != GreenComponent(c) ||
                decoded.At(x, y, 2) != BlueComponent(c) || decoded.At(x, y, 3) != 255)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << what;
}

// The decompressed image data of a written file and its header.
Bytes WrittenImageData(TPNGPicture& png)
{
    // The filtered scanlines exactly as the inflater sees them, after all IDAT chunks are joined.
    return Inflate(ConcatIdat(ParseChunks(SaveToBytes(png))));
}

} // namespace

TEST(PngWriter, LibpngReadsEveryLevelAndInterlaceMethod)
{
    if (!testsupport::HaveTool("pngtopnm"))
        RASTIVA_SKIP_MISSING() << "netpbm missing";
    TempDir dir;
    const TBitmap32 source = Pattern(37, 23);
    // Two interlace methods times levels 0 to 9 give 20 saves, each one overwriting the same path
    // before libpng reads it.
    for (int interlace = 0; interlace <= 1; ++interlace)
        for (int level = 0; level <= 9; ++level) {
            TPNGPicture png;
            png.Assign(source);
            png.SetCompressionLevel(static_cast<uint8_t>(level));
            png.SetInterlaceMethod(static_cast<uint8_t>(interlace));
            const std::string path = dir.File("out.png");
            png.SaveToFile(path);
            ExpectSameRgb(source, DecodeWithLibpng(path),
                          "level " + std::to_string(level) + " interlace " + std::to_string(interlace));
        }
}

TEST(PngWriter, EveryFilterSetEncodesRowsLibpngUndoes)
{
    if (!testsupport::HaveTool("pngtopnm"))
        RASTIVA_SKIP_MISSING() << "netpbm missing";
    TempDir dir;
    const TBitmap32 source = Pattern(29, 17);
    // 0x1F sets the five low bits, which the test uses as the set of all filters.
    const uint8_t all = 0x1F;
    for (uint8_t set : {FilterBit(pfNone), FilterBit(pfUp), FilterBit(pfAverage), FilterBit(pfPaeth), all})
        for (int interlace = 0; interlace <= 1; ++interlace) {
            TPNGPicture png;
            png.Assign(source);
            png.SetFilterSet(set);
            png.SetInterlaceMethod(static_cast<uint8_t>(interlace));
            const std::string path = dir.File("f.png");
            png.SaveToFile(path);
            ExpectSameRgb(source, DecodeWithLibpng(path), "filter set " + std::to_string(set));
        }
}

TEST(PngWriter, OnePixelImageHasTheMinimalLayout)
{
    TBitmap32 source(1, 1);
    // Expected layout: IHDR for 1x1 8-bit RGB (colour type 2), one IDAT, then an empty IEND whose
    // CRC depends only on its type.
    source.SetPixel(0, 0, Color32(10, 20, 30, 0)); // alpha is dropped
    TPNGPicture png;
    png.Assign(source);
    const Bytes file = SaveToBytes(png);
    ASSERT_EQ(Bytes(file.begin(), file.begin() + 8), Signature());
    const auto chunks = ParseChunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    EXPECT_EQ(chunks[0].Data, IhdrBody(1, 1, 8, 2));
    EXPECT_EQ(chunks[1].Type, "IDAT");
    EXPECT_EQ(chunks[2].Type, "IEND");
    EXPECT_TRUE(chunks[2].Data.empty());
    EXPECT_EQ(chunks[2].Crc, 0xAE426082u);
    // Filter 1 (Sub) with no pixel to the left leaves 10, 20, 30 unchanged.
    EXPECT_EQ(Inflate(chunks[1].Data), (Bytes{1, 10, 20, 30}));
}

TEST(PngWriter, DefaultFilterSetGivesSubOnEveryRow)
{
    const TBitmap32 source = Pattern(13, 9);
    TPNGPicture png;
    png.Assign(source);
    const Bytes data = WrittenImageData(png);
    // 13 pixels times 3 bytes plus the filter byte gives 40 bytes per row, so nine rows make 360
    // bytes.
    const size_t rowBytes = 13 * 3 + 1;
    ASSERT_EQ(data.size(), rowBytes * 9);
    for (size_t row = 0; row < 9; ++row)
        EXPECT_EQ(data[row * rowBytes], 1) << row;
}

TEST(PngWriter, AdamSevenSkipsEmptyPassesOfANarrowImage)
{
    // One pixel wide: passes starting at columns 4, 2 and 1 have no pixels.
    const TBitmap32 source = Pattern(1, 8);
    TPNGPicture png;
    png.Assign(source);
    png.SetInterlaceMethod(1);
    const Bytes data = WrittenImageData(png);
    // Rows of the passes 1, 3, 5 and 7 over 8 rows: 1 + 1 + 2 + 4.
    EXPECT_EQ(data.size(), (1u + 1 + 2 + 4) * 4);
    for (size_t i = 0; i < data.size(); i += 4)
        EXPECT_EQ(data[i], 1);
}

TEST(PngWriter, ImageDataIsCutIntoFullIdatChunks)
{
    // Noise does not compress: level 0 stores the bytes as they are.
    std::mt19937 random(7);
    TBitmap32 source(200, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            source.SetPixel(x, y, random() | 0xFF000000u);
    TPNGPicture png;
    png.Assign(source);
    png.SetCompressionLevel(0);
    const auto chunks = ParseChunks(SaveToBytes(png));
    std::vector<size_t> sizes;
    for (const auto& c : chunks)
        if (c.Type == "IDAT")
            sizes.push_back(c.Data.size());
    ASSERT_GE(sizes.size(), 2u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 65535u);
    EXPECT_GT(sizes.back(), 0u);
    EXPECT_LE(sizes.back(), 65535u);
    // The inflated stream is 200*3 + 1 = 601 bytes per row times 150 rows, which is 90150 bytes.
    EXPECT_EQ(Inflate(ConcatIdat(chunks)).size(), (200u * 3 + 1) * 150);
}

TEST(PngWriter, EmptyPictureWritesOnlyTheSignature)
{
    // A picture that was never assigned writes only the signature, has no header to return and
    // refuses SetWidth.
    TPNGPicture png;
    EXPECT_EQ(SaveToBytes(png), Signature());
    EXPECT_THROW(png.HeaderChunk(), EPNGHeaderNotPresent);
    EXPECT_THROW(png.SetWidth(4), EPngError);
}

TEST(PngWriter, PaletteBitmapKeepsItsDepthAndMarksTheTransparentEntry)
{
    TBitmap bitmap(6, 2, pf4bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            bitmap.WriteRow32(y, std::vector<TColor32>(6, Color32(255, 0, 0)).data());
    TPNGPicture png;
    // Red is entry 9 of the 16 standard colours.
    png.AssignBitmapHandle(bitmap, true, clRed);
    auto chunks = ParseChunks(SaveToBytes(png));
    // The 4-bit bitmap stays a 4-bit palette image with 16 PLTE entries.
    ASSERT_EQ(chunks[0].Data, IhdrBody(6, 2, 4, 3));
    ASSERT_EQ(chunks[1].Type, "PLTE");
    EXPECT_EQ(chunks[1].Data.size(), 16u * 3);
    ASSERT_EQ(chunks[2].Type, "tRNS");
    // tRNS stops at the transparent entry: entries 0 to 8 are opaque (255) and entry 9 is 0, which
    // makes 10 bytes.
    Bytes expected(10, 255);
    expected[9] = 0;
    EXPECT_EQ(chunks[2].Data, expected);

    // A colour that is not in the palette makes entry 0 the transparent one.
    png.AssignBitmapHandle(bitmap, true, RGB(1, 2, 3));
    chunks = ParseChunks(SaveToBytes(png));
    EXPECT_EQ(chunks[2].Data, Bytes{0});
}

TEST(PngWriter, TruecolourKeyAndTextChunksAreWritten)
{
    TPNGPicture png;
    TBitmap bitmap(2, 2, pf24bit);
    png.AssignBitmapHandle(bitmap, true, RGB(1, 2, 3));
    // Chunk 1 follows IHDR; a truecolour key is stored as three 16-bit samples, 0x0001, 0x0002 and
    // 0x0003.
    auto trns = ParseChunks(SaveToBytes(png))[1];
    EXPECT_EQ(trns.Type, "tRNS");
    EXPECT_EQ(trns.Data, (Bytes{0, 1, 0, 2, 0, 3}));

    auto text = NewChunk<TChunkzTXt>(png);
    text->Keyword = "Comment";
    text->Text = std::string(5000, 'x');
    // The raw pointer is taken before text is moved into the chunk list, so the text can still be
    // compared after saving.
    auto* zt = text.get();
    png.ChunkList().Add(std::move(text));
    const auto chunks = ParseChunks(SaveToBytes(png));
    const auto& z = chunks.back();
    ASSERT_EQ(z.Type, "zTXt");
    ASSERT_GT(z.Data.size(), 9u);
    // zTXt body: "Comment" and its NUL (8 bytes), compression method 0, then the zlib stream
    // starting at byte 9.
    EXPECT_EQ(std::string(z.Data.begin(), z.Data.begin() + 8), std::string("Comment\0", 8));
    EXPECT_EQ(z.Data[8], 0);
    const Bytes inflated = Inflate(Bytes(z.Data.begin() + 9, z.Data.end()));
    EXPECT_EQ(std::string(inflated.begin(), inflated.end()), zt->Text);
}

TEST(PngWriter, TwoBitImageIsWrittenAtFourBits)
{
    // A 2-bit grey file, made by hand: levels 0, 1, 2, 3.
    const Bytes raw = {0, 0x1B};
    const Bytes file =
        Concat({Signature(), Chunk("IHDR", IhdrBody(4, 1, 2, 0)), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    TPNGPicture png;
    LoadFromBytes(png, file);
    const auto chunks = ParseChunks(SaveToBytes(png));
    // Levels 0 to 3 are rewritten at depth 4 as 0, 5, 10 and 15, which packs into the bytes 0x05
    // and 0xAF.
    EXPECT_EQ(chunks[0].Data, IhdrBody(4, 1, 4, 0));
    const Bytes data = Inflate(ConcatIdat(chunks));
    // Sub-filtered 4-bit samples 0, 5, 10, 15 (shown as 0, 85, 170, 255).
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 0x05);
    // Sub works on whole bytes here, so the second byte is stored as 0xAF - 0x05 = 0xAA.
    EXPECT_EQ(static_cast<uint8_t>(data[2]), static_cast<uint8_t>(0xAF - 0x05));
}
