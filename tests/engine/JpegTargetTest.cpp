/*
 * Checks the engine's JPEG output and input. A synthetic gradient is filled into a TConvertEngine
 * and saved with various JpegOptions. The resulting files are inspected by name, by the frame
 * header's marker and component count, and by decoding with djpeg. Loading runs the other way: the
 * engine's bitmap is compared with djpeg's decode of a file written by ImageMagick, and a
 * truncated file must throw. Each case builds its own TempDir and engine, so no state carries
 * between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConvertEngine.h"
#include "FormatCodes.h"
#include "FormatTable.h"
#include "OptionRecords.h"
#include "Picture.h"
#include "TestSupport.h"
#include "jpeg/JpegAdapter.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Gives a deterministic colour per pixel and channel, wrapping modulo 256 through the uint8_t
// cast. For example, Sample(3, 1, 2) is 128 + (3 - 1) * 3 = 134. The error checks below recompute
// it to know what was written.
uint8_t Sample(int x, int y, int channel)
{
    return static_cast<uint8_t>(channel == 0 ? x * 9 : channel == 1 ? y * 11 : 128 + (x - y) * 3);
}

// Alpha is set to 77 on every pixel, but the decoded JPEG is compared on colour channels only.
void FillEngine(TConvertEngine& engine, int width, int height)
{
    engine.Image().SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            engine.Image().SetPixel(x, y, Color32(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2), 77));
}

// Walks the JPEG segment chain from just after the two-byte start-of-image marker. It returns the
// first 0xC0, 0xC1 or 0xC2 frame marker and stores the component count from byte 9 of that
// segment. It returns 0 and leaves components untouched if a non-0xFF byte or fewer than 10
// remaining bytes stops the walk.
int FrameMarker(const std::vector<uint8_t>& bytes, int* components)
{
    size_t pos = 2;
    while (pos + 10 <= bytes.size() && bytes[pos] == 0xFF) {
        const int marker = bytes[pos + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            *components = bytes[pos + 9];
            return marker;
        }
        // The big-endian segment length counts its own two bytes but not the marker, hence the
        // extra 2. An APP0 of length 16 at offset 2 moves the walk to offset 20.
        pos += 2 + (static_cast<size_t>(bytes[pos + 2]) << 8 | bytes[pos + 3]);
    }
    return 0;
}

std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified, so the names are sorted before comparing with the
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(JpegTarget, OneIdenticalFilePerTickedExtension)
{
    struct Case {
        uint8_t Extensions;
        std::vector<std::string> Files; // sorted
        std::string LastName;           // "" when nothing is written
    };
    // SaveAs must write one file per ticked bit, named after the source's stem in the output
    // folder. It must return true only if a file was written, and leave name on the listed
    // LastName, or unchanged when nothing is written.
    const Case cases[] = {
        {jeJpg, {"photo.jpg"}, "photo.jpg"},
        {jeJpg | jeJfif, {"photo.jfif", "photo.jpg"}, "photo.jfif"},
        {jeJpeg | jeJpe, {"photo.jpe", "photo.jpeg"}, "photo.jpe"},
        {jeJpg | jeJpeg | jeJpe | jeJfif, {"photo.jfif", "photo.jpe", "photo.jpeg", "photo.jpg"}, "photo.jfif"},
        {0, {}, ""},
        {0xF0, {}, ""}, // bits beyond the four extensions tick nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Extensions));
        TempDir dir;
        fs::create_directory(dir.Path() / "out");
        TConvertEngine engine;
        FillEngine(engine, 20, 12);
        engine.SetOutputDir(dir.File("out") + "/");
        engine.Options().JpegOptions.Extensions = c.Extensions;
        const std::string source = dir.File("photo.png");
        std::string name = source;
        EXPECT_EQ(engine.SaveAs(name, ttJPEG), !c.Files.empty());
        EXPECT_EQ(FilesIn(dir.Path() / "out"), c.Files);
        EXPECT_EQ(name, c.LastName.empty() ? source : dir.File("out") + "/" + c.LastName);
        // Every written copy must equal the first byte for byte, so the extensions differ only in
        // name.
        for (const std::string& file : c.Files)
            EXPECT_EQ(ReadBytes(dir.File("out/" + file)), ReadBytes(dir.File("out/" + c.Files.front()))) << file;
    }
}

TEST(JpegTarget, OptionsReachTheFileAndPixelsSurvive)
{
    struct Case {
        bool Progressive;
        bool Grayscale;
        int Marker;
        int Components;
    };
    const Case cases[] = {{false, false, 0xC0, 3}, {true, false, 0xC2, 3}, {false, true, 0xC0, 1}};
    for (const Case& c : cases) {
        // Folds marker and component count into one traced number, e.g. 0xC0 * 10 + 3 = 1923.
        SCOPED_TRACE(c.Marker * 10 + c.Components);
        TempDir dir;
        TConvertEngine engine;
        FillEngine(engine, 24, 16);
        engine.Options().JpegOptions.Quality = 95;
        engine.Options().JpegOptions.ProgressiveEncoding = c.Progressive;
        engine.Options().JpegOptions.Grayscale = c.Grayscale;
        std::string name = dir.File("pic.bmp");
        ASSERT_TRUE(engine.SaveAs(name, ttJPEG));
        ASSERT_EQ(name, dir.File("pic.jpg"));
        int components = 0;
        EXPECT_EQ(FrameMarker(ReadBytes(name), &components), c.Marker);
        EXPECT_EQ(components, c.Components);

        ASSERT_EQ(RunCommand("djpeg -pnm -outfile " + Quote(name + ".pnm") + " " + Quote(name)), 0);
        const RasterImage decoded = ReadPnmFile(name + ".pnm");
        ASSERT_EQ(decoded.Width, 24);
        ASSERT_EQ(decoded.Height, 16);
        double error = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                if (c.Grayscale) {
                    // The expected grey uses the 0.299/0.587/0.114 luma weights in integer
                    // thousandths.
                    const int grey = (Sample(x, y, 0) * 299 + Sample(x, y, 1) * 587 + Sample(x, y, 2) * 114) / 1000;
                    error += std::abs(grey - decoded.At(x, y, 0));
                } else {
                    for (int ch = 0; ch < 3; ++ch)
                        error += std::abs(Sample(x, y, ch) - decoded.At(x, y, ch));
                }
            }
        EXPECT_LT(error / (24 * 16 * (c.Grayscale ? 1 : 3)), 3.0);
    }
}

TEST(JpegTarget, LoadedJpegReachesTheWorkingBitmap)
{
    RegisterImageFormats();
    for (const char* ext : {"jpg", "jpeg", "jpe", "jfif"})
        EXPECT_EQ(TPicture::ClassForExtension(ext), TJPEGImage::StaticClass()) << ext;

    TempDir dir;
    // An independent encoder writes the source.
    const std::string jpg = dir.File("source.jpg");
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 30x20 gradient:'#ff2000-#0040c0' -quality 90 " + Quote(jpg)), 0);
    ASSERT_EQ(RunCommand("djpeg -pnm -outfile " + Quote(jpg + ".pnm") + " " + Quote(jpg)), 0);
    const RasterImage reference = ReadPnmFile(jpg + ".pnm");

    for (const char* ext : {".jpg", ".JFIF"}) {
        SCOPED_TRACE(ext);
        const std::string path = dir.File(std::string("copy") + ext);
        fs::copy_file(jpg, path, fs::copy_options::overwrite_existing);
        TConvertEngine engine;
        engine.LoadImage(path);
        ASSERT_EQ(engine.Image().Width(), 30);
        ASSERT_EQ(engine.Image().Height(), 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                const TColor32 px = engine.Image().Pixel(x, y);
                ASSERT_EQ(AlphaComponent(px), 255);
                // Pixels must match djpeg's decode exactly: red is read by RedComponent, green
                // from bits 8 to 15 and blue from the low byte.
                ASSERT_EQ(RedComponent(px), reference.At(x, y, 0)) << x << "," << y;
                ASSERT_EQ(static_cast<uint8_t>(px >> 8), reference.At(x, y, 1)) << x << "," << y;
                ASSERT_EQ(static_cast<uint8_t>(px), reference.At(x, y, 2)) << x << "," << y;
            }
    }

    // A damaged JPEG fails the load with the codec's error.
    const std::string broken = dir.File("broken.jpg");
    std::vector<uint8_t> bytes = ReadBytes(jpg);
    bytes.resize(bytes.size() / 2);
    WriteBytes(broken, bytes);
    TConvertEngine engine;
    EXPECT_THROW(engine.LoadImage(broken), EJPEG);
}
