// The any-map writer: the six encodings for every image format, read back
// by netpbm and ImageMagick; the byte layout of headers, ASCII lines and
// packed bitmaps; recognising the magic; and checked writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PnmWriter.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Save(TPpmGraphic& pnm)
{
    TMemoryStream out;
    pnm.SaveToStream(out);
    return out.TakeBytes();
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The header our writer puts before the samples.
std::string Header(char magic, int width, int height)
{
    std::string header = std::string("P") + magic + "\n# Created By Rastiva\n" + std::to_string(width) + " " +
                         std::to_string(height) + "\n";
    return magic == '1' || magic == '4' ? header : header + "255\n";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct FormatCase {
    const char* Name;
    uint8_t Format;
    TPalette Palette;  // empty: the format's default
    int Width;
    int BlackWhite[2]; // bitmaps: the grey each index should show as
};

// Fills every pixel with a different index or colour, including 0 and 255
// and three-digit samples.
void Fill(TPpmGraphic& pnm)
{
    const int colours = pnm.ImageFormat() == ifTrueColor ? 0 : static_cast<int>(pnm.LogPalette().size());
    for (int y = 0; y < pnm.Height(); ++y)
        for (int x = 0; x < pnm.Width(); ++x) {
            if (colours > 0)
                pnm.SetPixelIndex(x, y, (x * 7 + y * 3) % colours);
            else
                pnm.SetPixelColor(x, y, DibRgb(static_cast<uint8_t>(x * 11), static_cast<uint8_t>(255 - y * 40),
                                               static_cast<uint8_t>((x * y * 37) % 256)));
        }
}

uint32_t Expected(const TPpmGraphic& pnm, const FormatCase& c, int x, int y)
{
    if (c.Format != ifBlackWhite)
        return pnm.PixelColor(x, y); // grey palettes: red = green = blue = level
    const auto level = static_cast<uint8_t>(c.BlackWhite[pnm.PixelIndex(x, y)]);
    return DibRgb(level, level, level);
}

// netpbm's reading, widened to a raw pixel map.
RasterImage DecodeWithNetpbm(const std::string& path)
{
    const std::string out = path + ".netpbm.ppm";
    if (testsupport::Run("ppmtoppm < " + Quote(path) + " > " + Quote(out) + " 2>/dev/null") != 0)
        throw std::runtime_error("netpbm could not read " + path);
    return ReadPnmFile(out);
}

void ExpectPixels(const RasterImage& image, const TPpmGraphic& pnm, const FormatCase& c, const char* tool)
{
    SCOPED_TRACE(tool);
    ASSERT_EQ(image.Width, pnm.Width());
    ASSERT_EQ(image.Height, pnm.Height());
    for (int y = 0; y < pnm.Height(); ++y)
        for (int x = 0; x < pnm.Width(); ++x) {
            const uint32_t want = Expected(pnm, c, x, y);
            ASSERT_EQ(image.At(x, y, 0), DibRed(want)) << x << "," << y;
            ASSERT_EQ(image.At(x, y, 1), DibGreen(want)) << x << "," << y;
            ASSERT_EQ(image.At(x, y, 2), DibBlue(want)) << x << "," << y;
        }
}

// Every line of an ASCII file is within 69 characters, and a line is only
// broken where its next number would not fit.
void ExpectFilledAsciiLines(const Bytes& file, size_t headerLines)
{
    const std::vector<std::string> lines = Lines(Text(file));
    ASSERT_GT(lines.size(), headerLines);
    EXPECT_EQ(file.back(), '\n');
    for (size_t i = headerLines; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 69u) << "line " << i;
        if (i + 1 < lines.size()) {
            const size_t next = lines[i + 1].find(' ');
            EXPECT_GT(lines[i].size() + 1 + std::min(next, lines[i + 1].size()), 69u) << "line " << i;
        }
    }
}

// A stream that takes at most Capacity bytes in all, as a full disk would.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t capacity) : FLeft(capacity) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t n = std::min(count, FLeft);
        FLeft -= n;
        return TMemoryStream::Write(buffer, n);
    }

private:
    int64_t FLeft;
};

} // namespace

