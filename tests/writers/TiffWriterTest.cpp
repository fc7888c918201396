// The TIFF writer: every image format with every compression it allows (and
// the error for the others), read back by libtiff's own RGBA reader and by
// ImageMagick; the tags, strips, stream placement, appending and failures.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <vector>

#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"
#include "TiffWriter.h"

using namespace testsupport;

namespace {

constexpr int kWidth = 37; // not a multiple of 8: rows end inside a byte
// 21 rows: strips of five rows give four full strips and one of a single row.
constexpr int kHeight = 21;

// A smooth picture for the formats that take JPEG, a busy one for the others.
void FillPattern(TTiffGraphic& image)
{
    // Palette size for the indexed formats; not used for true colour.
    const int colors = static_cast<int>(image.LogPalette().size());
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            if (image.ImageFormat() == ifTrueColor)
                image.SetPixelColor(x, y, DibRgb(static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 11), 90));
            else if (image.ImageFormat() == ifGray256)
                image.SetPixelIndex(x, y, x * 3 + y * 5);
            else
                image.SetPixelIndex(x, y, (x * 7 + y * 3 + x / 5) % colors);
        }
}

// The largest channel difference between a decoded image and ours (grey
// decodes compare with every channel).
int MaxDifference(const RasterImage& decoded, const TDibGraphic& image)
{
    EXPECT_EQ(decoded.Width, image.Width());
    EXPECT_EQ(decoded.Height, image.Height());
    // 256 exceeds any real channel difference, so a size mismatch fails every tolerance.
    if (decoded.Width != image.Width() || decoded.Height != image.Height())
        return 256;
    int worst = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            // PixelColor gives the shown colour for indexed formats too, so the palette lookup is
            // part of what gets compared.
            const uint32_t c = image.PixelColor(x, y);
            const uint8_t want[3] = {DibRed(c), DibGreen(c), DibBlue(c)};
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(decoded.At(x, y, decoded.Channels < 3 ? 0 : ch) - want[ch]));
        }
    return worst;
}

// libtiff's whole-image RGBA reader, the one tiff2rgba uses.
RasterImage DecodeWithLibtiff(const std::string& path, int directory = 0)
{
    // Stays default-constructed when the file can't be opened or read, so the size checks in
    // MaxDifference fail.
    RasterImage out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return out;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;
    // directory picks the image in a file that holds several, 0 being the first.
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory)) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        // One packed 32-bit RGBA word per pixel.
        rgba.resize(static_cast<size_t>(width) * height);
        // Top-left orientation puts row 0 at the top, as in our image; the final 0 tells libtiff
        // not to stop at the first error.
        if (TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
            out.Width = static_cast<int>(width);
            out.Height = static_cast<int>(height);
            out.Channels = 4;
            for (uint32_t p : rgba)
                for (uint32_t v : {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p), TIFFGetA(p)})
                    out.Samples.push_back(static_cast<uint8_t>(v));
        }
    }
    TIFFClose(tif);
    return out;
}

// Tag values of the first directory as libtiff reports them; every field stays 0 if the file can't
// be opened.
struct TLayout {
    uint16_t Compression = 0, Photometric = 0, Bits = 0, Samples = 0, Planar = 0;
    uint32_t RowsPerStrip = 0, Strips = 0;
    uint32_t Group3Options = 0;
    float XResolution = 0, YResolution = 0;
};

TLayout ReadLayout(const std::string& path)
{
    TLayout l;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return l;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &l.Compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.Photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &l.Bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &l.Samples);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &l.Planar);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &l.RowsPerStrip);
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &l.Group3Options);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &l.XResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &l.YResolution);
    // The strip count as libtiff derives it from the image height and the rows per strip.
    l.Strips = TIFFNumberOfStrips(tif);
    TIFFClose(tif);
    return l;
}

// tiffinfo's report of every directory, its strips read (-D).
std::string TiffInfo(const std::string& path, int* status)
{
    // The grep drops tiffinfo's warnings about tags that libtiff has no definition for, so only
    // real problems remain in the report.
    return RunOutput("tiffinfo -D " + Quote(path) + " 2>&1 | grep -v 'Unknown field with tag'", status);
}

