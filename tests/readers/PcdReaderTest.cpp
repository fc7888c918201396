#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "Exceptions.h"
#include "PcdReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// A sample of a plane at (x, y) of a stored level (0 Base/16, 1 Base/4, 2 Base).
using TSampleFn = std::function<uint8_t(int x, int y, int level)>;

struct TPackPlanes {
    TSampleFn Luma;
    TSampleFn Chroma1; // at half resolution
    TSampleFn Chroma2;
};

constexpr size_t kSector = 2048;
constexpr size_t kLevelStart[3] = {4 * kSector, 23 * kSector, 96 * kSector};

size_t LevelBytes(int level)
{
    const size_t w = size_t{192} << level, h = size_t{128} << level;
    return w * h * 3 / 2;
}

// An image pack holding the stored levels 0 to levels - 1 from the planes:
// the "PCD_IPI" tag of the second sector, the rotation code at 3586, each
// level as blocks of two luma rows and one row of each chroma plane.
Bytes Pack(const TPackPlanes& planes, int levels, uint8_t rotation = 0)
{
    Bytes out(kLevelStart[levels - 1] + LevelBytes(levels - 1));
    std::memcpy(out.data() + kSector, "PCD_IPI", 7);
    out[3586] = rotation;
    for (int level = 0; level < levels; ++level) {
        const int w = 192 << level, h = 128 << level;
        uint8_t* p = out.data() + kLevelStart[level];
        for (int k = 0; k < h / 2; ++k) {
            for (int y : {2 * k, 2 * k + 1})
                for (int x = 0; x < w; ++x)
                    *p++ = planes.Luma(x, y, level);
            for (int x = 0; x < w / 2; ++x)
                *p++ = planes.Chroma1(x, k, level);
            for (int x = 0; x < w / 2; ++x)
                *p++ = planes.Chroma2(x, k, level);
        }
    }
    return out;
}

TSampleFn Constant(uint8_t value)
{
    return [value](int, int, int) { return value; };
}

// Luma that differs from pixel to pixel and from level to level.
uint8_t Ramp(int x, int y, int level)
{
    return static_cast<uint8_t>(x * 3 + y * 5 + level * 40);
}

// Chroma 156 and 137 are the neutral points: the picture is grey.
TPackPlanes GreyPlanes()
{
    return {Ramp, Constant(156), Constant(137)};
}

std::unique_ptr<TPCDGraphic> LoadLevel(const Bytes& file, int index)
{
    auto reader = std::make_unique<TPCDGraphic>();
    reader->LoadMemory(file, index);
    return reader;
}

uint32_t Grey(uint8_t v)
{
    return uint32_t{v} << 16 | uint32_t{v} << 8 | v;
}

