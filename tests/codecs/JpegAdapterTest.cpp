/*
 * Tests the JPEG adapter against the libjpeg command-line tools and against itself. A
 * deterministic photo-like pattern is built both as a bitmap, for encoding through TJPEGImage, and
 * as a PPM, for cjpeg. Files are then decoded by the adapter and by djpeg, and their pixels are
 * compared within a level or so. Helpers in the anonymous namespace encode and load through memory
 * streams, read the frame marker straight from the bytes and measure the worst sample difference.
 * The tests cover encoding options, quality ordering, header queries, when the decoded bitmap is
 * kept or dropped, decoding into a 32-bit working bitmap, and damaged or endless inputs, which
 * must raise rather than crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Exceptions.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"
#include "jpeg/JpegAdapter.h"

using namespace testsupport;

namespace {

// Smooth gradients, hard edges and a little noise, like a small photo.
uint8_t PhotoSample(int x, int y, int channel)
{
    // Mixes the coordinates and channel into a hash so the noise is deterministic: the same (x, y,
    // channel) always gives the same sample, which lets the bitmap and the PPM carry identical
    // pixels.
    const uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                          static_cast<uint32_t>(channel) * 83492791u;
    // The remainder is 0..8, and the minus 4 in the return centres it on zero, so noise moves a
    // sample by at most 4 levels either way.
    const uint32_t noise = hash % 9u;
    // Channel 0 rises four times faster with x than with y, channel 1 depends on y alone, and
    // channel 2 falls with both; at (10, 5) they are 45, 25 and 230 before noise.
    int value = channel == 0 ? x * 4 + y : channel == 1 ? y * 5 : 255 - x * 2 - y;
    // Inside x 21..29, y 9..23 the gradient is replaced by a flat block with channel 2 at 30 and
    // the others at 220.
    if (x > 20 && x < 30 && y > 8 && y < 24)
        value = channel == 2 ? 30 : 220; // a block with sharp edges
    // The clamp keeps gradient values that run past 255 or below 0 within a byte; channel 0 at
    // x=63 is already 252 plus y.
    return static_cast<uint8_t>(std::clamp(value + static_cast<int>(noise) - 4, 0, 255));
}

// A 24- or 32-bit bitmap of the photo pattern (channel 0 red, 1 green, 2 blue).
TBitmap PhotoBitmap(int width, int height, TPixelFormat format = pf24bit)
{
    TBitmap bitmap(width, height, format);
    // Bytes per pixel; only 32-bit rows carry the fourth byte set below.
    const int step = format == pf32bit ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Rows are stored blue first, so channel 2 goes to byte 0 and channel 0 to byte 2.
            row[step * x + 0] = PhotoSample(x, y, 2);
            row[step * x + 1] = PhotoSample(x, y, 1);
            row[step * x + 2] = PhotoSample(x, y, 0);
            if (format == pf32bit)
                row[step * x + 3] = 0; // alpha plays no part in a JPEG
        }
    }
    return bitmap;
}

// The same pattern as a binary PPM for the command-line encoders.
void WritePhotoPpm(const std::string& path, int width, int height)
{
    // Binary PPM: the P6 magic, width, height and maximum sample, then raw samples in channel
    // order 0, 1, 2, unlike the bitmap's reversed order.
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> data(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                data.push_back(PhotoSample(x, y, c));
    WriteBytes(path, data);
}

// Decodes with djpeg into a PNM beside the file and reads it back as the reference; a non-zero
// exit is recorded as a failure, but the read still goes ahead.
RasterImage Djpeg(const std::string& path)
{
    const std::string pnm = path + ".pnm";
    EXPECT_EQ(RunCommand("djpeg -pnm -outfile " + Quote(pnm) + " " + Quote(path) + " 2>/dev/null"), 0) << path;
    return ReadPnmFile(pnm);
}

// The frame marker (0xC0 baseline, 0xC2 progressive, ...) and the number of
// components of a JPEG file, from its marker segments.
struct TFrame {
    int Marker = 0;
    int Components = 0;
};

// Walks marker segments from just after the two-byte SOI. Each is FF, the marker byte, then a
// big-endian length that counts itself but not the marker. The walk stops at a byte that is not FF
// or when fewer than four bytes remain, giving an empty frame.
TFrame ReadFrame(const std::vector<uint8_t>& bytes)
{
    size_t pos = 2;
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF) {
        const int marker = bytes[pos + 1];
        const size_t length = static_cast<size_t>(bytes[pos + 2]) << 8 | bytes[pos + 3];
        // C4, C8 and CC lie in this range but are not frame headers. The component count sits at
        // offset 9: after the two marker bytes come the length (2), precision (1), height (2) and
        // width (2).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return pos + 9 < bytes.size() ? TFrame{marker, bytes[pos + 9]} : TFrame{};
        // Skips the marker plus its length; entropy-coded scan data is never walked, but the frame
        // header comes before any scan.
        pos += 2 + length;
    }
    return TFrame{};
}

// Quality is passed as a byte, so 0 and 255 reach the adapter unchanged for the clamping test.
std::vector<uint8_t> Encode(const TBitmap& bitmap, int quality, bool progressive = false, bool grayscale = false)
{
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(static_cast<uint8_t>(quality));
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.SetGrayscale(grayscale); // before Assign: it drops the bitmap
    jpeg.Assign(bitmap);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    return out.TakeBytes();
}

// Copies the bytes into a memory stream and loads them; the image is returned on the heap so tests
// can keep it alive while holding the decoded bitmap it returns by reference.
std::unique_ptr<TJPEGImage> LoadJpeg(std::span<const uint8_t> bytes)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    jpeg->LoadFromStream(in);
    return jpeg;
}

// Largest difference of any sample between a decoded bitmap and a decoder's PNM.
int MaxDifference(const TBitmap& bitmap, const RasterImage& reference)
{
    // Reads through GetPixel, so a bitmap of any pixel format compares in RGB; a one-channel
    // reference is compared against all three channels.
    int worst = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            const int rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
            for (int ch = 0; ch < 3; ++ch) {
                const int ref = reference.At(x, y, reference.Channels == 1 ? 0 : ch);
                worst = std::max(worst, std::abs(rgb[ch] - ref));
            }
        }
    return worst;
}

} // namespace

// Each case encodes the same 48x32 pattern, checks the marker and component count read from the
// bytes, decodes with djpeg and bounds the mean error against the source. Converting the source
// first sends 32-bit and 8-bit rows through the adapter's input path.
TEST(JpegAdapterEncode, OutputDecodesWithDjpegAndCarriesTheAskedFrame)
{
    struct Case {
        const char* Name;
        TPixelFormat Format;
        bool Progressive;
        bool Grayscale;
        int Marker;
        int Components;
    };
    // clang-format off
    const Case cases[] = {
        {"24-bit baseline", pf24bit, false, false, 0xC0, 3},
        {"32-bit baseline", pf32bit, false, false, 0xC0, 3},
        {"24-bit progressive", pf24bit, true, false, 0xC2, 3},
        {"greyscale", pf24bit, false, true, 0xC0, 1},
        {"greyscale progressive", pf32bit, true, true, 0xC2, 1},
        {"8-bit source", pf8bit, false, false, 0xC0, 3},
    };
    // clang-format on
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap source = PhotoBitmap(48, 32);
        if (c.Format != pf24bit)
            source.SetPixelFormat(c.Format);
        const std::vector<uint8_t> bytes = Encode(source, 92, c.Progressive, c.Grayscale);
        const TFrame frame = ReadFrame(bytes);
        EXPECT_EQ(frame.Marker, c.Marker);
        EXPECT_EQ(frame.Components, c.Components);

        const std::string path = dir.File("out.jpg");
        WriteBytes(path, bytes);
        const RasterImage decoded = Djpeg(path);
        ASSERT_EQ(decoded.Width, 48);
        ASSERT_EQ(decoded.Height, 32);
        ASSERT_EQ(decoded.Channels, c.Grayscale ? 1 : 3);
        // Compare with the source (in grey for a greyscale file), on average.
        double total = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const TColor px = source.GetPixel(x, y);
                const int r = GetRValue(px), g = GetGValue(px), b = GetBValue(px);
                if (c.Grayscale)
                    total += std::abs((r * 299 + g * 587 + b * 114) / 1000 - decoded.At(x, y, 0));
                else
                    total += std::abs(r - decoded.At(x, y, 0)) + std::abs(g - decoded.At(x, y, 1)) +
                             std::abs(b - decoded.At(x, y, 2));
            }
        // The divisor counts compared samples: 1536 pixels times three channels, or times one for
        // grey.
        const double mean = total / (48.0 * 32.0 * (c.Grayscale ? 1 : 3));
        // Noise and chroma subsampling cost a few levels; swapped channels
        // would cost about a hundred. An 8-bit source is first reduced to the
        // halftone palette, which costs more.
        EXPECT_LT(mean, c.Format == pf8bit ? 40.0 : 8.0);
    }
}

// Sizes must strictly grow with quality. The identical outputs for 0 and 1, and for 255 and 100,
// show that out-of-range qualities are clamped to the ends of 1..100 with no other effect.
TEST(JpegAdapterEncode, QualityOrdersSizesAndIsClampedByTheLibrary)
{
    const TBitmap source = PhotoBitmap(64, 48);
    const size_t low = Encode(source, 10).size();
    const size_t middle = Encode(source, 50).size();
    const size_t high = Encode(source, 95).size();
    EXPECT_LT(low, middle);
    EXPECT_LT(middle, high);
    EXPECT_EQ(Encode(source, 0), Encode(source, 1));
    EXPECT_EQ(Encode(source, 255), Encode(source, 100));
}

TEST(JpegAdapterEncode, EdgeImagesAndRepeatedSaves)
{
    // A one-row image: only its single row may be read.
    TBitmap oneRow = PhotoBitmap(40, 1);
    // Saving twice must give identical bytes, so a save neither consumes nor alters what the image
    // holds.
    TJPEGImage jpeg;
    jpeg.Assign(oneRow);
    TMemoryStream first, second;
    jpeg.SaveToStream(first);
    jpeg.SaveToStream(second);
    EXPECT_FALSE(first.Bytes().empty());
    EXPECT_EQ(first.Bytes(), second.Bytes());
    EXPECT_EQ(LoadJpeg(first.Bytes())->DecodedBitmap().Height(), 1);

    // Greyscale set after Assign drops the bitmap, so nothing is left to compress.
    TJPEGImage dropped;
    dropped.Assign(PhotoBitmap(8, 8));
    dropped.SetGrayscale(true);
    TMemoryStream empty;
    dropped.SaveToStream(empty);
    // An image with nothing to compress writes zero bytes rather than raising.
    EXPECT_EQ(empty.Size(), 0);

    // A 32-bit working bitmap compresses straight from its rows.
    TBitmap32 working(16, 8);
    working.Clear(Color32(200, 100, 50, 0));
    TJPEGImage fromRows;
    // The flat colour keeps JPEG loss within two levels, and the zero fourth byte must not disturb
    // the colours.
    fromRows.CompressFrom(working);
    const auto reloaded = LoadJpeg(fromRows.Bytes());
    const TBitmap& decoded = reloaded->DecodedBitmap();
    const TColor px = decoded.GetPixel(5, 5);
    EXPECT_NEAR(GetRValue(px), 200, 2);
    EXPECT_NEAR(GetGValue(px), 100, 2);
    EXPECT_NEAR(GetBValue(px), 50, 2);
}

// Header queries answer from the loaded data. Size setters always raise, and the message text is
// checked exactly.
TEST(JpegAdapterImage, HeaderSizeAndSharing)
{
    const std::vector<uint8_t> bytes = Encode(PhotoBitmap(50, 30), 80, true);
    auto jpeg = LoadJpeg(bytes);
    EXPECT_EQ(jpeg->Width(), 50);
    EXPECT_EQ(jpeg->Height(), 30);
    EXPECT_TRUE(jpeg->ProgressiveEncoding());
    EXPECT_FALSE(jpeg->IsCMYK());
    try {
        jpeg->SetWidth(10);
        ADD_FAILURE() << "resizing must be refused";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
    EXPECT_THROW(jpeg->SetHeight(10), EInvalidGraphicOperation);

    // The scale changes what Width and Height report as well as the decoded bitmap: half of 50x30
    // is 25x15.
    jpeg->SetScale(TJPEGScale::jsHalf);
    EXPECT_EQ(jpeg->Width(), 25);
    EXPECT_EQ(jpeg->Height(), 15);
    EXPECT_EQ(jpeg->DecodedBitmap().Width(), 25);

    TJPEGImage copy;
    copy.Assign(*jpeg);
    // Assign from another JPEG image carries the compressed bytes over unchanged.
    EXPECT_TRUE(std::ranges::equal(copy.Bytes(), bytes));
    TBitmap bitmap;
    bitmap.Assign(copy); // the half-size decoded bitmap came along with the data
    EXPECT_EQ(bitmap.Width(), 25);

    TJPEGImage fresh;
    fresh.Assign(copy);
    TBitmap full;
    fresh.SetSmoothing(false); // drops the copied bitmap: decoded again at full size
    full.Assign(fresh);
    EXPECT_EQ(full.Width(), 50);
}

// Each tool-made kind of file is decoded by the adapter and by djpeg; samples may differ by at
// most 1.
TEST(JpegAdapterDecode, MatchesDjpegForEachKindOfFile)
{
    if (!HaveTool("cjpeg") || !HaveTool("djpeg"))
        RASTIVA_SKIP_MISSING() << "cjpeg/djpeg not installed";
    TempDir dir;
    const std::string ppm = dir.File("photo.ppm");
    WritePhotoPpm(ppm, 45, 37); // odd sizes exercise partial blocks
    const std::string in = Quote(ppm);
    struct Case {
        const char* Name;
        std::string Command; // writes {out}
        TPixelFormat Format; // of the decoded bitmap
        bool Progressive;
    };
    const std::string im = ImageMagick();
    const Case cases[] = {
        {"baseline", "cjpeg -quality 85 " + in, pf24bit, false},
        {"progressive", "cjpeg -quality 85 -progressive " + in, pf24bit, true},
        {"greyscale", "cjpeg -quality 85 -grayscale " + in, pf8bit, false},
        {"4:4:4 restart", "cjpeg -sample 1x1 -restart 1 " + in, pf24bit, false},
        {"CMYK", im + " " + in + " -colorspace CMYK -quality 90 jpg:-", pf32bit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(std::string(c.Name) + ".jpg");
        // Each command writes the JPEG to standard output, which is redirected into the case's
        // file.
        ASSERT_EQ(RunCommand(c.Command + " > " + Quote(path)), 0);
        const RasterImage reference = Djpeg(path);
        auto jpeg = LoadJpeg(ReadBytes(path));
        EXPECT_EQ(jpeg->ProgressiveEncoding(), c.Progressive);
        const TBitmap& decoded = jpeg->DecodedBitmap();
        ASSERT_EQ(decoded.Width(), 45);
        ASSERT_EQ(decoded.Height(), 37);
        // Greyscale files must decode to 8-bit, CMYK files to 32-bit and colour files to 24-bit.
        EXPECT_EQ(decoded.PixelFormat(), c.Format);
        EXPECT_LE(MaxDifference(decoded, reference), 1);
        if (c.Format == pf8bit) {
            // An 8-bit result carries a full 256-entry grey ramp whose entry i is (i, i, i), so
            // each index is its grey level.
            ASSERT_EQ(decoded.Palette().size(), 256u);
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(decoded.Palette()[i], (TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
        }
        if (c.Format == pf32bit) {
            EXPECT_TRUE(jpeg->IsCMYK());
            for (int x = 0; x < decoded.Width(); ++x)
                EXPECT_EQ(decoded.ScanLine(10)[4 * x + 3], 255);
        }
    }

    // 32-bit output holds the same colours with an opaque fourth byte.
    const std::string path = dir.File("baseline.jpg");
    auto wide = LoadJpeg(ReadBytes(path));
    // Asking for 32-bit output before decoding must give djpeg's colours exactly, not just within
    // one level.
    wide->SetPixelFormat(pf32bit);
    const TBitmap& decoded = wide->DecodedBitmap();
    EXPECT_EQ(decoded.PixelFormat(), pf32bit);
    EXPECT_LE(MaxDifference(decoded, Djpeg(path)), 0);
    EXPECT_EQ(decoded.ScanLine(3)[4 * 7 + 3], 255);

    // Asking for greyscale output of a colour file gives one grey level per pixel.
    auto grey = LoadJpeg(ReadBytes(path));
    grey->SetGrayscale(true);
    EXPECT_EQ(grey->DecodedBitmap().PixelFormat(), pf8bit);
}

// The working bitmap a graphic's offered rows give, read as 32 bits.
TBitmap32 RowsAs32(const TBitmap& rows)
{
    // Reads each row of the decoded bitmap as 32 bits, as a graphic's offered rows are read.
    TBitmap32 image(rows.Width(), rows.Height());
    for (int y = 0; y < rows.Height(); ++y)
        rows.ReadRow32(y, image.ScanLine(y));
    return image;
}

bool SamePixels(const TBitmap32& a, const TBitmap32& b)
{
    // Dimensions are compared first, so the raw comparison of width times height 32-bit values
    // never runs past a smaller bitmap.
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + static_cast<size_t>(a.Width()) * a.Height(), b.Bits());
}

// Two images load the same file with the same options. One offers its decoded rows; the other is
// assigned straight to a working bitmap. Both must give identical pixels and size for scaled,
// greyscale-requested and CMYK files with either inversion setting.
TEST(JpegAdapterDecode, DecodingIntoTheWorkingBitmapGivesTheOfferedRowsPixels)
{
    if (!HaveTool("cjpeg"))
        RASTIVA_SKIP_MISSING() << "cjpeg not installed";
    TempDir dir;
    const std::string ppm = dir.File("photo.ppm");
    WritePhotoPpm(ppm, 45, 37);
    const std::string in = Quote(ppm);
    struct Case {
        const char* Name;
        std::string Command; // writes the file to standard output
        bool Grayscale;      // asked of the decoder
        TJPEGScale Scale;
        bool InvertedCMYK;
    };
    const std::string im = ImageMagick();
    const Case cases[] = {
        {"baseline 4:2:0", "cjpeg -quality 85 " + in, false, TJPEGScale::jsFullSize, true},
        {"progressive", "cjpeg -quality 85 -progressive " + in, false, TJPEGScale::jsFullSize, true},
        {"greyscale file", "cjpeg -quality 85 -grayscale " + in, false, TJPEGScale::jsFullSize, true},
        {"greyscale asked", "cjpeg -sample 1x1 " + in, true, TJPEGScale::jsFullSize, true},
        {"quarter scale", "cjpeg -quality 85 " + in, false, TJPEGScale::jsQuarter, true},
        {"CMYK", im + " " + in + " -colorspace CMYK -quality 90 jpg:-", false, TJPEGScale::jsFullSize, true},
        {"CMYK not inverted", im + " " + in + " -colorspace CMYK jpg:-", false, TJPEGScale::jsFullSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("case.jpg");
        ASSERT_EQ(RunCommand(c.Command + " > " + Quote(path)), 0);
        auto offered = LoadJpeg(ReadBytes(path));
        auto direct = LoadJpeg(ReadBytes(path));
        for (TJPEGImage* jpeg : {offered.get(), direct.get()}) {
            jpeg->SetGrayscale(c.Grayscale);
            jpeg->SetScale(c.Scale);
            jpeg->SetInvertedCMYK(c.InvertedCMYK);
        }
        TBitmap32 working(3, 3); // a previous image's block is reused
        working.Assign(*direct);
        EXPECT_TRUE(SamePixels(working, RowsAs32(offered->DecodedBitmap())));
        // The working bitmap takes the image's size, not its earlier 3x3.
        EXPECT_EQ(working.Width(), offered->Width());
    }

    // Once the image holds decoded rows, they are what the working bitmap copies.
    auto decoded = LoadJpeg(ReadBytes(dir.File("case.jpg")));
    const TBitmap& rows = decoded->DecodedBitmap();
    TBitmap32 working;
    // After DecodedBitmap has run, DecodeInto reports false, yet Assign must still give exactly
    // those rows' pixels.
    EXPECT_FALSE(decoded->DecodeInto(working));
    working.Assign(*decoded);
    EXPECT_TRUE(SamePixels(working, RowsAs32(rows)));

    // A damaged file raises as the offered rows do.
    std::vector<uint8_t> damaged = ReadBytes(dir.File("case.jpg"));
    // Keeps the first half of the file and appends an EOI, so the scan data ends early but the
    // file is still terminated.
    damaged.resize(damaged.size() / 2);
    damaged.insert(damaged.end(), {0xFF, 0xD9});
    auto broken = LoadJpeg(damaged);
    TBitmap32 target;
    TBitmap32 reference;
    bool offeredRaised = false, directRaised = false;
    try {
        // A separate load of the same bytes serves the offered path, so neither image's state
        // affects the other.
        reference = RowsAs32(LoadJpeg(damaged)->DecodedBitmap());
    } catch (const EJPEG&) {
        offeredRaised = true;
    }
    try {
        target.Assign(*broken);
    } catch (const EJPEG&) {
        directRaised = true;
    }
    // Both paths must agree on whether the damage raises; pixels are compared whenever the offered
    // path did not raise.
    EXPECT_EQ(directRaised, offeredRaised);
    if (!offeredRaised) {
        EXPECT_TRUE(SamePixels(target, reference));
    }
}

// Every case must raise or, only where MayDecode is set, decode to the full 64-pixel width. An
// EJPEG must carry its code, libjpeg's detail and the two joined in what().
TEST(JpegAdapterDecode, DamagedFilesRaiseAndNeverCrash)
{
    const std::vector<uint8_t> good = Encode(PhotoBitmap(64, 48), 90);
    const std::vector<uint8_t> progressive = Encode(PhotoBitmap(64, 48), 90, true);
    // The helpers take the bytes by value and return an altered copy, so good stays intact for
    // every case.
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(std::min(size, bytes.size()));
        return bytes;
    };
    auto patch = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        return bytes;
    };
    auto findMarker = [](const std::vector<uint8_t>& bytes, uint8_t marker) {
        // Gives the offset of the first FF followed by the marker, or the size when there is none.
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == marker)
                return i;
        return bytes.size();
    };
    const size_t sof = findMarker(good, 0xC0);
    const size_t sos = findMarker(good, 0xDA);
    const size_t dht = findMarker(good, 0xC4);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool MayDecode; // the library can repair it
    };
    std::vector<uint8_t> scrambled = good;
    // Alters every seventh byte from 20 bytes into the scan up to just before the EOI, so the
    // damage lies only in the entropy-coded data.
    for (size_t i = sos + 20; i < scrambled.size() - 2; i += 7)
        scrambled[i] = static_cast<uint8_t>(scrambled[i] * 31 + 7);
    std::vector<uint8_t> badHuffman = good;
    // After FF C4, the two length bytes and the class byte, the next sixteen bytes are the counts
    // of codes per length.
    for (size_t i = dht + 5; i < dht + 21; ++i)
        badHuffman[i] = 0xFF; // code counts far beyond what 16 bits can hold
    auto withEnd = [](std::vector<uint8_t> bytes) {
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        return bytes;
    };
    // The first scan's data halved, the scans after it kept.
    auto cutScan = [&findMarker](const std::vector<uint8_t>& bytes) {
        // Halving the distance between the first two SOS markers keeps the first scan's header but
        // drops half its data.
        const size_t first = findMarker(bytes, 0xDA);
        size_t second = first + 2;
        while (!(bytes[second] == 0xFF && bytes[second + 1] == 0xDA))
            ++second;
        std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>((first + second) / 2));
        out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(second), bytes.end());
        return out;
    };
    // The offsets follow the frame header: sof+4 is the precision, sof+5 the height and sof+7 the
    // width, so the pixel-limit case sets both sizes to 65520. Offset 4 is the length of the
    // segment right after SOI.
    const Case cases[] = {
        {"empty", {}, false},
        {"only SOI", cut(good, 2), false},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, false},
        {"cut in a header", cut(good, sof + 5), false},
        {"cut after the frame header", cut(good, sos), false},
        {"cut in the scan data", cut(good, good.size() / 2), false},
        {"cut in a progressive scan", cut(progressive, progressive.size() * 2 / 3), false},
        {"cut before EOI", cut(good, good.size() - 2), true},
        // libjpeg would only warn and fill the rest with grey: a damaged file.
        {"scan data cut, then EOI", withEnd(cut(good, good.size() / 2)), false},
        {"progressive scan cut, then the next scan", cutScan(progressive), false},
        {"zero width", patch(good, sof + 7, {0, 0}), false},
        {"beyond the pixel limit", patch(good, sof + 5, {0xFF, 0xF0, 0xFF, 0xF0}), false},
        {"twelve-bit precision", patch(good, sof + 4, {12}), false},
        {"impossible Huffman table", badHuffman, false},
        {"scrambled scan data", scrambled, true},
        {"bad table length", patch(good, findMarker(good, 0xDB) + 2, {0, 1}), false},
        {"bad APP0 length", patch(good, 4, {0, 1}), true}, // skipped as extraneous bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            auto jpeg = LoadJpeg(c.Bytes);
            const TBitmap& bitmap = jpeg->DecodedBitmap();
            EXPECT_TRUE(c.MayDecode) << "decoded without an error";
            EXPECT_EQ(bitmap.Width(), 64);
        } catch (const EJPEG& e) {
            // The program's text, then libjpeg's own words for the code.
            EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(e.ErrorCode()));
            EXPECT_FALSE(e.Detail().empty());
            EXPECT_EQ(std::string(e.what()), e.Message() + ": " + e.Detail());
        } catch (const Exception& e) {
            // Other exceptions need only a non-empty message.
            EXPECT_NE(std::string(e.what()), "");
        }
    }
}

// Appending the last scan 1200 times gives over a thousand scans. The file must be refused with
// the exact cap message rather than decoded repeat by repeat.
TEST(JpegAdapterDecode, EndlessProgressiveScansAreCapped)
{
    // Repeat the last scan of a small progressive file far beyond any encoder's count.
    const std::vector<uint8_t> bytes = Encode(PhotoBitmap(16, 16), 75, true);
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // The scan is copied from its SOS marker to just before EOI; the body minus its EOI takes the
    // repeats, then a fresh EOI closes the file.
    const std::vector<uint8_t> scan(bytes.begin() + static_cast<ptrdiff_t>(lastScan), bytes.end() - 2);
    std::vector<uint8_t> bomb(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < 1200; ++i)
        bomb.insert(bomb.end(), scan.begin(), scan.end());
    bomb.push_back(0xFF);
    bomb.push_back(0xD9);
    // Refused as it is loaded, before a single scan is decoded.
    try {
        LoadJpeg(bomb)->DecodedBitmap();
        ADD_FAILURE() << "the scan cap did not stop the decoder";
    } catch (const EJPEG& e) {
        EXPECT_STREQ(e.what(), "JPEG file has more than 1000 scans");
    }
}

// Every regular file under jpeg in the test data may raise an Exception or decode, and at least
// one must decode. A decoded file is compared with djpeg only when djpeg exits 0 and prints
// nothing.
TEST(JpegAdapterDecode, CorpusFilesLoadOrRaise)
{
    const std::string root = TestDataDir();
    if (root.empty() || !std::filesystem::is_directory(root + "/jpeg"))
        RASTIVA_SKIP_MISSING() << "reference corpus not present";
    int decoded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/jpeg")) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        try {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(path);
            const TBitmap& bitmap = jpeg.DecodedBitmap();
            ++decoded;
            // Where djpeg reads the file without a complaint we must see the same pixels.
            TempDir tmp;
            int status = 0;
            // Standard error is folded into the captured output, so any warning from djpeg keeps
            // the file out of the pixel comparison.
            const std::string complaints =
                RunOutput("djpeg -pnm -outfile " + Quote(tmp.File("r.pnm")) + " " + Quote(path) + " 2>&1", &status);
            if (status == 0 && complaints.empty()) {
                EXPECT_LE(MaxDifference(bitmap, ReadPnmFile(tmp.File("r.pnm"))), 1);
            }
        } catch (const Exception&) {
            // a clear refusal is fine
        }
    }
    EXPECT_GT(decoded, 0);
}
