// TIcon: .ico files written by ImageMagick, the choice among their images,
// the AND mask as alpha, and the one-image icons we write.

#include <gtest/gtest.h>

#include <cstring>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Icon.h"
#include "Prerequisites.h"
#include "Stream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Only this tool name is checked; the reader tests skip when it is absent, while the writer test
// still runs its own round trip and drops only the ImageMagick comparison.
bool HaveImageMagick()
{
    return HaveTool("convert-im6.q16");
}

// A 40 x 40 picture: a gradient with a transparent border around an opaque disc
// and a half-transparent band, as PAM with alpha.
std::string MakeSource(const TempDir& dir)
{
    std::string path = dir.File("src.pam");
    std::string head = "P7\nWIDTH 40\nHEIGHT 40\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> data(head.begin(), head.end());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int dx = x - 20, dy = y - 20;
            // Opaque within radius 15 of (20, 20), 128 in rows below 34, transparent elsewhere:
            // (20, 20) gives 255; (0, 39) has 400 + 361 = 761 ≥ 225 and y > 34, so 128; (0, 0)
            // gives 0.
            uint8_t alpha = dx * dx + dy * dy < 15 * 15 ? 255 : (y > 34 ? 128 : 0);
            data.insert(data.end(), {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 6),
                                     static_cast<uint8_t>(255 - x * 6), alpha});
        }
    WriteBytes(path, data);
    return path;
}

std::vector<uint8_t> MakeIcon(const TempDir& dir, const std::string& options, const std::string& name)
{
    std::string out = dir.File(name);
    // The source is rewritten on each call and converted with the given options; stderr is
    // discarded and any nonzero exit throws, so the output is read only after a successful run.
    int status = Run(ImageMagick() + " " + Quote(MakeSource(dir)) + " " + options + " " + Quote(out) + " 2>/dev/null");
    if (status != 0)
        throw std::runtime_error("ImageMagick could not write " + name);
    return ReadBytes(out);
}

// Image index of an icon file as ImageMagick decodes it.
RasterImage DecodeIconImage(const TempDir& dir, const std::string& path, int index)
{
    std::string out = dir.File("ref.pam");
    // The [index] suffix selects one image of a multi-image file; -depth 8 keeps one byte per
    // channel to match our 8-bit components.
    if (Run(ImageMagick() + " " + Quote(path + "[" + std::to_string(index) + "]") + " -depth 8 PAM:" + Quote(out) +
            " 2>/dev/null") != 0)
        throw std::runtime_error("ImageMagick could not decode " + path);
    return ReadPnmFile(out);
}

TIcon LoadIcon(const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    TIcon icon;
    icon.LoadFromStream(stream);
    return icon;
}

