// The PCX writer: its run-length coding, its header, and files of every image
// format that netpbm, ImageMagick and GraphicsMagick decode to our pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer of 2n + 2 bytes covers the worst case of a count byte before each value;
// PcxEncodeLine returns how many bytes it wrote, and the vector is cut to that.
Bytes Encode(const Bytes& line)
{
    Bytes out(2 * line.size() + 2);
    out.resize(PcxEncodeLine(line.data(), line.size(), out.data()));
    return out;
}

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes SaveToBytes(TPcxGraphic& pcx)
{
    TMemoryStream stream;
    pcx.SaveToStream(stream);
    return stream.Bytes();
}

// Reads a little-endian 16-bit header word.
unsigned U16At(const Bytes& b, size_t offset) { return b[offset] | (b[offset + 1] << 8); }

// A stream that takes only its first Capacity bytes.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t capacity) : FCapacity(capacity) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // Room is the capacity less the bytes already held, never below zero; with capacity 100,
        // size 90 and a write of 20, only 10 bytes are taken and 10 is returned.
        const int64_t room = std::max<int64_t>(0, FCapacity - Size());
        return TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    int64_t FCapacity;
};

// An image of the format with every palette entry in use (or a colour
// pattern for true colour); 13 x 7 so that rows end inside a byte and plane
// lines need padding.
void FillPattern(TPcxGraphic& pcx, uint8_t format, const TPalette* palette)
{
    // The last two NewImage arguments land in header words 12 and 14, as the header test shows.
    pcx.NewImage(13, 7, format, palette, 0, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            if (format == ifTrueColor)
                pcx.SetPixelColor(x, y, DibRgb(static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 37),
                                               static_cast<uint8_t>((x * y * 11) ^ 0xC3)));
            else
                pcx.SetPixelIndex(x, y, (x * 3 + y * 5 + x * y) % static_cast<int>(pcx.LogPalette().size()));
        }
}

// Compares a decoded image (3 or 4 channels) with the pixels we hold.
void ExpectPixels(const RasterImage& image, const TPcxGraphic& pcx, const std::string& decoder)
{
    SCOPED_TRACE(decoder);
    ASSERT_EQ(image.Width, pcx.Width());
    ASSERT_EQ(image.Height, pcx.Height());
    for (int y = 0; y < pcx.Height(); ++y)
        for (int x = 0; x < pcx.Width(); ++x) {
            const uint32_t want = pcx.PixelColor(x, y);
            // Both sides go through DibRgb, so the comparison does not depend on channel order.
            const uint32_t got = DibRgb(image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2));
            ASSERT_EQ(got, want) << "pixel " << x << "," << y;
        }
}

} // namespace

TEST(PcxWriter, RunLengthCoding)
{
    struct Case {
        const char* Name;
        Bytes Line;
        Bytes Encoded;
    };
    Bytes mixed = {1, 2, 2, 0xC0, 0xFF, 0xFF, 0xFF, 7};
    // 100 equal bytes take a full run of 63 (0xC0 | 63 = 0xFF) and then 0xC0 | 37 = 0xE5. A lone
    // byte of 0xC0 or more needs a count of one (0xC1) so that it is not read as a count. In the
    // mixed case the two 2s become C2 2, the single C0 becomes C1 C0, and the three FFs become C3
    // FF.
    const Case cases[] = {
        {"100 equal bytes: 63 then 37", Repeat(100, 5), {0xFF, 5, 0xE5, 5}},
        {"a single byte of 0xC0 or more", {0xC5}, {0xC1, 0xC5}},
        {"a single low byte stands alone", {0x3F}, {0x3F}},
        {"exactly 63, then one", Repeat(64, 0xC8), {0xFF, 0xC8, 0xC1, 0xC8}},
        {"mixed", mixed, {1, 0xC2, 2, 0xC1, 0xC0, 0xC3, 0xFF, 7}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Encode(c.Line), c.Encoded);
    }
    // The worst case: every byte high and different from its neighbours.
    Bytes worst;
    for (int i = 0; i < 50; ++i)
        worst.push_back(static_cast<uint8_t>(0xC0 + i % 2));
    // Fifty alternating high bytes each need a count, doubling the length to 100, inside the 2n +
    // 2 bound that Encode allows.
    EXPECT_EQ(Encode(worst).size(), 100u);
}

