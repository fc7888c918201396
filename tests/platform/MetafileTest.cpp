/*
 * Writes metafiles the way the engine does, by sizing a TMetafile and drawing a bitmap through a
 * TMetafileCanvas, then checks the result at three levels. The WMF and EMF byte layouts are walked
 * record by record against the picture's pixels. Where libwmf, emf2svg or ImageMagick are
 * installed, their renderings are compared with the picture. Further tests cover the choice of
 * format by file extension, the 16-bit coordinate limit of WMF, what the canvas records and when,
 * class registration, and stretched drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"

using testsupport::Quote;
using testsupport::RasterImage;
using testsupport::TempDir;

namespace {

// Each channel differs across the four colours, so comparing any single channel is enough to tell
// the quadrants apart.
constexpr TColor32 kTopLeft = Color32(220, 20, 30);
constexpr TColor32 kTopRight = Color32(10, 40, 200);
constexpr TColor32 kBottomLeft = Color32(30, 180, 60);
constexpr TColor32 kBottomRight = Color32(240, 230, 20);

// Four distinct quadrants, so a flipped, mirrored or shifted rendering shows.
TBitmap32 QuadrantPicture(int width, int height)
{
    TBitmap32 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer halves. For width 7 the left part is x 0 to 2 and the right part gets the
            // extra column, x 3 to 6.
            const bool left = x < width / 2, top = y < height / 2;
            picture.SetPixel(x, y, top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight));
        }
    return picture;
}

// The engine's way: size the metafile, draw the picture at (0, 0), close the canvas.
void Record(TMetafile& metafile, const TBitmap32& picture)
{
    metafile.SetWidth(picture.Width());
    metafile.SetHeight(picture.Height());
    // The canvas hands its drawing to the metafile only when it closes, which happens here when it
    // leaves scope. Callers therefore see the drawing once Record has returned.
    TMetafileCanvas canvas(metafile);
    canvas.Draw(0, 0, picture);
}

std::vector<uint8_t> SaveToBytes(TMetafile& metafile, bool enhanced)
{
    // The flag stays set on the caller's metafile after the save.
    metafile.SetEnhanced(enhanced);
    TMemoryStream stream;
    metafile.SaveToStream(stream);
    return stream.Bytes();
}

uint16_t U16At(const std::vector<uint8_t>& data, size_t pos)
{
    // A non-fatal expectation names the short read, and at() still throws if the byte is really
    // missing.
    EXPECT_LE(pos + 2, data.size());
    return static_cast<uint16_t>(data.at(pos) | data.at(pos + 1) << 8);
}

uint32_t U32At(const std::vector<uint8_t>& data, size_t pos)
{
    // Little-endian: the low word comes first. For example, bytes D7 CD C6 9A read as 0x9AC6CDD7.
    return U16At(data, pos) | static_cast<uint32_t>(U16At(data, pos + 2)) << 16;
}

int32_t I32At(const std::vector<uint8_t>& data, size_t pos)
{
    return static_cast<int32_t>(U32At(data, pos));
}

int16_t I16At(const std::vector<uint8_t>& data, size_t pos)
{
    return static_cast<int16_t>(U16At(data, pos));
}

// A packed DIB at pos: BITMAPINFOHEADER, then bottom-up B, G, R rows padded to 4.
void ExpectDibShows(const std::vector<uint8_t>& data, size_t pos, const TBitmap32& picture)
{
    // Three bytes a pixel, rounded up to a multiple of 4. Width 10 gives 30 bytes, stored as 32,
    // so each row carries two padding bytes.
    const size_t rowBytes = (static_cast<size_t>(picture.Width()) * 3 + 3) / 4 * 4;
    EXPECT_EQ(U32At(data, pos), 40u);
    EXPECT_EQ(I32At(data, pos + 4), picture.Width());
    EXPECT_EQ(I32At(data, pos + 8), picture.Height());
    EXPECT_EQ(U16At(data, pos + 12), 1);
    EXPECT_EQ(U16At(data, pos + 14), 24);
    EXPECT_EQ(U32At(data, pos + 16), 0u);
    // The image size counts the padding: 32 bytes times 6 rows gives 192.
    EXPECT_EQ(U32At(data, pos + 20), rowBytes * picture.Height());
    ASSERT_LE(pos + 40 + rowBytes * picture.Height(), data.size());
    for (int y = 0; y < picture.Height(); ++y) {
        // Bottom-up storage: picture row y is stored row Height-1-y, so for height 6, row 0 is the
        // last one stored.
        const uint8_t* row = data.data() + pos + 40 + (picture.Height() - 1 - y) * rowBytes;
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor32 c = picture.Pixel(x, y);
            // The stored bytes have no alpha, so the source pixel is compared with its alpha
            // forced to FF. Its colour must survive even when its alpha was 0.
            ASSERT_EQ(Color32(row[3 * x + 2], row[3 * x + 1], row[3 * x]), c | 0xFF000000u) << x << "," << y;
        }
        for (size_t pad = static_cast<size_t>(picture.Width()) * 3; pad < rowBytes; ++pad)
            EXPECT_EQ(row[pad], 0) << "padding of row " << y;
    }
}

void ExpectClose(const RasterImage& image, int x, int y, TColor32 expected, int tolerance)
{
    for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 takes bits 16 to 23 (red), channel 1 bits 8 to 15 and channel 2 bits 0 to 7.
        // The Bgr test below shows red sits in bits 16 to 23.
        const int want = static_cast<int>(expected >> (16 - 8 * channel) & 0xFF);
        EXPECT_NEAR(image.At(x, y, channel), want, tolerance) << "at " << x << "," << y << " channel " << channel;
    }
}

std::vector<uint8_t> DecodeBase64(const std::string& text)
{
    std::vector<uint8_t> out;
    // Characters outside the alphabet, padding and line breaks included, are skipped. Bits left
    // over at the end that do not fill a byte are dropped.
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        // bits is never cleared: older bits shift out of the top, and the cast below keeps only
        // the byte just completed.
        bits = bits << 6 | static_cast<uint32_t>(value);
        if ((count += 6) >= 8) {
            count -= 8;
            // Example: two symbols give 12 pending bits. The top 8 are emitted and 4 stay pending
            // for the next symbol.
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

// The value of name="..." inside one XML tag, or "" when it is not there.
std::string AttributeOf(const std::string& tag, const std::string& name)
{
    // The leading space keeps "x" from matching the tail of another name, such as "max=".
    const std::string key = " " + name + "=\"";
    const size_t start = tag.find(key);
    if (start == std::string::npos)
        return "";
    const size_t valueStart = start + key.size();
    // If the closing quote is missing, find returns npos and substr takes the rest of the tag.
    return tag.substr(valueStart, tag.find('"', valueStart) - valueStart);
}

// True when "-list format" names a WMF coder that can read.
bool ImageMagickReadsWmf()
{
    // stderr is discarded. Each line is split into name, module and mode, and a mode that starts
    // with 'r' means the format can be read.
    std::istringstream formats(testsupport::RunOutput(testsupport::ImageMagick() + " -list format 2>/dev/null"));
    std::string line;
    while (std::getline(formats, line)) {
        std::istringstream fields(line);
        std::string format, module, mode;
        fields >> format >> module >> mode;
        // The name may carry a trailing asterisk, so both spellings are accepted.
        if ((format == "WMF" || format == "WMF*") && !mode.empty() && mode[0] == 'r')
            return true;
    }
    return false;
}

bool EmptyFolder(const TempDir& dir)
{
    return std::filesystem::is_empty(dir.Path());
}

} // namespace

TEST(MetafileWmf, PlaceableHeaderRecordsAndPixelsAreConsistent)
{
    // 10 pixels: 30 bytes a row, so the rows carry padding.
    const TBitmap32 picture = QuadrantPicture(10, 6);
    // 10 pixels make 30 bytes a row, so the DIB rows carry padding.
    TMetafile metafile;
    Record(metafile, picture);
    const std::vector<uint8_t> wmf = SaveToBytes(metafile, false);

    ASSERT_GE(wmf.size(), 22u + 18u);
    // Placeable header: the key, handle 0, bounding box 0,0 to 10,6, 96 units an inch, reserved 0.
    EXPECT_EQ(U32At(wmf, 0), 0x9AC6CDD7u);
    EXPECT_EQ(U16At(wmf, 4), 0); // handle
    EXPECT_EQ(I16At(wmf, 6), 0);
    EXPECT_EQ(I16At(wmf, 8), 0);
    EXPECT_EQ(I16At(wmf, 10), 10);
    EXPECT_EQ(I16At(wmf, 12), 6);
    EXPECT_EQ(U16At(wmf, 14), 96);
    EXPECT_EQ(U32At(wmf, 16), 0u);
    // The checksum is the XOR of the ten 16-bit words that precede it, the key and the box
    // included.
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= U16At(wmf, i);
    EXPECT_EQ(U16At(wmf, 20), checksum);

    const size_t meta = 22;
    // Standard header: type 1, a size of 9 words and version 0x0300. Then come the file size in
    // words, 0 objects, the largest record and 0 parameters.
    EXPECT_EQ(U16At(wmf, meta), 1);
    EXPECT_EQ(U16At(wmf, meta + 2), 9);
    EXPECT_EQ(U16At(wmf, meta + 4), 0x0300);
    // The size in words is counted from this header, so the 22 placeable bytes are added to reach
    // the file length.
    EXPECT_EQ(U32At(wmf, meta + 6) * 2 + 22, wmf.size());
    EXPECT_EQ(U16At(wmf, meta + 10), 0);
    EXPECT_EQ(U16At(wmf, meta + 16), 0);

    std::vector<uint16_t> functions;
    uint32_t largest = 0;
    size_t pos = meta + 18;
    // Each record is a size in 32-bit words followed by a 16-bit function. A size of 0 would never
    // advance pos, which is why sizes below 3 stop the test.
    while (pos < wmf.size()) {
        const uint32_t words = U32At(wmf, pos);
        const uint16_t function = U16At(wmf, pos + 4);
        ASSERT_GE(words, 3u);
        largest = std::max(largest, words);
        functions.push_back(function);
        if (function == 0x020C) { // window extent: height, width
            EXPECT_EQ(I16At(wmf, pos + 6), 6);
            EXPECT_EQ(I16At(wmf, pos + 8), 10);
        }
        if (function == 0x0F43) {
            EXPECT_EQ(U32At(wmf, pos + 6), 0x00CC0020u);
            EXPECT_EQ(U16At(wmf, pos + 10), 0); // DIB_RGB_COLORS
            // Two rectangles, each stored as height, width, y, x, which puts 6 before 10.
            const int16_t rects[8] = {6, 10, 0, 0, 6, 10, 0, 0};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(I16At(wmf, pos + 12 + 2 * i), rects[i]) << "coordinate " << i;
            // The DIB starts 28 bytes in: 6 for size and function, 4 for the raster operation, 2
            // for usage and 16 for the coordinates.
            ExpectDibShows(wmf, pos + 28, picture);
        }
        pos += static_cast<size_t>(words) * 2;
    }
    // The records must tile the file exactly, and the largest of them must be the one named in the
    // header.
    EXPECT_EQ(pos, wmf.size());
    EXPECT_EQ(U32At(wmf, meta + 12), largest);
    EXPECT_EQ(functions, (std::vector<uint16_t>{0x020B, 0x020C, 0x0F43, 0x0000}));
    // The file ends with the 3-word end record, function 0.
    EXPECT_EQ(U32At(wmf, wmf.size() - 6), 3u);
}

TEST(MetafileEmf, HeaderRecordsAndPixelsAreConsistent)
{
    const TBitmap32 picture = QuadrantPicture(10, 6);
    TMetafile metafile;
    Record(metafile, picture);
    const std::vector<uint8_t> emf = SaveToBytes(metafile, true);

    ASSERT_GE(emf.size(), 108u);
    EXPECT_EQ(U32At(emf, 0), 1u);
    const uint32_t headerSize = U32At(emf, 4);
    EXPECT_EQ(headerSize, 108u);
    // Bounds are inclusive device pixels, so 10 x 6 ends at 9,5. The frame is in hundredths of a
    // millimetre, rounded: (10*2540+48)/96 = 265 and (6*2540+48)/96 = 159.
    const int32_t bounds[4] = {0, 0, 9, 5};
    const int32_t frame[4] = {0, 0, (10 * 2540 + 48) / 96, (6 * 2540 + 48) / 96};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(I32At(emf, 8 + 4 * i), bounds[i]);
        EXPECT_EQ(I32At(emf, 24 + 4 * i), frame[i]);
    }
    EXPECT_EQ(U32At(emf, 40), 0x464D4520u);
    EXPECT_EQ(std::string(emf.begin() + 40, emf.begin() + 44), " EMF");
    // Version 0x10000. Byte 48 must equal the file size, and the record count at 52 is checked
    // once the walk is done.
    EXPECT_EQ(U32At(emf, 44), 0x10000u);
    EXPECT_EQ(U32At(emf, 48), emf.size());
    EXPECT_EQ(U16At(emf, 56), 1);  // handles
    EXPECT_EQ(U32At(emf, 60), 0u); // no description
    // The reference device is a 96-dpi screen: pixels, millimetres and micrometres agree.
    const int32_t devicePixels = I32At(emf, 72), deviceMicrometres = I32At(emf, 100);
    EXPECT_GT(devicePixels, 0);
    // Integer division matches the writer's rounding. For example, 1920 pixels gives 508000
    // micrometres and about 508 millimetres.
    EXPECT_EQ(deviceMicrometres, devicePixels * 25400 / 96);
    EXPECT_NEAR(I32At(emf, 80), deviceMicrometres / 1000.0, 0.5);
    EXPECT_EQ(U32At(emf, 88), 0u); // no pixel format
    EXPECT_EQ(U32At(emf, 96), 0u); // no OpenGL

    std::vector<uint32_t> types;
    size_t pos = 0;
    while (pos < emf.size()) {
        // Every record must be at least 8 bytes, a multiple of 4 and inside the file, or the walk
        // would stall or read out of bounds.
        const uint32_t type = U32At(emf, pos), size = U32At(emf, pos + 4);
        ASSERT_GE(size, 8u);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_LE(pos + size, emf.size());
        types.push_back(type);
        if (type == 81) {
            // After the bounds come the destination x,y, the source x,y and the source size 10 x
            // 6. Offsets 72 and 76 hold the destination size.
            const int32_t fields[] = {0, 0, 9, 5, 0, 0, 0, 0, 10, 6}; // bounds, destination, source rectangle
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(I32At(emf, pos + 8 + 4 * i), fields[i]) << "field " << i;
            const uint32_t offBmi = U32At(emf, pos + 48), cbBmi = U32At(emf, pos + 52);
            const uint32_t offBits = U32At(emf, pos + 56), cbBits = U32At(emf, pos + 60);
            EXPECT_EQ(cbBmi, 40u);
            // Header, then pixels, packed up to the record end with no gap.
            EXPECT_EQ(offBits, offBmi + cbBmi);
            EXPECT_EQ(offBits + cbBits, size);
            EXPECT_EQ(U32At(emf, pos + 64), 0u);          // DIB_RGB_COLORS
            EXPECT_EQ(U32At(emf, pos + 68), 0x00CC0020u); // SRCCOPY
            EXPECT_EQ(I32At(emf, pos + 72), 10);
            EXPECT_EQ(I32At(emf, pos + 76), 6);
            ExpectDibShows(emf, pos + offBmi, picture);
        }
        if (type == 14) {
            // End record: no palette entries, a palette offset of 16, and the record's own size of
            // 20 repeated as its last field.
            EXPECT_EQ(size, 20u);
            EXPECT_EQ(U32At(emf, pos + 8), 0u);
            EXPECT_EQ(U32At(emf, pos + 12), 16u);
            EXPECT_EQ(U32At(emf, pos + 16), 20u);
        }
        pos += size;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 81, 14}));
    // The count covers the header and end records: 3 here.
    EXPECT_EQ(U32At(emf, 52), types.size());
}

TEST(MetafileCrossCheck, LibwmfRendersTheWmf)
{
    if (!testsupport::HaveTool("wmf2gd"))
        RASTIVA_SKIP_MISSING() << "wmf2gd (libwmf-bin) is not installed";
    TempDir dir;
    const TBitmap32 picture = QuadrantPicture(16, 12);
    TMetafile metafile;
    Record(metafile, picture);
    metafile.SaveToFile(dir.File("picture.wmf"));
    // Run returns the exit status; the tool's output is discarded.
    ASSERT_EQ(testsupport::Run("wmf2gd -t png -o " + Quote(dir.File("out.png")) + " " + Quote(dir.File("picture.wmf")) +
                               " >/dev/null 2>&1"),
              0);
    const RasterImage image = testsupport::DecodeWithImageMagick(dir.File("out.png"));
    // wmf2gd renders at 72 dpi: 16 x 12 units at 96 per inch become 12 x 9 pixels.
    ASSERT_EQ(image.Width, 12);
    ASSERT_EQ(image.Height, 9);
    // libwmf smooths the quadrant borders, so sample well inside each quadrant.
    ExpectClose(image, 2, 2, kTopLeft, 8);
    ExpectClose(image, 9, 2, kTopRight, 8);
    ExpectClose(image, 2, 7, kBottomLeft, 8);
    ExpectClose(image, 9, 7, kBottomRight, 8);
}

TEST(MetafileCrossCheck, Emf2svgFindsTheEmbeddedImage)
{
    if (!testsupport::HaveTool("emf2svg-conv"))
        RASTIVA_SKIP_MISSING() << "emf2svg-conv is not installed";
    TempDir dir;
    const TBitmap32 picture = QuadrantPicture(10, 6);
    TMetafile metafile;
    Record(metafile, picture);
    metafile.SaveToFile(dir.File("picture.emf"));
    ASSERT_EQ(testsupport::Run("emf2svg-conv -i " + Quote(dir.File("picture.emf")) + " -o " +
                               Quote(dir.File("out.svg")) + " >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> svgBytes = testsupport::ReadBytes(dir.File("out.svg"));
    const std::string svg(svgBytes.begin(), svgBytes.end());
    // Only the first image tag is checked. Its embedded PNG must equal the picture exactly, with a
    // tolerance of 0.
    const size_t tagStart = svg.find("<image ");
    ASSERT_NE(tagStart, std::string::npos) << svg;
    const std::string tag = svg.substr(tagStart, svg.find('>', tagStart) - tagStart);
    EXPECT_EQ(std::stod(AttributeOf(tag, "width")), 10.0);
    EXPECT_EQ(std::stod(AttributeOf(tag, "height")), 6.0);
    EXPECT_EQ(std::stod(AttributeOf(tag, "x")), 0.0);
    EXPECT_EQ(std::stod(AttributeOf(tag, "y")), 0.0);
    const std::string pngPrefix = "data:image/png;base64,";
    const std::string href = AttributeOf(tag, "xlink:href");
    // rfind with position 0 tests for a prefix.
    ASSERT_EQ(href.rfind(pngPrefix, 0), 0u) << tag;

    testsupport::WriteBytes(dir.File("embedded.png"), DecodeBase64(href.substr(pngPrefix.size())));
    const RasterImage image = testsupport::DecodeWithImageMagick(dir.File("embedded.png"));
    ASSERT_EQ(image.Width, 10);
    ASSERT_EQ(image.Height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ExpectClose(image, x, y, picture.Pixel(x, y), 0);
}

TEST(MetafileCrossCheck, ImageMagickReadsTheWmfWhenItCan)
{
    if (!ImageMagickReadsWmf())
        RASTIVA_SKIP_MISSING() << "this ImageMagick has no WMF delegate";
    TempDir dir;
    TMetafile metafile;
    Record(metafile, QuadrantPicture(16, 12));
    metafile.SaveToFile(dir.File("picture.wmf"));
    const RasterImage image = testsupport::DecodeWithImageMagick(dir.File("picture.wmf"));
    // The size ImageMagick renders at is not pinned, so only the quarter points, well inside two
    // quadrants, are sampled with a wide tolerance.
    ASSERT_GT(image.Width, 4);
    ASSERT_GT(image.Height, 3);
    ExpectClose(image, image.Width / 4, image.Height / 4, kTopLeft, 16);
    ExpectClose(image, image.Width * 3 / 4, image.Height * 3 / 4, kBottomRight, 16);
}

TEST(MetafileFile, TheExtensionChoosesTheFormat)
{
    struct TCase {
        const char* Name;
        bool Enhanced; // the flag before saving
        bool WritesEmf;
    };
    // A .wmf or .emf extension, in any case, decides the format. Any other extension follows the
    // Enhanced flag, and only the last extension counts, so g.emf.wmf writes WMF.
    const TCase cases[] = {
        {"a.wmf", true, false}, {"b.WMF", true, false},  {"c.emf", false, true},     {"d.Emf", false, true},
        {"e.bin", true, true},  {"f.bin", false, false}, {"g.emf.wmf", true, false},
    };
    TempDir dir;
    TMetafile metafile;
    Record(metafile, QuadrantPicture(4, 2));
    for (const TCase& c : cases) {
        metafile.SetEnhanced(c.Enhanced);
        metafile.SaveToFile(dir.File(c.Name));
        const std::vector<uint8_t> data = testsupport::ReadBytes(dir.File(c.Name));
        ASSERT_GE(data.size(), 44u) << c.Name;
        // EMF is recognised by " EMF" at byte 40 and WMF by the placeable key at byte 0.
        if (c.WritesEmf)
            EXPECT_EQ(U32At(data, 40), 0x464D4520u) << c.Name;
        else
            EXPECT_EQ(U32At(data, 0), 0x9AC6CDD7u) << c.Name;
        EXPECT_EQ(metafile.Enhanced(), c.Enhanced) << "saving must not change the flag";
    }
}

TEST(MetafileLimits, WmfBeyond16BitCoordinatesRaisesBeforeWriting)
{
    struct TCase {
        const char* What;
        int PictureWidth, PictureHeight; // of the metafile
        int X, Y, BitmapWidth, BitmapHeight;
        bool Fits;
    };
    // 32767 fits and 32768 does not. A 10 x 10 picture drawn at x 32760 with width 8 reaches
    // 32768, so the drawn extent is checked as well as the picture size.
    const TCase cases[] = {
        {"widest picture", 32767, 1, 0, 0, 32767, 1, true},
        {"too wide", 32768, 1, 0, 0, 32768, 1, false},
        {"too tall", 1, 32768, 0, 0, 1, 32768, false},
        {"drawing past the edge", 10, 10, 32760, 0, 8, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMetafile metafile;
        metafile.SetWidth(c.PictureWidth);
        metafile.SetHeight(c.PictureHeight);
        {
            TBitmap32 bitmap(c.BitmapWidth, c.BitmapHeight);
            bitmap.Clear(kTopLeft);
            TMetafileCanvas canvas(metafile);
            canvas.Draw(c.X, c.Y, bitmap);
        }
        TMemoryStream stream;
        metafile.SetEnhanced(false);
        if (c.Fits) {
            EXPECT_NO_THROW(metafile.SaveToStream(stream));
            continue;
        }
        EXPECT_THROW(metafile.SaveToStream(stream), EInvalidGraphic);
        // A refused save writes nothing into the stream.
        EXPECT_EQ(stream.Size(), 0);

        TempDir dir;
        EXPECT_THROW(metafile.SaveToFile(dir.File("big.wmf")), EInvalidGraphic);
        EXPECT_TRUE(EmptyFolder(dir)) << "no file, not even a temporary one";
        // The enhanced format has 32-bit coordinates and takes the same picture.
        EXPECT_NO_THROW(metafile.SaveToFile(dir.File("big.emf")));
    }
}

TEST(MetafileLimits, AFailedSaveKeepsTheExistingFile)
{
    TempDir dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    testsupport::WriteBytes(dir.File("keep.wmf"), old);
    TMetafile metafile;
    // Width 40000 is past the WMF limit, and the .wmf extension forces WMF whatever the flag says.
    metafile.SetWidth(40000);
    metafile.SetHeight(1);
    EXPECT_THROW(metafile.SaveToFile(dir.File("keep.wmf")), EInvalidGraphic);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("keep.wmf")), old);
}

TEST(MetafileCanvas, RecordsOpaqueBgrAndReplacesEarlierDrawingsOnClose)
{
    TMetafile metafile;
    metafile.SetWidth(6);
    metafile.SetHeight(5);
    TBitmap32 first(2, 1);
    first.SetPixel(0, 0, 0x00123456); // alpha 0: metafiles are opaque, the colour stays
    first.SetPixel(1, 0, 0x80ABCDEF);
    {
        TMetafileCanvas canvas(metafile);
        canvas.Draw(3, 4, first);
        EXPECT_TRUE(metafile.Drawings().empty()) << "nothing is visible before the canvas closes";
    }
    ASSERT_EQ(metafile.Drawings().size(), 1u);
    const TMetafile::TDibDrawing& drawing = metafile.Drawings()[0];
    EXPECT_EQ(drawing.X, 3);
    EXPECT_EQ(drawing.Y, 4);
    EXPECT_EQ(drawing.DestWidth, 2);
    EXPECT_EQ(drawing.DestHeight, 1);
    // Each pixel is stored as blue, green, red with its alpha dropped: 0x00123456 becomes 56 34
    // 12.
    EXPECT_EQ(drawing.Bgr, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}));

    TMetafileCanvas canvas(metafile);
    canvas.Draw(0, 0, QuadrantPicture(2, 2));
    canvas.Draw(2, 2, QuadrantPicture(2, 2));
    canvas.Close();
    // The second canvas replaces the first drawing, so two drawings remain, not three.
    EXPECT_EQ(metafile.Drawings().size(), 2u);
    // Once closed, the canvas refuses further drawing.
    EXPECT_THROW(canvas.Draw(0, 0, first), EInvalidGraphicOperation);
    EXPECT_EQ(metafile.Width(), 6) << "a sized metafile keeps its size";
}

TEST(MetafileCanvas, AnUnsizedMetafileTakesTheDrawnExtent)
{
    TMetafile metafile;
    {
        TMetafileCanvas canvas(metafile);
        canvas.Draw(1, 2, QuadrantPicture(4, 3));
    }
    // The extent is position plus size: 1+4 = 5 wide and 2+3 = 5 tall.
    EXPECT_EQ(metafile.Width(), 5);
    EXPECT_EQ(metafile.Height(), 5);
}

TEST(Metafile, OtherDataIsRefusedAndTheClassIsRegistered)
{
    TMetafile metafile;
    // 64 zero bytes carry neither kind's header.
    TMemoryStream stream(std::vector<uint8_t>(64, 0));
    try {
        metafile.LoadFromStream(stream);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Not a Windows metafile or an enhanced metafile");
    }
    EXPECT_STREQ(metafile.ClassName(), "TMetafile");
    // The class is registered under TGraphic and can be created through its class record.
    EXPECT_EQ(TMetafile::StaticClass()->Parent, TGraphic::StaticClass());
    const std::unique_ptr<TGraphic> made = TMetafile::StaticClass()->Create();
    EXPECT_NE(dynamic_cast<TMetafile*>(made.get()), nullptr);
}

TEST(Metafile, DrawStretchesTheDrawingsIntoTheRectangle)
{
    const TBitmap32 picture = QuadrantPicture(4, 2);
    TMetafile metafile;
    metafile.SetWidth(8); // the right half stays undrawn
    metafile.SetHeight(2);
    {
        TMetafileCanvas canvas(metafile);
        canvas.Draw(0, 0, picture);
    }
    const TColor32 background = Color32(1, 2, 3);
    TBitmap32 target(20, 6);
    target.Clear(background);
    // The 8 x 2 metafile is drawn into a 16 x 4 rectangle at 2,1, a scale of 2. The 4 x 2 picture
    // covers x 2 to 9 and y 1 to 4.
    metafile.Draw(target.Canvas(), Rect(2, 1, 18, 5)); // twice the size, offset

    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inDrawing = x >= 2 && x < 10 && y >= 1 && y < 5;
            // For example, (5,3) maps to picture pixel (1,1), which is bottom-left because x 1 < 2
            // and y 1 is not < 1.
            const TColor32 expected = inDrawing ? picture.Pixel((x - 2) / 2, (y - 1) / 2) : background;
            // Only the colour is compared; alpha is masked off.
            ASSERT_EQ(target.Pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
        }
}