uint8_t Clamp(double v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Photo YCC to RGB with the luma weights 0.2125, 0.7154, 0.0721 and the
// chroma zero points 156 (C1, blue difference) and 137 (C2, red difference).
uint32_t RgbFromPhotoYcc(int y, int c1, int c2)
{
    const double kr = 0.2125, kg = 0.7154, kb = 0.0721;
    const double dr = c2 - 137, db = c1 - 156;
    const double crScale = 2 - 2 * kr, cbScale = 2 - 2 * kb;
    const double red = y + std::round(crScale * dr);
    const double blue = y + std::round(cbScale * db);
    const double green = y - std::round(kr * crScale / kg * dr) - std::round(kb * cbScale / kg * db);
    return uint32_t{Clamp(red)} << 16 | uint32_t{Clamp(green)} << 8 | Clamp(blue);
}

// Channels may differ by one where the formula lands on a half.
bool Close(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

} // namespace

TEST(PcdReader, EachStoredLevelIsReadFromItsOwnSectors)
{
    const Bytes file = Pack(GreyPlanes(), 3);
    // Through the registry's path (a stream, index 0) and by index.
    auto viaStream = LoadBytes<TPCDGraphic>(file);
    EXPECT_EQ(viaStream->Width(), 192);
    EXPECT_EQ(viaStream->Height(), 128);
    EXPECT_EQ(viaStream->PixelFormat(), pf24bit);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        const auto reader = LoadLevel(file, level);
        ASSERT_EQ(reader->Width(), 192 << level);
        ASSERT_EQ(reader->Height(), 128 << level);
        EXPECT_EQ(reader->ImageProperties().Compression, ckNone);
        const std::vector<uint32_t> pixels = Pixels(*reader);
        int wrong = 0;
        for (int y = 0; y < reader->Height(); ++y)
            for (int x = 0; x < reader->Width(); ++x)
                wrong += pixels[static_cast<size_t>(y) * reader->Width() + x] != Grey(Ramp(x, y, level));
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(Pixels(*viaStream), Pixels(*LoadLevel(file, 0)));
}

TEST(PcdReader, ColoursFollowThePhotoYccFormulas)
{
    // Chroma that is constant over the picture is the same after doubling,
    // so every pixel shows the formulas for its luma and the pair.
    const std::pair<uint8_t, uint8_t> chroma[] = {{156, 137}, {100, 80}, {200, 220}, {0, 255}, {255, 0}, {170, 120}};
    for (auto [c1, c2] : chroma) {
        SCOPED_TRACE(std::to_string(c1) + "/" + std::to_string(c2));
        const auto luma = [](int x, int y, int) { return static_cast<uint8_t>((x + 64 * (y % 4)) & 0xFF); };
        const auto reader = LoadBytes<TPCDGraphic>(Pack({luma, Constant(c1), Constant(c2)}, 1));
        const std::vector<uint32_t> pixels = Pixels(*reader);
        int wrong = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 192; ++x) {
                const uint32_t got = pixels[static_cast<size_t>(y) * 192 + x];
                const uint32_t want = RgbFromPhotoYcc(luma(x, y, 0), c1, c2);
                if (!Close(got, want) && ++wrong < 4)
                    ADD_FAILURE() << x << "," << y << ": " << Hex(got) << " want " << Hex(want);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PcdReader, RotationCodeTurnsThePicture)
{
    struct Case {
        uint8_t Rotation;
        int Width, Height;
        // Where stored pixel (x, y) of the 192 x 128 picture lands.
        std::function<std::pair<int, int>(int, int)> Place;
    };
    const Case cases[] = {
        {0, 192, 128,
         [](int x, int y) {
             return std::pair{x, y};
         }},
        {2, 192, 128,
         [](int x, int y) {
             return std::pair{x, y};
         }},
        // Counter-clockwise: the top row becomes the first column, read upwards.
        {1, 128, 192,
         [](int x, int y) {
             return std::pair{y, 191 - x};
         }},
        // Clockwise: the top row becomes the last column, read downwards.
        {3, 128, 192,
         [](int x, int y) {
             return std::pair{127 - y, x};
         }},
        // Only the low two bits count.
        {0xFD, 128, 192,
         [](int x, int y) {
             return std::pair{y, 191 - x};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Rotation));
        const Bytes file = Pack(GreyPlanes(), 1, c.Rotation);
        const auto reader = LoadBytes<TPCDGraphic>(file);
        EXPECT_EQ(reader->ImageProperties().Rotation, c.Rotation & 3);
        ASSERT_EQ(reader->Width(), c.Width);
        ASSERT_EQ(reader->Height(), c.Height);
        const std::vector<uint32_t> pixels = Pixels(*reader);
        int wrong = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 192; ++x) {
                const auto [px, py] = c.Place(x, y);
                wrong += pixels[static_cast<size_t>(py) * c.Width + px] != Grey(Ramp(x, y, 0));
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PcdReader, DoublingAveragesNeighboursAndRepeatsTheEdges)
{
    // 2 x 2 in a plane with room for 4 x 4.
    uint8_t plane[16] = {0, 100, 0, 0, 100, 200};
    DoublePcdPlane(plane, 4, 2, 2);
    const uint8_t want[16] = {0, 50, 100, 100, 50, 100, 150, 150, 100, 150, 200, 200, 100, 150, 200, 200};
    EXPECT_TRUE(std::equal(plane, plane + 16, want));

    // 3 x 2 in rows of 6: inside an odd row, odd pixels are the mean of four.
    uint8_t wide[24] = {10, 20, 40, 0, 0, 0, 30, 60, 90};
    DoublePcdPlane(wide, 6, 3, 2);
    const uint8_t wideWant[24] = {10, 15, 20, 30, 40, 40, 20, 30, 40, 53, 65, 65,
                                  30, 45, 60, 75, 90, 90, 30, 45, 60, 75, 90, 90};
    EXPECT_TRUE(std::equal(wide, wide + 24, wideWant));
}

TEST(PcdReader, HigherLevelsDoubleTheBasePicture)
{
    const Bytes file = Pack(GreyPlanes(), 3, 1);
    const auto reader = LoadLevel(file, 3);
    const TImageProperties& p = reader->ImageProperties();
    EXPECT_EQ(p.Compression, ckPCDHuffman);
    // Portrait, 4Base: 1024 x 1536.
    ASSERT_EQ(reader->Width(), 1024);
    ASSERT_EQ(reader->Height(), 1536);
    std::vector<TColor32> row(1024);
    // Stored Base pixel (x, y) lands at 4Base (2x, 2y) before turning, which
    // a counter-clockwise turn puts at column 2y of scan line 1535 - 2x.
    int wrong = 0;
    for (int x = 0; x < 768; x += 37) {
        reader->ReadRow32(1535 - 2 * x, row.data());
        for (int y = 0; y < 512; y += 29)
            wrong += (row[static_cast<size_t>(2 * y)] & 0xFFFFFFu) != Grey(Ramp(x, y, 2));
    }
    EXPECT_EQ(wrong, 0);
    // Indexes past the highest level give 64Base.
    TPCDGraphic highest;
    ASSERT_TRUE(highest.ReadPropertiesFromMemory(file, 9));
    EXPECT_EQ(highest.ImageProperties().Width, 4096);
    EXPECT_EQ(highest.ImageProperties().Height, 6144);
}

TEST(PcdReader, PropertiesOfPacks)
{
    TPCDGraphic reader;
    Bytes file = Pack(GreyPlanes(), 1, 3);
    EXPECT_TRUE(TPCDGraphic::ProbeMemory(file));
    ASSERT_TRUE(reader.ReadPropertiesFromMemory(file, 4));
    TImageProperties p = reader.ImageProperties();
    EXPECT_EQ(p.Width, 2048);
    EXPECT_EQ(p.Height, 3072);
    EXPECT_EQ(p.ColorModel, cmPhotoYCC);
    EXPECT_EQ(p.BitsPerPixel, 24);
    EXPECT_EQ(p.ImageCount, 5u);
    EXPECT_FALSE(p.IsOverview);

    Bytes overview(8000, 0);
    std::memcpy(overview.data(), "PCD_OPA", 7);
    overview[10] = 1;
    overview[11] = 2;
    ASSERT_TRUE(reader.ReadPropertiesFromMemory(overview, 3));
    p = reader.ImageProperties();
    EXPECT_TRUE(p.IsOverview);
    EXPECT_EQ(p.ImageCount, 258u);
    EXPECT_EQ(p.Width, 192);

    for (size_t size : {size_t{6144}, size_t{100}, size_t{0}}) {
        Bytes shortFile(file.begin(), file.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_FALSE(TPCDGraphic::ProbeMemory(shortFile)) << size;
        EXPECT_FALSE(reader.ReadPropertiesFromMemory(shortFile, 0)) << size;
    }
}

TEST(PcdReader, DamagedAndForeignFilesAreRefused)
{
    const std::string invalid = "Cannot load image. Invalid or unexpected PCD image format.";
    const std::string shortData = "Stream read error in PCD file.";
    const Bytes good = Pack(GreyPlanes(), 1);
    Bytes untagged = good;
    untagged[kSector] = 'X';
    Bytes overview = good;
    std::memcpy(overview.data(), "PCD_OPA", 7);
    const Bytes cut(good.begin(), good.end() - 1);
    const Bytes headerOnly(good.begin(), good.begin() + 4 * kSector);
    const Bytes tiny(good.begin(), good.begin() + 6144);
    const std::pair<const Bytes*, const std::string*> cases[] = {
        {&untagged, &invalid}, {&overview, &invalid}, {&tiny, &invalid}, {&cut, &shortData}, {&headerOnly, &shortData},
    };
    for (auto [file, message] : cases) {
        SCOPED_TRACE(file->size());
        ExpectRefused<TPCDGraphic>(*file, *message);
    }
    // A pack holding only Base/16 cannot give Base/4 or Base, or the levels
    // doubled from Base.
    for (int index : {1, 2, 3}) {
        TPCDGraphic reader;
        try {
            reader.LoadMemory(good, index);
            ADD_FAILURE() << "no exception for index " << index;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), shortData);
        }
        EXPECT_TRUE(reader.Empty());
    }
}

// ImageMagick reads Photo-CD packs; taken as stored samples (no colour
// conversion) its Y, C1 and C2 planes must be those this reader converts.
TEST(PcdReader, MatchesImageMagicksPlanesThroughThePhotoYccFormulas)
{
    const std::string im = ImageMagick();
    if (!HaveTool(im))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    const TPackPlanes colourful = {
        Ramp, [](int x, int y, int level) { return static_cast<uint8_t>(90 + x + 3 * y + 20 * level); },
        [](int x, int y, int level) { return static_cast<uint8_t>(200 - 2 * x + y * 7 - 10 * level); }};
    struct Case {
        std::string Name;
        Bytes File;
        int Level;
    };
    std::vector<Case> cases = {
        {"level0.pcd", Pack(colourful, 3), 0}, {"level1.pcd", Pack(colourful, 3), 1},
        {"level2.pcd", Pack(colourful, 3), 2}, {"ccw.pcd", Pack(colourful, 1, 1), 0},
        {"cw.pcd", Pack(colourful, 1, 3), 0},
    };
    // Packs ImageMagick wrote itself, landscape and portrait (rotation code 1).
    for (const char* size : {"300x200", "200x300"}) {
        const std::string written = dir.File(std::string("written-") + size + ".pcd");
        if (testsupport::Run(im + " -seed 3 -size " + size + " plasma:fractal " + Quote(written) + " 2>/dev/null") == 0)
            cases.push_back({fs::path(written).filename().string(), ReadBytes(written), 0});
    }
    EXPECT_EQ(cases.size(), 7u) << "ImageMagick wrote no Photo-CD pack";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name), planes = dir.File("planes.ppm");
        WriteBytes(path, c.File);
        const std::string size = std::to_string(192 << c.Level) + "x" + std::to_string(128 << c.Level);
        ASSERT_EQ(testsupport::Run(im + " -size " + size + " " + Quote(path) + " -set colorspace sRGB " +
                                   Quote(planes) + " 2>/dev/null"),
                  0);
        const RasterImage ycc = ReadPnmFile(planes);
        const auto reader = LoadLevel(c.File, c.Level);
        ASSERT_EQ(reader->Width(), ycc.Width);
        ASSERT_EQ(reader->Height(), ycc.Height);
        const std::vector<uint32_t> pixels = Pixels(*reader);
        // ImageMagick's chroma at stored pixel (3, 0) is not the mean of its
        // neighbours that every other odd pixel is (it repeats that of (2, 0)):
        // that pixel, wherever the rotation puts it, is left out.
        const int rotation = c.File[3586] & 3, last = (192 << c.Level) - 1;
        const std::pair<int, int> quirk = rotation == 1   ? std::pair{0, last - 3}
                                          : rotation == 3 ? std::pair{(128 << c.Level) - 1, 3}
                                                          : std::pair{3, 0};
        int wrong = 0;
        for (int y = 0; y < ycc.Height; ++y)
            for (int x = 0; x < ycc.Width; ++x) {
                if (std::pair{x, y} == quirk)
                    continue;
                const uint32_t want = RgbFromPhotoYcc(ycc.At(x, y, 0), ycc.At(x, y, 1), ycc.At(x, y, 2));
                const uint32_t got = pixels[static_cast<size_t>(y) * ycc.Width + x];
                if (!Close(got, want) && ++wrong < 4)
                    ADD_FAILURE() << x << "," << y << ": " << Hex(got) << " want " << Hex(want);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The reference corpus's packs (ImageMagick's and Pillow's), at Base/16.
TEST(PcdReader, ReadsTheReferencePacks)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(fs::path(corpus) / "pcd"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(corpus) / "pcd")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pcd")
            continue;
        SCOPED_TRACE(entry.path().string());
        const auto reader = LoadBytes<TPCDGraphic>(ReadBytes(entry.path().string()));
        EXPECT_EQ(reader->Width() * reader->Height(), 192 * 128);
        ++files;
    }
    EXPECT_GT(files, 0);
}