TEST(PcxWriter, HeaderOfATrueColourImage)
{
    TPcxGraphic pcx;
    // A 3 x 2 true-colour image at 96 by 300 dpi, with only the top-left pixel set.
    pcx.NewImage(3, 2, ifTrueColor, nullptr, 96, 300);
    pcx.SetPixelColor(0, 0, DibRgb(1, 2, 3));
    const Bytes file = SaveToBytes(pcx);
    ASSERT_GE(file.size(), 128u);
    // Header bytes 0 to 3 hold the PCX manufacturer, version, encoding and bits per plane.
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(U16At(file, 4), 0u);
    EXPECT_EQ(U16At(file, 6), 0u);
    // The window's maximum corner is width - 1 and height - 1.
    EXPECT_EQ(U16At(file, 8), 2u);
    EXPECT_EQ(U16At(file, 10), 1u);
    EXPECT_EQ(U16At(file, 12), 96u);
    EXPECT_EQ(U16At(file, 14), 300u);
    EXPECT_EQ(file[65], 3);            // planes
    EXPECT_EQ(U16At(file, 66), 4u);    // 3 bytes, made even
    EXPECT_EQ(U16At(file, 68), 1u);
    // Spot checks of the header's 16-colour palette area, reserved byte and filler, which all stay
    // zero for true colour.
    for (size_t i : {16u, 40u, 63u, 64u, 70u, 100u, 127u})
        EXPECT_EQ(file[i], 0) << i;
    // Top row: red 1 0 0 pad, green 2 0 0 pad, blue 3 0 0 pad (padding zero);
    // bottom row all zero. No palette block.
    const Bytes body(file.begin() + 128, file.end());
    // Each top-row plane is a literal value byte below 0xC0 followed by a run of three zeros, the
    // third being the pad byte; each bottom-row plane is a run of four zeros (C4 0).
    const Bytes expected = {1, 0xC3, 0, 2, 0xC3, 0, 3, 0xC3, 0, 0xC4, 0, 0xC4, 0, 0xC4, 0};
    EXPECT_EQ(body, expected);
}