// Saves into a fresh memory stream and hands back its bytes.
std::vector<uint8_t> SaveToMemory(TTiffGraphic& image)
{
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.TakeBytes();
}

// A stream that accepts limit bytes and then fails, by a short write or by
// raising.
class TFailingStream : public TMemoryStream {
public:
    // limit counts stream positions: a write that would end past it fails as a whole, so a limit
    // of 0 fails the very first write.
    TFailingStream(int64_t limit, bool raise) : FLimit(limit), FRaise(raise) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (Position() + count <= FLimit)
            return TMemoryStream::Write(buffer, count);
        if (FRaise)
            throw EWriteError("Disk full");
        // Nothing is taken, a short write that the caller must notice for itself.
        return 0;
    }

private:
    int64_t FLimit;
    bool FRaise;
};

// Index 0 white and index 1 black, the reverse of black then white.
const TPalette kWhiteFirst = {{255, 255, 255, 0}, {0, 0, 0, 0}};

} // namespace

TEST(TiffWriter, EveryFormatWithEveryAllowedCompressionDecodesToItsPixels)
{
    if (!HaveTool(ImageMagick()) || !HaveTool("tiffinfo"))
        RASTIVA_SKIP_MISSING() << "ImageMagick or tiffinfo is not installed";
    TempDir dir;
    struct Case {
        uint8_t Format;
        const TPalette* Palette;
    };
    // Black and white also with white as index 0, which flips the bit sense.
    const Case cases[] = {{ifBlackWhite, nullptr}, {ifBlackWhite, &kWhiteFirst}, {ifGray16, nullptr},
                          {ifGray256, nullptr},    {ifColor16, nullptr},         {ifColor256, nullptr},
                          {ifTrueColor, nullptr}};
    // Expected Compression tag for each compression value from tcNone to tcJpeg: none, PackBits,
    // CCITT Group 3 (1D and 2D both write 3), Group 4, Deflate and JPEG.
    const uint16_t tagOf[] = {1, 32773, 3, 3, 4, 32946, 7};
    // Each written file is kept with its image and tolerance, so the outside tools can check them
    // all in one run afterwards.
    struct Written {
        std::string Path, Trace;
        std::unique_ptr<TTiffGraphic> Image;
        int Tolerance;
    };
    std::vector<Written> written;
    for (const Case& c : cases)
        for (uint8_t compression = tcNone; compression <= tcJpeg; ++compression) {
            const std::string trace = std::string(ImageFormatName(c.Format)) + (c.Palette ? " (white first), " : ", ") +
                                      TiffCompressionName(compression);
            SCOPED_TRACE(trace);
            auto image = std::make_unique<TTiffGraphic>();
            image->NewImage(kWidth, kHeight, c.Format, c.Palette, 0, 0);
            FillPattern(*image);
            // A disallowed pair must be refused at SetCompression with exactly this message, and
            // nothing is saved for it.
            if (!TiffCompressionAllowed(c.Format, compression)) {
                try {
                    image->SetCompression(compression);
                    ADD_FAILURE() << "no error";
                } catch (const EDibGraphicError& e) {
                    EXPECT_EQ(e.Message(), std::string(TiffCompressionName(compression)) +
                                               " compression not supported with " + ImageFormatName(c.Format) +
                                               " images");
                }
                continue;
            }
            image->SetCompression(compression);
            // Quality 90 matters only for JPEG, and the tolerance below is set to match it.
            image->SetJpegQuality(90);
            // Files are named by their running count, so each one stays for the batch checks.
            const std::string path = dir.File(std::to_string(written.size()) + ".tif");
            image->SaveToFile(path);

            const TLayout layout = ReadLayout(path);
            EXPECT_EQ(layout.Compression, tagOf[compression]);
            // True colour stores three 8-bit samples; indexed and grey formats store one sample of
            // the image's bit depth.
            EXPECT_EQ(layout.Bits, c.Format == ifTrueColor ? 8 : image->BitsPerPixel());
            EXPECT_EQ(layout.Samples, c.Format == ifTrueColor ? 3 : 1);
            EXPECT_EQ(layout.Planar, PLANARCONFIG_CONTIG);
            if (compression == tcCcittGroup3_1D || compression == tcCcittGroup3_2D) {
                // Bit 0 of the Group 3 options marks 2D coding: set for 2D and clear for 1D.
                EXPECT_EQ(layout.Group3Options, compression == tcCcittGroup3_2D ? 1u : 0u);
            }
            // JPEG is lossy, so up to 10 per channel is allowed; every other compression must give
            // the pixels back exactly.
            const int tolerance = compression == tcJpeg ? 10 : 0;
            EXPECT_LE(MaxDifference(DecodeWithLibtiff(path), *image), tolerance);
            written.push_back({path, trace, std::move(image), tolerance});
        }
    // 29 of the 49 pairs of format and compression are allowed.
    ASSERT_EQ(written.size(), 29u);

    // The independent tools once over all files.
    std::string paths;
    for (const Written& w : written)
        paths += " " + Quote(w.Path);
    int status = -1;
    // One tiffinfo run over every file, with its strips decoded; any "Error" or "error" in the
    // report fails the test.
    const std::string info = RunOutput("tiffinfo -D" + paths + " 2>&1 | grep -v 'Unknown field with tag'", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    // ImageMagick writes the files in turn as raw 8-bit RGBA, one frame after another, each 37 *
    // 21 * 4 = 3108 bytes.
    const std::string rgba = RunOutput(ImageMagick() + paths + " -depth 8 rgba:- 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    const size_t frame = size_t{kWidth} * kHeight * 4;
    ASSERT_EQ(rgba.size(), frame * written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].Trace);
        RasterImage decoded{kWidth, kHeight, 4, {}};
        // Cuts frame i out of the joined output, which follows the order of the paths.
        decoded.Samples.assign(rgba.begin() + static_cast<ptrdiff_t>(i * frame),
                               rgba.begin() + static_cast<ptrdiff_t>((i + 1) * frame));
        EXPECT_LE(MaxDifference(decoded, *written[i].Image), written[i].Tolerance);
    }
}

