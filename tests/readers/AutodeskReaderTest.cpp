/*
 * Checks the reader for Autodesk Animator cel pictures against files built in memory and, when
 * present, against a reference corpus. Cel writes the layout the reader expects: a 32-byte header
 * starting with the little-endian magic 0x9119, then width and height, depth 8 at byte 10 and a
 * zero compression byte at byte 11, followed by a 768-byte palette of 6-bit triples and one index
 * byte per pixel. The tests load such files and change single header bytes or cut the files short
 * to get each refusal message. They also exercise the probe and compare corpus files with PPM
 * renderings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AutodeskReader.h"
#include "Prerequisites.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace readertest;
namespace fs = std::filesystem;

namespace {

constexpr auto Load = &LoadBytes<TAutodeskGraphic>;

// Little-endian, so the low byte goes first: the magic 0x9119 is stored as 0x19, 0x91, the two
// bytes the corpus test looks for.
void Put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A header, a palette whose entry i is (i % 64, 63 - i % 64, 21) and the
// pixels given, top row first.
Bytes Cel(uint16_t width, uint16_t height, const Bytes& pixels)
{
    // 32 header bytes plus 256 palette entries of three bytes each. The vector starts zeroed,
    // which leaves the compression byte at offset 11 at 0.
    Bytes out(32 + 768);
    Put16(out, 0, 0x9119);
    Put16(out, 2, width);
    Put16(out, 4, height);
    out[10] = 8;
    for (size_t i = 0; i < 256; ++i) {
        out[32 + i * 3] = static_cast<uint8_t>(i % 64);
        out[33 + i * 3] = static_cast<uint8_t>(63 - i % 64);
        out[34 + i * 3] = 21;
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

} // namespace

TEST(AutodeskReader, ReadsIndexesTopFirstWithSixBitColoursTimesFour)
{
    // Palette entry i is (i % 64, 63 - i % 64, 21) times 4. Index 0 gives 0x00FC54 and 63 gives
    // 0xFC0054. Index 64 wraps to entry 0, 1 gives (4, 248, 84) = 0x04F854, and 127 wraps to entry
    // 63.
    const auto loaded = Load(Cel(3, 2, {0, 63, 64, 1, 2, 127}));
    EXPECT_EQ(loaded->PixelFormat(), pf8bit);
    EXPECT_EQ(loaded->ImageProperties().ColorModel, cmIndexed);
    EXPECT_EQ(loaded->ImageProperties().Compression, ckNone);
    ASSERT_EQ(loaded->Palette().size(), 256u);
    // 63 becomes 252, 21 becomes 84.
    EXPECT_EQ(Pixels(*loaded), (std::vector<uint32_t>{0x00FC54, 0xFC0054, 0x00FC54, 0x04F854, 0x08F454, 0xFC0054}));
    // Only the first three bytes of the row belong to it: the next row starts there.
    EXPECT_EQ(loaded->ScanLine(1)[0], 1);
}

TEST(AutodeskReader, RefusesWhatIsNotAnAnimatorPictureOrIsShort)
{
    Bytes animatorPro = Cel(2, 2, Bytes(4));
    Put16(animatorPro, 0, 0x0FE2);
    Bytes deeper = Cel(2, 2, Bytes(4));
    deeper[10] = 16;
    Bytes packed = Cel(2, 2, Bytes(4));
    packed[11] = 1;
    const Bytes headerAndPalette = Cel(2, 2, {});
    // Keeps the first size bytes: 20 ends inside the 32-byte header, and 500 ends inside the
    // palette that runs to byte 800.
    const auto cut = [&headerAndPalette](size_t size) {
        return Bytes(headerAndPalette.begin(), headerAndPalette.begin() + static_cast<ptrdiff_t>(size));
    };
    struct Case {
        const char* Name;
        Bytes File;
        const char* Message;
    };
    const Case cases[] = {
        {"no magic", animatorPro, "Invalid or unexpected Autodesk image format"},
        {"16 bits", deeper, "Invalid or unexpected Autodesk image format"},
        {"compressed", packed, "Invalid or unexpected Autodesk image format"},
        {"header cut", cut(20), "Invalid or unexpected Autodesk"},
        {"palette cut", cut(500), "Stream read error in Autodesk file"},
        {"last pixel missing", Cel(2, 2, Bytes(3)), "Stream read error in Autodesk file"},
        {"huge declared size", Cel(65535, 65535, Bytes(10)), "Image too large"},
        {"no width", Cel(0, 5, Bytes(10)), "Invalid image size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TAutodeskGraphic>(c.File, c.Message);
    }
}

TEST(AutodeskReader, ProbeWantsMagicDepthAndNoCompression)
{
    const Bytes good = Cel(2, 2, Bytes(4));
    EXPECT_TRUE(TAutodeskGraphic::ProbeMemory(good));
    Bytes other = good;
    other[11] = 1;
    EXPECT_FALSE(TAutodeskGraphic::ProbeMemory(other));
    // The bare 32-byte header, without palette or pixels, is not accepted by the probe.
    EXPECT_FALSE(TAutodeskGraphic::ProbeMemory(Bytes(good.begin(), good.begin() + 32)));
}

// The corpus's Animator files were made with 6-bit colours scaled by 255/63;
// this reader scales by 4, so the reference is taken back to 6 bits first.
// Animator Pro pictures (another layout) are refused.
TEST(AutodeskReader, CorpusFilesMatchTheirRenderings)
{
    const std::string corpus = TestDataDir();
    if (corpus.empty() || !fs::exists(corpus + "/cel"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    int matched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus + "/cel")) {
        const fs::path path = entry.path();
        if (path.extension() != ".cel" && path.extension() != ".pic")
            continue;
        SCOPED_TRACE(path.string());
        const Bytes file = ReadBytes(path.string());
        // Files without the Animator magic, such as Animator Pro pictures, must be refused with
        // the format message rather than compared.
        if (file.size() < 2 || file[0] != 0x19 || file[1] != 0x91) {
            ExpectRefused<TAutodeskGraphic>(file, "Invalid or unexpected Autodesk image format");
            continue;
        }
        const fs::path rendering = fs::path(path).replace_extension(".expected.ppm");
        if (!fs::exists(rendering))
            continue;
        const RasterImage reference = ReadPnmFile(rendering.string());
        std::vector<uint32_t> expected;
        // Rounds an 8-bit reference value to the nearest 6-bit level, then multiplies by 4. For
        // 255, (16065 + 127) / 255 = 63, giving 252; for 128, 8191 / 255 = 32, giving 128.
        const auto sixBitsTimesFour = [](uint8_t v) { return static_cast<uint32_t>((v * 63 + 127) / 255 * 4); };
        for (int y = 0; y < reference.Height; ++y)
            for (int x = 0; x < reference.Width; ++x)
                expected.push_back(sixBitsTimesFour(reference.At(x, y, 0)) << 16 |
                                   sixBitsTimesFour(reference.At(x, y, 1)) << 8 |
                                   sixBitsTimesFour(reference.At(x, y, 2)));
        TAutodeskGraphic cel;
        cel.LoadFromFile(path.string());
        EXPECT_EQ(cel.Width(), reference.Width);
        EXPECT_EQ(Pixels(cel), expected);
        ++matched;
    }
    // At least two corpus files must have been compared, so an emptied or renamed corpus does not
    // pass unnoticed.
    EXPECT_GE(matched, 2);
}