TEST(PcxWriter, IndependentDecodersReadEveryImageFormat)
{
    const bool netpbm = HaveTool("pcxtoppm");
    const bool magick = HaveTool(ImageMagick());
    const bool graphicsMagick = HaveTool("gm");
    // Each decoder runs only if installed; the test is skipped only when none is.
    if (!netpbm && !magick && !graphicsMagick)
        RASTIVA_SKIP_MISSING() << "needs pcxtoppm, ImageMagick or GraphicsMagick";
    // White first and black second reverses the default index order, so the stored bits come out
    // inverted.
    TPalette whiteBlack = {TPaletteEntry{255, 255, 255, 0}, TPaletteEntry{0, 0, 0, 0}};
    TPalette custom256;
    for (int i = 0; i < 256; ++i)
        custom256.push_back(TPaletteEntry{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                                          static_cast<uint8_t>(i * 13 + 5), 0});
    // Sixteen entries, indices 40 to 55 of the 256-entry palette.
    TPalette custom16(custom256.begin() + 40, custom256.begin() + 56);
    struct Case {
        const char* Name;
        uint8_t Format;
        const TPalette* Palette;
    };
    const Case cases[] = {
        {"black and white", ifBlackWhite, nullptr},
        {"white and black: bits inverted", ifBlackWhite, &whiteBlack},
        {"16 greys", ifGray16, nullptr},
        {"16 colours", ifColor16, nullptr},
        {"16 colours of a palette", ifColor16, &custom16},
        {"256 greys", ifGray256, nullptr},
        {"256 colours", ifColor256, nullptr},
        {"256 colours of a palette", ifColor256, &custom256},
        {"true colour", ifTrueColor, nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPcxGraphic pcx;
        FillPattern(pcx, c.Format, c.Palette);
        const std::string name = dir.File("image.pcx");
        pcx.SaveToFile(name);
        const Bytes file = ReadBytes(name);
        // 8-bit images end in a 769-byte palette block: the marker byte 12 followed by 256 RGB
        // triples.
        const bool paletteBlock = pcx.BitsPerPixel() == 8;
        ASSERT_GT(file.size(), 128u + (paletteBlock ? 769u : 0u));
        if (paletteBlock) {
            EXPECT_EQ(file[file.size() - 769], 12);
        }
        if (netpbm) {
            // pcxtoppm must exit cleanly, and its PPM output must match our pixels.
            ASSERT_EQ(testsupport::Run("pcxtoppm " + Quote(name) + " > " + Quote(dir.File("n.ppm")) + " 2>/dev/null"), 0);
            ExpectPixels(ReadPnmFile(dir.File("n.ppm")), pcx, "pcxtoppm");
        }
        // ImageMagick 6 reads the set bits of any 1-bit PCX as black (those of
        // netpbm's pbmtopcx too), against netpbm and GraphicsMagick.
        if (magick && c.Format != ifBlackWhite)
            ExpectPixels(DecodeWithImageMagick(name), pcx, "ImageMagick");
        if (graphicsMagick) {
            // GraphicsMagick converts to PPM as netpbm does, and its output is compared in the
            // same way.
            ASSERT_EQ(testsupport::Run("gm convert " + Quote(name) + " " + Quote(dir.File("g.ppm")) + " 2>/dev/null"), 0);
            ExpectPixels(ReadPnmFile(dir.File("g.ppm")), pcx, "GraphicsMagick");
        }
    }
}

TEST(PcxWriter, RefusesWhatTheFormatCannotHoldBeforeWriting)
{
    struct Case {
        int Width;
        int Height;
        uint8_t Format;
        bool Fits;
    };
    // A plane line is the width in bytes made even: 65535 true-colour or 8-bit bytes round up to
    // 65536 and are refused, while 65534 fits. At 1 bit a 65535-wide line is small, yet width or
    // height 65536 is still refused.
    const Case cases[] = {
        {65535, 1, ifTrueColor, false}, // a plane line of 65536 bytes
        {65534, 1, ifGray256, true},
        {65535, 1, ifGray256, false},
        {65536, 1, ifBlackWhite, false},
        {65535, 1, ifBlackWhite, true},
        {1, 65536, ifBlackWhite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " " + ImageFormatName(c.Format));
        TPcxGraphic pcx;
        pcx.NewImage(c.Width, c.Height, c.Format, nullptr, 0, 0);
        TMemoryStream stream;
        if (c.Fits) {
            pcx.SaveToStream(stream);
            const Bytes& file = stream.Bytes();
            EXPECT_EQ(U16At(file, 8), static_cast<unsigned>(c.Width - 1));
            EXPECT_EQ(U16At(file, 10), static_cast<unsigned>(c.Height - 1));
        } else {
            EXPECT_THROW(pcx.SaveToStream(stream), EInvalidGraphicOperation);
            // A refusal must come before any byte reaches the stream.
            EXPECT_EQ(stream.Size(), 0);
        }
    }
    // A graphic on which NewImage was never called is refused in the same way.
    TPcxGraphic empty;
    TMemoryStream stream;
    EXPECT_THROW(empty.SaveToStream(stream), EInvalidGraphicOperation);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(PcxWriter, AShortWriteFailsAndLeavesNoFile)
{
    TPcxGraphic pcx;
    FillPattern(pcx, ifColor256, nullptr);
    const size_t full = SaveToBytes(pcx).size();
    // The capacities cut the output off at the start, inside the 128-byte header and one byte
    // before the end.
    for (int64_t capacity : {int64_t{0}, int64_t{100}, static_cast<int64_t>(full) - 1}) {
        SCOPED_TRACE(capacity);
        TShortStream stream(capacity);
        try {
            pcx.SaveToStream(stream);
            FAIL() << "no error";
        } catch (const EGbmError& e) {
            // Each short write must surface as EGbmError with exactly this message.
            EXPECT_EQ(e.Message(), "gbm_write failed.");
        }
    }
    // Through a file: an image that cannot be written leaves the old file as it was.
    TempDir dir;
    const std::string name = dir.File("old.pcx");
    WriteBytes(name, {1, 2, 3});
    TPcxGraphic tooWide;
    tooWide.NewImage(65535, 1, ifTrueColor, nullptr, 0, 0);
    EXPECT_THROW(tooWide.SaveToFile(name), EInvalidGraphicOperation);
    EXPECT_EQ(ReadBytes(name), (Bytes{1, 2, 3}));
    // Only old.pcx remains in the directory, so the refused save left no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(PcxWriter, ReportsProgressFromZeroToAHundred)
{
    TPcxGraphic pcx;
    FillPattern(pcx, ifTrueColor, nullptr);
    // The callback is set again on each pass, and the second save must once more start at 0 and
    // end at 100.
    for (int pass = 0; pass < 2; ++pass) { // a second save reports afresh
        std::vector<int> sent;
        pcx.OnProgressPercent = [&](TDibGraphic&, int percent) { sent.push_back(percent); };
        SaveToBytes(pcx);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(), 0);
        EXPECT_EQ(sent.back(), 100);
        // Percentages may repeat but never go down.
        EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    }
}
