// The Targa writer: its packets and header, the formats it converts, and
// files that our reader and independent readers decode to our pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TargaWriter.h"
#include "TestPictures.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// The colour of (x, y) as 0xRRGGBB.
uint32_t Rgb(const TBitmap& bitmap, int x, int y)
{
    // Reads all of row y as 32-bit pixels and keeps the low 24 bits of pixel x, dropping any top
    // byte.
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    bitmap.ReadRow32(y, row.data());
    return row[static_cast<size_t>(x)] & 0xFFFFFFu;
}

} // namespace

TEST(TargaWriter, PacketsAndHeaderAreAsSpecified)
{
    // 200 equal pixels: a repeat packet of 128 and one of 72.
    TTargaGraphic row;
    row.SetPixelFormat(pf24bit);
    row.SetSize(200, 1);
    // All 600 bytes of the 200 24-bit pixels get one value, so the row is a single run.
    std::fill_n(row.ScanLine(0), 600, uint8_t{9});
    TMemoryStream out;
    row.SaveToStream(out);
    const Bytes& file = out.Bytes();
    // The 18-byte header, then two repeat packets of one header byte and three colour bytes each.
    ASSERT_EQ(file.size(), 18u + 4 + 4);
    // Byte 2 is the Targa image type (10, run-length true colour), byte 16 the bits per pixel, and
    // bit 5 of byte 17 marks the top row as stored first.
    EXPECT_EQ(file[2], 10);
    EXPECT_EQ(file[16], 24);
    EXPECT_EQ(file[17], 0x20);
    // 255 is a repeat of 128 and 199 (0xC7) a repeat of 72, both of the colour 9 9 9.
    EXPECT_EQ((Bytes(file.begin() + 18, file.end())), (Bytes{255, 9, 9, 9, 199, 9, 9, 9}));

    // An 8-bit image with 16 colours still writes 256 map entries.
    TTargaGraphic mapped;
    mapped.SetPixelFormat(pf4bit);
    mapped.SetSize(3, 1);
    TMemoryStream mappedOut;
    mapped.SaveToStream(mappedOut);
    EXPECT_EQ(mapped.PixelFormat(), pf4bit); // saving leaves the bitmap as it was
    const Bytes& m = mappedOut.Bytes();
    // Byte 1 says a colour map follows, type 9 is run-length colour-mapped, bytes 5 and 6 hold the
    // map length low byte first, and byte 7 gives the bits per map entry.
    EXPECT_EQ(m[1], 1);
    EXPECT_EQ(m[2], 9);
    EXPECT_EQ(m[5] | (m[6] << 8), 256);
    EXPECT_EQ(m[7], 24);
    ASSERT_GE(m.size(), 18u + 768);
    // The 240 entries past the image's 16 colours are written as zero triples, 720 bytes.
    EXPECT_EQ((Bytes(m.begin() + 18 + 16 * 3, m.begin() + 18 + 768)), Bytes(240 * 3, 0));

    // 5-6-5 pure green goes out as the 5-5-5 word 0x03E0.
    TTargaGraphic green;
    green.SetPixelFormat(pf24bit);
    green.SetSize(1, 1);
    // Byte 1 of the 24-bit pixel is set to 255 before the conversion to pf16bit, giving pure
    // green.
    green.ScanLine(0)[1] = 255;
    green.SetPixelFormat(pf16bit);
    TMemoryStream greenOut;
    green.SaveToStream(greenOut);
    EXPECT_EQ(greenOut.Bytes()[16], 16);
    // A raw packet header for one pixel (0), then the word 0x03E0 low byte first.
    EXPECT_EQ((Bytes(greenOut.Bytes().begin() + 18, greenOut.Bytes().end())), (Bytes{0, 0xE0, 0x03}));
}

TEST(TargaWriter, RefusesWhatItCannotWriteBeforeWriting)
{
    TTargaGraphic empty;
    TMemoryStream out;
    EXPECT_THROW(empty.SaveToStream(out), EInvalidGraphicOperation);
    TTargaGraphic wide;
    wide.SetPixelFormat(pf8bit);
    // 65536 columns do not fit the header's 16-bit width field.
    wide.SetSize(65536, 1);
    EXPECT_THROW(wide.SaveToStream(out), EInvalidGraphicOperation);
    // Neither refusal may have put a single byte in the stream.
    EXPECT_EQ(out.Size(), 0);
}

TEST(TargaWriter, RoundTripsEveryDepth)
{
    // One 37 by 5 source picture, converted to each depth in turn.
    const TBitmap source = PhotoLikePicture(37, 5);
    for (TPixelFormat format : {pf8bit, pf15bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        TTargaGraphic tga;
        tga.Assign(source);
        tga.SetPixelFormat(format);
        TMemoryStream out;
        tga.SaveToStream(out);
        TMemoryStream in(out.Bytes());
        TTargaGraphic back;
        back.LoadFromStream(in);
        // The reader must report the depth that was written.
        ASSERT_EQ(back.PixelFormat(), format);
        for (int y = 0; y < 5; ++y)
            ASSERT_EQ(std::memcmp(back.ScanLine(y), tga.ScanLine(y), static_cast<size_t>(37 * tga.BitsPerPixel() / 8)),
                      0)
                << y;
    }
}

TEST(TargaWriter, IndependentReadersSeeOurPixels)
{
    if (!HaveTool(ImageMagick()) || !HaveTool("gm") || !HaveTool("tgatoppm"))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick, GraphicsMagick and netpbm";
    TempDir dir;
    const TBitmap source = PhotoLikePicture(37, 23);
    for (TPixelFormat format : {pf8bit, pf15bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        TTargaGraphic tga;
        tga.Assign(source);
        tga.SetPixelFormat(format);
        const std::string name = dir.File("out.tga");
        tga.SaveToFile(name);
        // 5-bit channels come back scaled in different ways; allow for it.
        const int tolerance = format == pf15bit ? 8 : 0;
        const std::vector<std::pair<std::string, RasterImage>> readers = {
            {"ImageMagick", DecodeWithImageMagick(name)},
            {"GraphicsMagick", ParsePnm([&] {
                 const std::string ppm = RunOutput("gm convert " + Quote(name) + " ppm:- 2>/dev/null");
                 return Bytes(ppm.begin(), ppm.end());
             }())},
            {"netpbm", ParsePnm([&] {
                 const std::string ppm = RunOutput("tgatoppm " + Quote(name) + " 2>/dev/null");
                 return Bytes(ppm.begin(), ppm.end());
             }())},
        };
        for (const auto& [reader, image] : readers) {
            SCOPED_TRACE(reader);
            ASSERT_EQ(image.Width, 37);
            ASSERT_EQ(image.Height, 23);
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x) {
                    const uint32_t ours = Rgb(tga, x, y);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(image.At(x, y, c), (ours >> (16 - 8 * c)) & 0xFF, tolerance)
                            << x << "," << y << " channel " << c;
                }
        }
    }
}