TEST(TiffWriter, WritesTagsStripsAndResolution)
{
    if (!HaveTool("tiffinfo"))
        RASTIVA_SKIP_MISSING() << "tiffinfo is not installed";
    TempDir dir;
    TTiffGraphic image;
    // 150 and 75 are the horizontal and vertical resolutions, read back below as XResolution and
    // YResolution.
    image.NewImage(kWidth, kHeight, ifTrueColor, nullptr, 150, 75);
    image.SetCompression(tcZLib);
    const std::string plain = dir.File("plain.tif");
    image.SaveToFile(plain);
    TLayout layout = ReadLayout(plain);
    // A 21-row image fits in one strip unless the rows per strip are set.
    EXPECT_EQ(layout.Strips, 1u);
    EXPECT_EQ(layout.Photometric, PHOTOMETRIC_RGB);
    EXPECT_FLOAT_EQ(layout.XResolution, 150);
    EXPECT_FLOAT_EQ(layout.YResolution, 75);
    int status = -1;
    std::string info = TiffInfo(plain, &status);
    EXPECT_TRUE(std::regex_search(info, std::regex("Software: Rastiva\n"))) << info;
    // Only the form of the default DateTime is checked, because its value isn't fixed.
    EXPECT_TRUE(std::regex_search(info, std::regex("DateTime: \\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d\n"))) << info;
    // The first user tag, 40000, is written with an empty value by default; 40001 is not written.
    EXPECT_TRUE(std::regex_search(info, std::regex("Tag 40000: \n"))) << info;
    for (const char* absent : {"Artist", "HostComputer", "Make", "Tag 40001"})
        EXPECT_EQ(info.find(absent), std::string::npos) << absent;

    // Set tags, another user tag instead of the first, strips of five rows,
    // and the same through Assign from another TIFF graphic.
    image.TextTags().Artist = "A. Painter";
    image.TextTags().HostComputer = "studio";
    image.TextTags().Software = "Other";
    image.TextTags().DateTime = "2001:02:03 04:05:06";
    image.TextTags().ImageDescription = "a test";
    // User tag index 0 is tag 40000 and index 19 is tag 40019.
    image.CustomTags()[0].WriteEnabled = false;
    image.CustomTags()[19].WriteEnabled = true;
    image.CustomTags()[19].TagValue = "last one";
    image.SetRowsPerStrip(5);
    TTiffGraphic copy;
    // Assign must carry the rows per strip over to the copy.
    copy.Assign(image);
    EXPECT_EQ(copy.RowsPerStrip(), 5u);
    const std::string tagged = dir.File("tagged.tif");
    image.SaveToFile(tagged);
    layout = ReadLayout(tagged);
    EXPECT_EQ(layout.RowsPerStrip, 5u);
    // 21 rows at 5 per strip: 4 full strips and one of 1 row.
    EXPECT_EQ(layout.Strips, 5u); // 21 rows
    info = TiffInfo(tagged, &status);
    for (const char* line : {"Artist: A. Painter\n", "HostComputer: studio\n", "Software: Other\n",
                             "DateTime: 2001:02:03 04:05:06\n", "ImageDescription: a test\n", "Tag 40019: last one\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << info;
    EXPECT_EQ(info.find("Tag 40000"), std::string::npos);
}

TEST(TiffWriter, CompressionFollowsTheImageFormat)
{
    TTiffGraphic image;
    image.NewImage(4, 4, ifBlackWhite, nullptr, 0, 0);
    // Each NewImage resets the compression to the format's default: Group 4 fax for black and
    // white, PackBits for 256 colours.
    EXPECT_EQ(image.Compression(), tcCcittGroup4);
    image.NewImage(4, 4, ifColor256, nullptr, 0, 0);
    EXPECT_EQ(image.Compression(), tcPackbits);
    // A compression chosen for another format is refused when saving.
    image.NewImage(4, 4, ifTrueColor, nullptr, 0, 0);
    image.SetCompression(tcJpeg);
    // After the conversion to 16 colours the compression is still JPEG, which that format doesn't
    // allow, so the save refuses.
    image.ConvertTo(ifColor16);
    TMemoryStream stream;
    EXPECT_THROW(image.SaveToStream(stream), EDibGraphicError);
    // 7 lies past tcJpeg, the last compression value.
    EXPECT_THROW(image.SetCompression(7), EDibGraphicError);
}

TEST(TiffWriter, PlacesTheFileAtTheStreamPositionAndReportsProgress)
{
    TTiffGraphic image;
    image.NewImage(kWidth, kHeight, ifColor16, nullptr, 0, 0);
    FillPattern(image);
    // A fixed DateTime makes every save of this image give the same bytes, which the comparisons
    // below rely on.
    image.TextTags().DateTime = "2020:01:01 00:00:00";
    std::vector<int> progress;
    image.OnProgressPercent = [&](TDibGraphic&, int percent) { progress.push_back(percent); };
    const std::vector<uint8_t> direct = SaveToMemory(image);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    // Progress starts at 0, ends at 100 and never goes back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // 100 bytes are already in the stream, and the position is at their end.
    TMemoryStream stream(std::vector<uint8_t>(100, 0xAB));
    stream.SetPosition(100);
    image.SaveToStream(stream);
    const std::vector<uint8_t>& placed = stream.Bytes();
    ASSERT_EQ(placed.size(), 100 + direct.size());
    EXPECT_TRUE(std::all_of(placed.begin(), placed.begin() + 100, [](uint8_t b) { return b == 0xAB; }));
    // The saved bytes equal the direct save, so the offsets inside the file count from where the
    // save began.
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), placed.begin() + 100));

    // Over older content the file is the same, not placed after that content.
    TMemoryStream used(std::vector<uint8_t>(100000, 0xAB));
    image.SaveToStream(used);
    EXPECT_EQ(used.Position(), static_cast<int64_t>(direct.size()));
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), used.Bytes().begin()));
}