// Alpha must agree everywhere, colour wherever the pixel is visible.
void ExpectSameIconPixels(const TBitmap& ours, const RasterImage& theirs)
{
    // These ASSERTs end only this helper, not the calling test, and stop it before images of
    // different shape are compared.
    ASSERT_EQ(ours.PixelFormat(), pf32bit);
    ASSERT_EQ(ours.Width(), theirs.Width);
    ASSERT_EQ(ours.Height(), theirs.Height);
    ASSERT_EQ(theirs.Channels, 4);
    int reported = 0;
    std::vector<TColor32> row(static_cast<size_t>(ours.Width()));
    for (int y = 0; y < ours.Height(); ++y) {
        ours.ReadRow32(y, row.data());
        for (int x = 0; x < ours.Width(); ++x) {
            TColor32 c = row[static_cast<size_t>(x)];
            bool same = AlphaComponent(c) == theirs.At(x, y, 3);
            // Colour counts only where alpha is nonzero, since a fully transparent pixel may carry
            // any colour in either decoder.
            if (AlphaComponent(c) != 0)
                same &= RedComponent(c) == theirs.At(x, y, 0) && GreenComponent(c) == theirs.At(x, y, 1) &&
                        BlueComponent(c) == theirs.At(x, y, 2);
            // Every mismatch is counted but only the first five are printed.
            if (!same && reported++ < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") ours " << std::hex << c << " theirs "
                              << int(theirs.At(x, y, 0)) << "," << int(theirs.At(x, y, 1)) << ","
                              << int(theirs.At(x, y, 2)) << "," << int(theirs.At(x, y, 3));
        }
    }
}

struct IconEntryBytes {
    // The raw 16-byte directory entry: image size at bytes 8–11 and file offset at 12–15; the
    // other fields are carried over unchanged.
    uint8_t Directory[16];
    std::vector<uint8_t> Data;
};

// The entries of an icon file, to build new files from.
std::vector<IconEntryBytes> SplitIcon(const std::vector<uint8_t>& file)
{
    std::vector<IconEntryBytes> entries;
    // The image count is the little-endian 16-bit field at bytes 4–5; directory entries follow the
    // 6-byte header at 16 bytes each.
    int count = file[4] | file[5] << 8;
    for (int i = 0; i < count; ++i) {
        IconEntryBytes e;
        std::memcpy(e.Directory, &file[6 + 16 * i], 16);
        uint32_t size, offset;
        std::memcpy(&size, e.Directory + 8, 4);
        std::memcpy(&offset, e.Directory + 12, 4);
        e.Data.assign(file.begin() + offset, file.begin() + offset + size);
        entries.push_back(e);
    }
    return entries;
}

std::vector<uint8_t> JoinIcon(const std::vector<IconEntryBytes>& entries)
{
    // Reserved 0, type 1 for an icon, then the count in one byte with a zero high byte, which
    // limits it to 255 entries.
    std::vector<uint8_t> file{0, 0, 1, 0, static_cast<uint8_t>(entries.size()), 0};
    // The first image follows the header and every directory entry: for four entries 6 + 16 * 4 =
    // 70. Only the offset is rewritten; the size is kept from the source.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const IconEntryBytes& e : entries) {
        uint8_t directory[16];
        std::memcpy(directory, e.Directory, 16);
        std::memcpy(directory + 12, &offset, 4);
        file.insert(file.end(), directory, directory + 16);
        offset += static_cast<uint32_t>(e.Data.size());
    }
    // Data is written in directory order, matching the running offsets above.
    for (const IconEntryBytes& e : entries)
        file.insert(file.end(), e.Data.begin(), e.Data.end());
    return file;
}

// sizes.ico holds 16, 32 and 48 pixel images, and paletted.ico a single 4-bit 32 x 32 one. In
// every layout the loader must pick many[1], the 32-bit 32 x 32 entry, over the equally sized
// 4-bit one, whatever the order.
TEST(IconReader, ChoosesTheImageNearest32WithTheMostColours)
{
    if (!HaveImageMagick())
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    TempDir dir;
    std::vector<uint8_t> sizes = MakeIcon(dir, "-define icon:auto-resize=16,32,48", "sizes.ico");
    std::vector<uint8_t> paletted =
        MakeIcon(dir, "-resize 32x32 -channel A -threshold 50% +channel -colors 16", "paletted.ico");
    std::vector<IconEntryBytes> many = SplitIcon(sizes), few = SplitIcon(paletted);
    ASSERT_EQ(many.size(), 3u);
    ASSERT_EQ(few.size(), 1u);
    // Byte 14 of an entry's data is the low byte of the bit count in its 40-byte info header.
    ASSERT_EQ(few[0].Data[14], 4) << "expected a 4-bit image";

    // The 32 x 32 entries come first, last and in the middle; the 32-bit one must win.
    std::vector<std::vector<IconEntryBytes>> layouts = {
        {few[0], many[0], many[1], many[2]},
        {many[2], many[1], few[0], many[0]},
        {many[0], few[0], many[1]},
    };
    for (const auto& layout : layouts) {
        std::string path = dir.File("mixed.ico");
        std::vector<uint8_t> file = JoinIcon(layout);
        WriteBytes(path, file);
        TIcon icon = LoadIcon(file);
        ASSERT_EQ(icon.Width(), 32);
        ASSERT_EQ(icon.Height(), 32);
        // The reference is image 1 of the untouched three-size file, which the test takes as its
        // 32 x 32 entry.
        std::string single = dir.File("single.ico");
        WriteBytes(single, sizes);
        ExpectSameIconPixels(icon.Image(), DecodeIconImage(dir, single, 1));
    }
}