TEST(PnmWriter, IndependentReadersSeeEveryFormatInBothModes)
{
    if (!HaveTool("ppmtoppm") || !HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "netpbm or ImageMagick is not installed";
    const TPaletteEntry black{0, 0, 0, 0}, white{255, 255, 255, 0};
    const FormatCase cases[] = {
        {"black and white", ifBlackWhite, {}, 9, {0, 255}},
        {"white and black", ifBlackWhite, {white, black}, 9, {255, 0}},
        {"yellow and navy", ifBlackWhite, {{255, 230, 0, 0}, {0, 0, 90, 0}}, 9, {255, 0}},
        {"16 greys", ifGray16, {}, 9, {}},
        {"256 greys", ifGray256, {}, 20, {}},
        {"16 colours", ifColor16, {}, 9, {}},
        {"256 colours", ifColor256, {}, 20, {}},
        {"true colour", ifTrueColor, {}, 24, {}},
    };
    TempDir dir;
    for (const FormatCase& c : cases)
        for (uint8_t mode : {TPpmGraphic::kAsciiMode, TPpmGraphic::kBinaryMode}) {
            SCOPED_TRACE(std::string(c.Name) + (mode ? " binary" : " ascii"));
            TPpmGraphic pnm;
            pnm.NewImage(c.Width, 5, c.Format, c.Palette.empty() ? nullptr : &c.Palette, 0, 0);
            Fill(pnm);
            pnm.SetMode(mode);
            const std::string path = dir.File(std::string(c.Name) + std::to_string(mode) + ".pnm");
            pnm.SaveToFile(path);
            const Bytes file = ReadBytes(path);
            const char magic = static_cast<char>((c.Format == ifBlackWhite ? '1' : c.Format <= ifGray256 ? '2' : '3') +
                                                 (mode ? 3 : 0));
            const std::string header = Header(magic, c.Width, 5);
            ASSERT_EQ(Text(file).substr(0, header.size()), header);
            if (mode) {
                const size_t rowBytes = magic == '4'   ? (c.Width + 7) / 8
                                        : magic == '5' ? c.Width
                                                       : c.Width * 3;
                EXPECT_EQ(file.size(), header.size() + rowBytes * 5);
            } else {
                ExpectFilledAsciiLines(file, magic == '1' ? 3 : 4);
            }
            ExpectPixels(DecodeWithNetpbm(path), pnm, c, "netpbm");
            ExpectPixels(DecodeWithImageMagick(path), pnm, c, "ImageMagick");
        }
}

TEST(PnmWriter, ExactBytesOfSmallImages)
{
    // Red and white, as text and as bytes.
    TPpmGraphic pnm;
    pnm.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    pnm.SetPixelColor(0, 0, DibRgb(255, 0, 0));
    pnm.SetPixelColor(1, 0, DibRgb(255, 255, 255));
    std::vector<int> percents;
    pnm.OnProgressPercent = [&](TDibGraphic&, int percent) { percents.push_back(percent); };
    EXPECT_EQ(Text(Save(pnm)), "P3\n# Created By Rastiva\n2 1\n255\n255 0 0 255 255 255\n");
    EXPECT_EQ(percents, std::vector<int>{100});
    pnm.SetMode(TPpmGraphic::kBinaryMode);
    EXPECT_EQ(Text(Save(pnm)), "P6\n# Created By Rastiva\n2 1\n255\n\xFF\x00\x00\xFF\xFF\xFF"s);

    // A 9-pixel bitmap row takes two bytes, the ninth pixel in the top bit of
    // the second and the rest of it zero, whatever the padding held.
    TPpmGraphic bits;
    bits.NewImage(9, 2, ifBlackWhite, nullptr, 0, 0);
    for (int x = 0; x < 9; ++x)
        bits.SetPixelIndex(x, 0, x % 2); // black, white, ...
    std::fill(bits.RowPointer(1), bits.RowPointer(1) + bits.RowStride(), 0xFF); // all white, padding too
    bits.SetPixelIndex(8, 1, 0);
    bits.SetMode(TPpmGraphic::kBinaryMode);
    EXPECT_EQ(Text(Save(bits)), Header('4', 9, 2) + "\xAA\x80\x00\x80"s);
    bits.SetMode(TPpmGraphic::kAsciiMode);
    EXPECT_EQ(Text(Save(bits)), Header('1', 9, 2) + "1 0 1 0 1 0 1 0 1 0 0 0 0 0 0 0 0 1\n");
}

TEST(PnmWriter, CanLoadRecognisesTheSixMagicsAndKeepsThePosition)
{
    const struct {
        const char* Bytes;
        bool Accepted;
    } cases[] = {{"xP1", true}, {"xP6 ", true}, {"xP0", false}, {"xP7", false},
                 {"xp3", false}, {"xQ3", false}, {"xP", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        const std::string text = c.Bytes;
        TMemoryStream stream(Bytes(text.begin(), text.end()));
        stream.SetPosition(1);
        TPpmGraphic pnm;
        EXPECT_EQ(pnm.CanLoad(stream), c.Accepted);
        EXPECT_EQ(stream.Position(), 1);
    }
}

TEST(PnmWriter, FailedWritesRaiseAndLeaveTheOldFile)
{
    TPpmGraphic pnm;
    pnm.NewImage(300, 200, ifTrueColor, nullptr, 0, 0);
    pnm.SetMode(TPpmGraphic::kBinaryMode);
    TShortStream full(10000); // fills up after a couple of blocks
    EXPECT_THROW(pnm.SaveToStream(full), EWriteError);

    TempDir dir;
    const std::string path = dir.File("old.ppm");
    WriteBytes(path, {'o', 'l', 'd'});
    TPpmGraphic empty;
    EXPECT_THROW(empty.SaveToFile(path), EInvalidGraphicOperation);
    EXPECT_EQ(Text(ReadBytes(path)), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}