TEST(TiffWriter, AppendsImagesAsFurtherDirectories)
{
    if (!HaveTool("tiffinfo"))
        RASTIVA_SKIP_MISSING() << "tiffinfo is not installed";
    TTiffGraphic first, second;
    first.NewImage(kWidth, kHeight, ifGray256, nullptr, 0, 0);
    FillPattern(first);
    second.NewImage(11, 7, ifColor256, nullptr, 0, 0);
    FillPattern(second);
    TMemoryStream stream;
    // Appending to an empty stream writes an ordinary file with one image.
    first.AppendToStream(stream); // empty: a plain save
    second.AppendToStream(stream);
    // Counting starts away from 0 to show that the position is put back afterwards.
    stream.SetPosition(2);
    TTiffGraphic probe;
    EXPECT_EQ(probe.ImageCount(stream), 2);
    EXPECT_EQ(stream.Position(), 2);
    stream.SetPosition(0);
    EXPECT_TRUE(probe.CanLoad(stream));
    EXPECT_EQ(stream.Position(), 0);
    // A little-endian header with version 43 (BigTIFF) instead of 42 is neither loadable nor
    // counted.
    TMemoryStream notTiff(std::vector<uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0});
    EXPECT_FALSE(probe.CanLoad(notTiff));
    EXPECT_EQ(probe.ImageCount(notTiff), 0);

    TempDir dir;
    const std::string path = dir.File("two.tif");
    stream.SaveToFile(path);
    int status = -1;
    const std::string info = TiffInfo(path, &status);
    EXPECT_EQ(status, 0) << info;
    // Directories are numbered from 0, so directory 1 is the appended second image.
    EXPECT_NE(info.find("TIFF directory 1"), std::string::npos) << info;
    EXPECT_EQ(MaxDifference(DecodeWithLibtiff(path, 0), first), 0);
    EXPECT_EQ(MaxDifference(DecodeWithLibtiff(path, 1), second), 0);
}