// Thresholding alpha at 50% leaves only 0 and 255, which a 4-bit icon carries in its AND mask; the
// loader must turn that mask into alpha.
TEST(IconReader, AndMaskBecomesAlphaOfPalettedImages)
{
    if (!HaveImageMagick())
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    TempDir dir;
    std::vector<uint8_t> file =
        MakeIcon(dir, "-resize 32x32 -channel A -threshold 50% +channel -colors 16", "paletted.ico");
    TIcon icon = LoadIcon(file);
    const TBitmap& image = icon.Image();
    ExpectSameIconPixels(image, DecodeIconImage(dir, dir.File("paletted.ico"), 0));
    ASSERT_EQ(image.Width(), 32);
    TColor32 top[32], middle[32];
    image.ReadRow32(0, top);
    image.ReadRow32(16, middle);
    // The corner lies in the source's transparent border and the centre inside the opaque disc.
    EXPECT_EQ(AlphaComponent(top[0]), 0);
    EXPECT_EQ(AlphaComponent(middle[16]), 255);
}

TEST(IconReader, RefusesPngEntriesAndDamagedFiles)
{
    if (!HaveImageMagick())
        RASTIVA_SKIP_MISSING() << "ImageMagick missing";
    TempDir dir;
    try {
        // At 256 pixels the test expects ImageMagick to write a PNG-coded entry; loading must
        // throw EInvalidGraphic naming PNG, and reaching the next line means it loaded.
        LoadIcon(MakeIcon(dir, "-define icon:auto-resize=256", "png.ico"));
        ADD_FAILURE() << "a PNG-coded icon loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("PNG"), std::string::npos) << e.what();
    }

    std::vector<uint8_t> good =
        MakeIcon(dir, "-resize 16x16 -channel A -threshold 50% +channel -colors 16", "small.ico");
    ASSERT_NO_THROW(LoadIcon(good));
    // Every prefix of a valid file, from empty to one byte short, must be refused with
    // EInvalidGraphic.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_THROW(LoadIcon(part), EInvalidGraphic) << "cut at " << cut;
    }
    // Offsets are file offsets. The header fields sit at 0, 2 and 4. The first entry's image
    // offset sits at 6 + 12 = 18; bytes 0, 0, 1, 0 make it 65536, past the end of a small 16 x 16
    // file. The info header starts at 22, so its width is at 26 (made negative by 0x80) and its
    // bit count at 22 + 14 = 36.
    struct Damage {
        const char* Name;
        size_t Offset;
        std::vector<uint8_t> Bytes;
    } damages[] = {
        {"reserved word", 0, {1, 0}},
        {"resource type", 2, {3, 0}},
        {"no images", 4, {0, 0}},
        {"image offset past the end", 18, {0, 0, 1, 0}},
        {"info header size", 22, {7, 0, 0, 0}},
        {"width", 26, {0, 0, 0, 0x80}},
        {"bit count", 36, {5, 0}},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> file = good;
        std::copy(d.Bytes.begin(), d.Bytes.end(), file.begin() + static_cast<ptrdiff_t>(d.Offset));
        EXPECT_THROW(LoadIcon(file), EInvalidGraphic) << d.Name;
    }
}