TEST(TiffWriter, StreamFailuresRaiseAfterLibtiffReturns)
{
    TTiffGraphic image;
    image.NewImage(64, 64, ifTrueColor, nullptr, 0, 0);
    image.SetCompression(tcNone);
    // Four cases: a short write or a raised error, either at the first write (limit 0) or partway
    // through the 64 * 64 * 3 = 12288 bytes of pixels.
    for (const bool raise : {false, true})
        for (const int64_t limit : {int64_t{0}, int64_t{5000}}) {
            SCOPED_TRACE(testing::Message() << (raise ? "raising" : "short") << " write after " << limit);
            TFailingStream stream(limit, raise);
            // A stream's own error goes on as it was raised; a short write
            // is libtiff's failure.
            try {
                image.SaveToStream(stream);
                ADD_FAILURE() << "no error";
            } catch (const EWriteError& e) {
                EXPECT_TRUE(raise) << e.Message();
                EXPECT_EQ(e.Message(), "Disk full");
            } catch (const ETiffError& e) {
                EXPECT_FALSE(raise) << e.Message();
                // A short write surfaces as a TIFF error whose message starts with this prefix.
                EXPECT_EQ(e.Message().rfind("ETiffError TIFF", 0), 0u) << e.Message();
            }
        }

    // An empty image writes nothing and leaves an existing file as it was.
    TempDir dir;
    const std::string path = dir.File("kept.tif");
    WriteBytes(path, {1, 2, 3});
    TTiffGraphic empty;
    EXPECT_THROW(empty.SaveToFile(path), EDibGraphicError);
    // The old file keeps its bytes, and the directory holds no other file afterwards.
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(TiffWriter, DateTimeUsesColonsAndTwentyFourHours)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // UTC makes the conversion of the fixed times independent of the machine's time zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Colons between the date parts and a 24-hour clock (22, not 10).
    EXPECT_EQ(TiffDateTime(1700000000), "2023:11:14 22:13:20");
    EXPECT_EQ(TiffDateTime(0), "1970:01:01 00:00:00");
    // Puts TZ back as it was, or removes it if it was unset.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