TEST(IconWriter, WritesAnIconImageMagickReadsBack)
{
    // Column 0 is fully transparent and the other columns step alpha by 60 up to 240, so both zero
    // and partial alpha pass through the writer.
    TBitmap image(5, 3, pf32bit);
    std::vector<TColor32> row(5);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            row[static_cast<size_t>(x)] = Color32(static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 100), 77,
                                                  x == 0 ? 0 : static_cast<uint8_t>(60 * x));
        image.WriteRow32(y, row.data());
    }
    TIcon icon;
    icon.Assign(image);
    TMemoryStream stream;
    icon.SaveToStream(stream);
    std::vector<uint8_t> file = stream.TakeBytes();

    TIcon back = LoadIcon(file);
    TBitmap copy;
    // The reloaded pixels must equal the source, read one at a time and a row at a time.
    copy.Assign(back);
    EXPECT_EQ(copy.PixelFormat(), pf32bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.GetPixel(x, y), image.GetPixel(x, y));
    std::vector<TColor32> a(5), b(5);
    image.ReadRow32(1, a.data());
    copy.ReadRow32(1, b.data());
    EXPECT_EQ(a, b);

    if (!HaveImageMagick())
        return;
    TempDir dir;
    std::string path = dir.File("ours.ico");
    WriteBytes(path, file);
    ExpectSameIconPixels(copy, DecodeIconImage(dir, path, 0));
}

// With tmAuto the bottom-left pixel, lime, is the transparent colour, so every lime pixel (the top
// middle and both bottom corners) must get alpha 0 and every other pixel 255.
TEST(IconGraphic, TransparentBitmapBecomesMaskAndDrawBlends)
{
    // A pf24bit bitmap whose transparent colour (bottom-left, tmAuto) is lime.
    TBitmap bitmap(3, 2, pf24bit);
    TColor32 top[3] = {Color32(255, 0, 0), Color32(0, 255, 0), Color32(0, 0, 255)};
    TColor32 bottom[3] = {Color32(0, 255, 0), Color32(255, 255, 255), Color32(0, 255, 0)};
    bitmap.WriteRow32(0, top);
    bitmap.WriteRow32(1, bottom);
    bitmap.SetTransparent(true);
    TIcon icon;
    icon.Assign(bitmap);
    EXPECT_EQ(icon.Image().PixelFormat(), pf32bit);
    TColor32 row[3];
    icon.Image().ReadRow32(1, row);
    EXPECT_EQ(AlphaComponent(row[0]), 0);
    EXPECT_EQ(AlphaComponent(row[1]), 255);

    TBitmap32 target(4, 3);
    target.Clear(Color32(10, 20, 30));
    // The 3 x 2 icon drawn at (1, 1) maps target (1, 1) to red icon (0, 0) and (1, 2) to
    // transparent (0, 1), so the background stays there. It maps (2, 2) to white (1, 1). Alpha is
    // masked off because only colours are compared.
    icon.Draw(target.Canvas(), Rect(1, 1, 4, 3));
    EXPECT_EQ(target.Pixel(0, 0) & 0xFFFFFFu, Color32(10, 20, 30) & 0xFFFFFFu); // outside
    EXPECT_EQ(target.Pixel(1, 1) & 0xFFFFFFu, Color32(255, 0, 0) & 0xFFFFFFu);  // opaque
    EXPECT_EQ(target.Pixel(1, 2) & 0xFFFFFFu, Color32(10, 20, 30) & 0xFFFFFFu); // transparent
    EXPECT_EQ(target.Pixel(2, 2) & 0xFFFFFFu, Color32(255, 255, 255) & 0xFFFFFFu);

    // Stretched to twice the size.
    TBitmap32 large(6, 4);
    large.Clear(Color32(0, 0, 0));
    // At 6 x 4 each icon pixel covers 2 x 2: (5, 0) comes from blue (2, 0), and (0, 3) from
    // transparent (0, 1), which leaves the black background.
    icon.Draw(large.Canvas(), Rect(0, 0, 6, 4));
    EXPECT_EQ(large.Pixel(5, 0) & 0xFFFFFFu, Color32(0, 0, 255) & 0xFFFFFFu);
    EXPECT_EQ(large.Pixel(0, 3) & 0xFFFFFFu, 0u);
}

} // namespace
