/*
 * Builds Paint Shop Pro files in memory and checks that TPSPGraphic reads them back, refuses
 * damaged ones with the right message, and matches pictures made by ImageMagick and a reference
 * corpus. A TPspPlan describes a file: its header attributes, an optional palette, and layers
 * whose channels hold uncompressed bytes. BuildPsp turns a plan into bytes through LayerBlock and
 * ChannelBlock. These compress each channel with Pack and wrap fields in Chunk and Block, and
 * TWriter writes everything little-endian. Version 3 and later versions differ only in how Chunk
 * and Block frame lengths, so every builder takes the plan's version.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Prerequisites.h"
#include "PspReader.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace readertest;

// Compression codes as written into the attributes and chosen in Pack; kJPEG is never packed here
// and is only patched into a file to test refusal.
enum : uint16_t { kNone = 0, kRunLength = 1, kLZ77 = 2, kJPEG = 3 };

// One channel of a layer; ChannelBlock compresses Data with the plan's compression and records
// both the packed and the uncompressed size.
struct TChannelPlan {
    uint16_t BitmapType = 0; // 0 image, 1 transparency mask, 2 user mask
    uint16_t ChannelType = 0; // 0 composite, 1 red, 2 green, 3 blue
    Bytes Data;               // uncompressed rows
};

// Type goes into the first byte of the layer's info; TakesTheFirstRasterLayer shows that version 3
// marks a raster layer with 0 and later versions with 1.
struct TLayerPlan {
    uint8_t Type = 1;
    std::vector<TChannelPlan> Channels;
};

// Defaults describe a 1 x 1, 24-bit, uncompressed version 4 file with no layers. PaletteCount is
// written apart from Palette, so a test can state a count that the palette data do not hold.
struct TPspPlan {
    uint16_t Version = 4;
    int32_t Width = 1;
    int32_t Height = 1;
    double Resolution = 72;
    uint8_t ResolutionUnit = 1; // 2: per centimetre
    uint16_t Compression = kNone;
    uint16_t Depth = 24;
    bool Grey = false;
    Bytes Palette; // blue, green, red, spare per entry; none when empty
    uint32_t PaletteCount = 0;
    std::vector<TLayerPlan> Layers;
};

// Appends values little-endian and returns itself so that calls chain; U16(0x1234) appends 0x34
// then 0x12, and U8 keeps only the low 8 bits.
struct TWriter {
    Bytes Out;
    TWriter& U8(unsigned v)
    {
        Out.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    TWriter& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    TWriter& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // The double's IEEE bits go out as two 32-bit words, low word first, which puts all 8 bytes in
    // little-endian order.
    TWriter& F64(double v)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    }
    TWriter& Raw(const Bytes& bytes)
    {
        Out.insert(Out.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// Version 4 on, a chunk starts with its own length.
Bytes Chunk(uint16_t version, const Bytes& fields)
{
    // Version 3 chunks carry no length, so the fields are returned bare.
    if (version == 3)
        return fields;
    // The length counts its own 4 bytes: the 42 bytes of version 4 attribute fields get the length
    // 46.
    return TWriter().U32(static_cast<uint32_t>(fields.size() + 4)).Raw(fields).Out;
}

// A block: version 3 headers name the length of the fixed data (chunk) too.
Bytes Block(uint16_t version, uint16_t id, const Bytes& chunk, const Bytes& rest = {})
{
    // Every block opens with the four marker bytes and its 16-bit id.
    TWriter w;
    w.Raw({'~', 'B', 'K', 0}).U16(id);
    // Only version 3 has this extra length, so its block header is 14 bytes and later ones are 10.
    if (version == 3)
        w.U32(static_cast<uint32_t>(chunk.size()));
    // The total covers the chunk and the rest but not the header; callers with nothing after the
    // chunk leave rest empty.
    return w.U32(static_cast<uint32_t>(chunk.size() + rest.size())).Raw(chunk).Raw(rest).Out;
}

// Literal runs of up to 127 bytes, repeats of 3 to 127 equal bytes.
Bytes RunLengthEncode(const Bytes& data)
{
    // A count byte n from 1 to 127 announces n literal bytes, and a byte 128 + n followed by one
    // value repeats that value n times. For {5, 5, 5, 5, 7} the loop finds a run of 4 and writes
    // 132, 5; the final flush then writes 1, 7.
    Bytes out;
    size_t literalStart = 0;
    // Writes the pending literals from literalStart up to end in pieces of at most 127, so a count
    // stays below 128 and cannot be read as a repeat.
    const auto flush = [&](size_t end) {
        while (literalStart < end) {
            const size_t n = std::min<size_t>(127, end - literalStart);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(literalStart),
                       data.begin() + static_cast<ptrdiff_t>(literalStart + n));
            literalStart += n;
        }
    };
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 127 && data[i + run] == data[i])
            ++run;
        // Runs of 1 or 2 stay pending and later go out as literals, because a repeat would save
        // nothing; literalStart does not move.
        if (run >= 3) {
            flush(i);
            // run is at most 127, so 128 + run still fits in one byte.
            out.push_back(static_cast<uint8_t>(128 + run));
            out.push_back(data[i]);
            literalStart = i + run;
        }
        i += run;
    }
    flush(data.size());
    return out;
}

Bytes Deflate(const Bytes& data)
{
    // compressBound gives the largest output zlib can produce for this input, so compress cannot
    // run out of room. compress then sets size to the bytes it wrote, and the buffer is trimmed to
    // that size. A failure is recorded, but the test carries on with whatever was written.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// kNone and any other code, kJPEG included, leave the data as they are.
Bytes Pack(const Bytes& data, uint16_t compression)
{
    if (compression == kRunLength)
        return RunLengthEncode(data);
    if (compression == kLZ77)
        return Deflate(data);
    return data;
}

// The chunk holds the packed size, the unpacked size, the bitmap type and the channel type; the
// packed bytes follow it as the rest of block 5.
Bytes ChannelBlock(const TPspPlan& plan, const TChannelPlan& c)
{
    const Bytes packed = Pack(c.Data, plan.Compression);
    const Bytes fields = TWriter()
                             .U32(static_cast<uint32_t>(packed.size()))
                             .U32(static_cast<uint32_t>(c.Data.size()))
                             .U16(c.BitmapType)
                             .U16(c.ChannelType)
                             .Out;
    return Block(plan.Version, 5, Chunk(plan.Version, fields), packed);
}

Bytes LayerBlock(const TPspPlan& plan, const TLayerPlan& layer)
{
    // 115 bytes of layer info, all zero apart from the layer type in the first byte.
    Bytes info(115, 0);
    info[0] = layer.Type;
    const auto channels = static_cast<unsigned>(layer.Channels.size());
    Bytes chunk;
    // Version 3 puts a 256-byte zero-padded name, the info, a 16-bit 1 and the channel count in
    // one unframed chunk. Later versions put a 16-bit name length, the unpadded name and the info
    // in one chunk, and the 1 and the channel count in a second.
    if (plan.Version == 3) {
        Bytes name(256, 0);
        std::memcpy(name.data(), "Layer", 5);
        chunk = TWriter().Raw(name).Raw(info).U16(1).U16(channels).Out;
    } else {
        chunk = Chunk(4, TWriter().U16(5).Raw({'L', 'a', 'y', 'e', 'r'}).Raw(info).Out);
        const Bytes counts = Chunk(4, TWriter().U16(1).U16(channels).Out);
        chunk.insert(chunk.end(), counts.begin(), counts.end());
    }
    // The layer's channel blocks follow its chunk in the plan's order, as the rest of block 4.
    Bytes rest;
    for (const TChannelPlan& c : layer.Channels) {
        const Bytes block = ChannelBlock(plan, c);
        rest.insert(rest.end(), block.begin(), block.end());
    }
    return Block(plan.Version, 4, chunk, rest);
}

// Writes the 32-byte signature, the version and a 16-bit 0 (36 bytes in all). Then come block 0
// with the attributes, block 2 with the palette if there is one, and block 3 with every layer.
// With no palette, the layer bank starts at byte 88 in version 3 and byte 92 later.
Bytes BuildPsp(const TPspPlan& plan)
{
    TWriter file;
    Bytes signature(32, 0);
    std::memcpy(signature.data(), "Paint Shop Pro Image File\n\x1a", 27);
    file.Raw(signature).U16(plan.Version).U16(0);
    TWriter attributes;
    // Attribute offsets from the first field are: width 0, height 4, resolution 8, unit 16,
    // compression 17 and depth 19; RefusesDamagedFiles patches at 50 plus these.
    attributes.U32(static_cast<uint32_t>(plan.Width)).U32(static_cast<uint32_t>(plan.Height)).F64(plan.Resolution);
    // The shift is capped at 24 so it stays inside 32 bits: depth 8 writes 256, depth 24 writes
    // 16777216.
    attributes.U8(plan.ResolutionUnit).U16(plan.Compression).U16(plan.Depth).U16(1).U32(1u << std::min(plan.Depth, uint16_t{24}));
    attributes.U8(plan.Grey ? 1 : 0).U32(0).U32(0).U16(static_cast<unsigned>(plan.Layers.size()));
    // From version 4 on, the attributes end with one more 32-bit field, making them 42 bytes
    // against version 3's 38.
    if (plan.Version > 3)
        attributes.U32(1);
    file.Raw(Block(plan.Version, 0, Chunk(plan.Version, attributes.Out)));
    // The palette's chunk holds only PaletteCount; the entry bytes follow as the block's rest.
    if (!plan.Palette.empty())
        file.Raw(Block(plan.Version, 2, Chunk(plan.Version, TWriter().U32(plan.PaletteCount).Out), plan.Palette));
    Bytes layers;
    for (const TLayerPlan& layer : plan.Layers) {
        const Bytes block = LayerBlock(plan, layer);
        layers.insert(layers.end(), block.begin(), block.end());
    }
    // The layer blocks go in as the chunk with no rest, so in version 3 both lengths in the header
    // equal the bank's size.
    file.Raw(Block(plan.Version, 3, layers));
    return file.Out;
}

// One plane per colour of pixels given as 0xRRGGBB.
std::vector<TChannelPlan> ColourChannels(const std::vector<uint32_t>& pixels)
{
    std::vector<TChannelPlan> channels;
    for (uint16_t c = 1; c <= 3; ++c) {
        Bytes plane;
        for (uint32_t p : pixels)
            plane.push_back(static_cast<uint8_t>(p >> (24 - 8 * c)));
        channels.push_back({0, c, plane});
    }
    return channels;
}

// 5 x 3, with a run of one colour so that the run-length data have repeats.
const std::vector<uint32_t> kPicture = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x808080, 0x808080,
                                        0x808080, 0x808080, 0x808080, 0x010203, 0xA0B0C0, 0xFFFFFF, 0x000000,
                                        0x7F7F00};

// Width is fixed at 5 and height is the pixel count divided by 5, so kPicture's 15 pixels make 5 x
// 3; callers with other widths set Width and Height afterwards. The single layer has type 1.
TPspPlan ColourPlan(uint16_t version, uint16_t compression, const std::vector<uint32_t>& pixels = kPicture)
{
    TPspPlan plan;
    plan.Version = version;
    plan.Width = 5;
    plan.Height = static_cast<int32_t>(pixels.size() / 5);
    plan.Compression = compression;
    plan.Layers = {{1, ColourChannels(pixels)}};
    return plan;
}

// The first pixel that differs from the reference's red, green and blue, or "".
std::string FirstDifference(const TBitmap& ours, const RasterImage& reference)
{
    // A size mismatch is reported first, giving our size, because the pixel walk below assumes
    // both images have the same size.
    if (ours.Width() != reference.Width || ours.Height() != reference.Height)
        return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height());
    const std::vector<uint32_t> pixels = Pixels(ours);
    for (int y = 0; y < ours.Height(); ++y)
        for (int x = 0; x < ours.Width(); ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(ours.Width()) + static_cast<size_t>(x)];
            // Channel 0 is bits 16 to 23 of the pixel (red), channel 1 is green and channel 2 is
            // blue, matching the order that the reference's At takes.
            for (int c = 0; c < 3; ++c)
                if (((p >> (16 - 8 * c)) & 0xFF) != reference.At(x, y, c))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c);
        }
    // An empty string means no difference, and the tests compare against it.
    return "";
}

std::unique_ptr<TPSPGraphic> Load(const Bytes& file)
{
    return LoadBytes<TPSPGraphic>(file);
}

} // namespace

TEST(PspReader, ProbesTheSignatureAndVersion)
{
    Bytes file = BuildPsp(ColourPlan(4, kNone));
    EXPECT_TRUE(TPSPGraphic::ProbeMemory(file));
    // Upper-casing the first 25 bytes of the signature text still probes true, so the match
    // ignores case.
    for (size_t i = 0; i < 25; ++i)
        file[i] = static_cast<uint8_t>(std::toupper(file[i]));
    EXPECT_TRUE(TPSPGraphic::ProbeMemory(file));
    // Byte 32 is the low byte of the version; version 2 is refused.
    file[32] = 2;
    EXPECT_FALSE(TPSPGraphic::ProbeMemory(file));
    EXPECT_FALSE(TPSPGraphic::ProbeMemory(Bytes(file.begin(), file.begin() + 36)));
}

// Versions 3 and 4 lay out their blocks differently; each compression of each.
TEST(PspReader, ReadsColourLayersOfEveryVersionAndCompression)
{
    // Version 5 takes the same path through Chunk and Block as version 4, because only version 3
    // is treated differently there.
    for (uint16_t version : {3, 4, 5})
        for (uint16_t compression : {kNone, kRunLength, kLZ77}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " compression " << compression);
            TPspPlan plan = ColourPlan(version, compression);
            // 28.35 per centimetre is about 72 per inch (28.35 x 2.54 = 72.009), and that is what
            // the reader's XResolution must give.
            plan.Resolution = 28.35;
            plan.ResolutionUnit = 2;
            const auto psp = Load(BuildPsp(plan));
            EXPECT_EQ(psp->PixelFormat(), pf24bit);
            EXPECT_EQ(Pixels(*psp), kPicture);
            const TImageProperties& p = psp->ImageProperties();
            EXPECT_EQ(p.Version, version);
            EXPECT_EQ(p.ColorModel, cmRGB);
            // Codes 0, 1 and 2 map to ckNone, ckRLE and ckDeflate.
            EXPECT_EQ(p.Compression, compression == kNone ? ckNone : compression == kRunLength ? ckRLE : ckDeflate);
            EXPECT_NEAR(p.XResolution, 72.0, 0.01);
        }
}

// The transparency mask's channel is the alpha; without one, a fourth
// channel of another kind leaves the image opaque.
TEST(PspReader, TransparencyMaskBecomesAlpha)
{
    Bytes mask;
    for (size_t i = 0; i < kPicture.size(); ++i)
        mask.push_back(static_cast<uint8_t>(i * 17));
    for (uint16_t maskType : {1, 2}) {
        SCOPED_TRACE(maskType);
        TPspPlan plan = ColourPlan(4, kRunLength);
        // The mask is added as a fourth channel with channel type 0; bitmap type 1 is a
        // transparency mask and type 2 a user mask.
        plan.Layers[0].Channels.push_back({maskType, 0, mask});
        const auto psp = Load(BuildPsp(plan));
        // Both cases must give 32 bits, and the checks below index 4 bytes per pixel, so a wrong
        // format stops the case here.
        ASSERT_EQ(psp->PixelFormat(), pf32bit);
        EXPECT_EQ(Pixels(*psp), kPicture);
        for (int y = 0; y < psp->Height(); ++y)
            for (int x = 0; x < psp->Width(); ++x)
                EXPECT_EQ(psp->ScanLine(y)[x * 4 + 3], maskType == 1 ? mask[static_cast<size_t>(y * 5 + x)] : 255);
    }
}

// Indexed layers take the palette block (bounded by its data, whatever its
// count says); grey ones without a palette get a ramp. 4-bit rows may be
// packed or carry a spare byte; the channel's size tells which.
TEST(PspReader, ReadsIndexedAndGreyLayers)
{
    Bytes palette;
    std::vector<uint32_t> colours;
    for (unsigned i = 0; i < 16; ++i) {
        // Entry i has red i*16, green 255 - i*16 and blue (i*37) & 0xFF; entry 1 is 0x10EF25.
        const uint32_t c = (i * 16) << 16 | (255 - i * 16) << 8 | ((i * 37) & 0xFF);
        colours.push_back(c);
        // Stored as blue, green, red, spare, the order TPspPlan::Palette describes.
        palette.insert(palette.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c >> 16), 0});
    }
    struct Case {
        uint16_t Depth;
        bool Grey;
        int Width;
        Bytes Rows; // two rows
        std::vector<unsigned> Indexes;
    };
    // Worked rows: at depth 1, 0xA5 0x40 read most significant bit first give 1,0,1,0,0,1,0,1,0,1
    // for ten pixels. At depth 4, 0x12 0x34 0x5F give 1,2,3,4,5,15. The second depth 4 case adds a
    // zero byte to each row, making 8 bytes in place of 6.
    const Case cases[] = {
        {1, false, 10, {0xA5, 0x40, 0x0F, 0xC0}, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
        {4, false, 6, {0x12, 0x34, 0x5F, 0xE0, 0x01, 0x23}, {1, 2, 3, 4, 5, 15, 14, 0, 0, 1, 2, 3}},
        {4, false, 6, {0x12, 0x34, 0x5F, 0x00, 0xE0, 0x01, 0x23, 0x00}, {1, 2, 3, 4, 5, 15, 14, 0, 0, 1, 2, 3}},
        {8, false, 3, {1, 9, 15, 0, 7, 8}, {1, 9, 15, 0, 7, 8}},
        {8, true, 3, {0, 100, 255, 1, 2, 3}, {0, 100, 255, 1, 2, 3}},
    };
    for (uint16_t version : {3, 4})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "version " << version << " depth " << c.Depth << " rows "
                                            << c.Rows.size());
            TPspPlan plan;
            plan.Version = version;
            plan.Width = c.Width;
            plan.Height = 2;
            plan.Depth = c.Depth;
            plan.Grey = c.Grey;
            plan.Compression = kLZ77;
            if (!c.Grey) {
                plan.Palette = palette;
                // The count claims far more entries than the 16 given, so the reader must stop at
                // the end of the palette's data.
                plan.PaletteCount = 0xFFFFFFFF;
            }
            plan.Layers = {{1, {{0, 0, c.Rows}}}};
            const auto psp = Load(BuildPsp(plan));
            std::vector<uint32_t> expected;
            for (unsigned index : c.Indexes)
                expected.push_back(c.Grey ? index * 0x010101u : colours[index]);
            EXPECT_EQ(Pixels(*psp), expected);
        }
}

// The first raster layer counts; version 3 calls it type 0, later versions
// type 1, and a version 3 file with only a floating selection (type 1) gives
// that. Blocks of any length, 0 included, are stepped over.
TEST(PspReader, TakesTheFirstRasterLayer)
{
    const std::vector<uint32_t> red(5, 0xFF0000), green(5, 0x00FF00), blue(5, 0x0000FF);
    struct Case {
        uint16_t Version;
        std::vector<TLayerPlan> Layers;
        std::vector<uint32_t> Expected;
    };
    const Case cases[] = {
        {3, {{1, ColourChannels(red)}, {0, ColourChannels(green)}}, green},
        {3, {{1, ColourChannels(red)}, {1, ColourChannels(blue)}}, red},
        {4, {{3, {}}, {1, ColourChannels(blue)}, {1, ColourChannels(red)}}, blue},
    };
    for (const Case& c : cases) {
        // The red pixels set the base plan's size to 5 x 1; its layers are then replaced by the
        // case's own.
        TPspPlan plan = ColourPlan(c.Version, kRunLength, red);
        plan.Layers = c.Layers;
        Bytes file = BuildPsp(plan);
        // An empty block of an unknown kind before the layer bank.
        const Bytes empty = Block(c.Version, 99, {});
        // 36 header bytes plus the attributes block: 14 + 38 in version 3, or 10 + 4 + 42 in later
        // versions. With no palette, the layer bank starts right here.
        const size_t bank = 36 + (c.Version == 3 ? 52 : 56); // after the file header and the attributes
        file.insert(file.begin() + static_cast<ptrdiff_t>(bank), empty.begin(), empty.end());
        EXPECT_EQ(Pixels(*Load(file)), c.Expected);
    }
}

TEST(PspReader, RefusesDamagedFiles)
{
    const Bytes good = BuildPsp(ColourPlan(4, kLZ77));
    // changed edits a copy of a plan and builds it; patched overwrites bytes of the good version 4
    // LZ77 file at an offset.
    const auto changed = [](TPspPlan plan, auto&& change) {
        change(plan);
        return BuildPsp(plan);
    };
    const auto patched = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(at));
        return file;
    };
    // The attributes' fields start at 50: 36, a 10-byte block header, the chunk length.
    struct Case {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    // Worked values: "huge" sets width and height to 0x1000FFFF each, and "more pixels than data"
    // sets both to 8192, far more than the channels' bytes can fill. Offset 40 is the first
    // block's id, changed from 0 to 3.
    const Case cases[] = {
        {"signature", patched(0, {'X'}), "Invalid or unexpected PSP image format"},
        {"version 2", patched(32, {2}), "Invalid or unexpected PSP image format"},
        {"first block not attributes", patched(40, {3}), "Invalid or unexpected PSP image format"},
        {"16 bits", patched(50 + 19, {16}), "Invalid color format in PSP file."},
        {"JPEG", patched(50 + 17, {kJPEG}), "Cannot load image. JPEG compression not supported for PSP files."},
        {"unknown compression", patched(50 + 17, {9}), "not supported for PSP files."},
        {"huge", patched(50, {0xFF, 0xFF, 0, 0x10, 0xFF, 0xFF, 0, 0x10}), "too large"},
        {"more pixels than data", patched(50, {0, 0x20, 0, 0, 0, 0x20, 0, 0}), "Stream read error in PSP file."},
        {"truncated", Bytes(good.begin(), good.end() - 20), "Stream read error in PSP file."},
        {"damaged zlib data", patched(good.size() - 12, {0xFF, 0xFF, 0xFF, 0xFF}), "LZ77 decompression error."},
        {"no blue",
         changed(ColourPlan(4, kRunLength), [](TPspPlan& s) { s.Layers[0].Channels.pop_back(); }),
         "Invalid color format in PSP file."},
        {"no composite",
         changed(ColourPlan(3, kNone),
                 [](TPspPlan& s) {
                     // The layer still holds only red, green and blue channels, so an 8-bit grey
                     // image finds no composite channel.
                     s.Depth = 8;
                     s.Grey = true;
                 }),
         "Invalid color format in PSP file."},
        {"channel larger than the image",
         changed(ColourPlan(3, kNone), [](TPspPlan& s) { s.Layers[0].Channels[1].Data.resize(1000); }),
         "does not fit the image"},
        {"channel smaller than the image",
         changed(ColourPlan(4, kRunLength), [](TPspPlan& s) { s.Layers[0].Channels[0].Data.resize(14); }),
         "does not fit the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused<TPSPGraphic>(c.File, c.Message);
    }
}

// A picture ImageMagick makes, written as Paint Shop Pro files of both
// layouts and every compression, reads back as ImageMagick gave it.
TEST(PspReader, ReadsAPictureMadeByImageMagick)
{
    if (!HaveTool(ImageMagick()))
        RASTIVA_SKIP_MISSING() << "needs ImageMagick";
    TempDir dir;
    // ImageMagick's built-in rose picture, forced to exactly 71 x 45 by the "!".
    ASSERT_EQ(RunCommand(ImageMagick() + " rose: -resize 71x45! " + Quote(dir.File("rose.ppm"))), 0);
    const RasterImage rose = ReadPnmFile(dir.File("rose.ppm"));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < rose.Height; ++y)
        for (int x = 0; x < rose.Width; ++x)
            pixels.push_back(uint32_t{rose.At(x, y, 0)} << 16 | uint32_t{rose.At(x, y, 1)} << 8 | rose.At(x, y, 2));
    for (uint16_t version : {3, 4})
        for (uint16_t compression : {kNone, kRunLength, kLZ77}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " compression " << compression);
            // ColourPlan would give 3195 / 5 = 639 rows of 5 pixels, so the real size is set after
            // it.
            TPspPlan plan = ColourPlan(version, compression, pixels);
            plan.Width = rose.Width;
            plan.Height = rose.Height;
            EXPECT_EQ(FirstDifference(*Load(BuildPsp(plan)), rose), "");
        }
}

TEST(PspReader, CorpusFilesShowTheirPicture)
{
    const std::string folder = TestDataDir() + "/psp/generated";
    if (TestDataDir().empty() || !fs::exists(folder + "/rose.expected.ppm"))
        RASTIVA_SKIP_MISSING() << "no reference corpus";
    const RasterImage expected = ReadPnmFile(folder + "/rose.expected.ppm");
    int loaded = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The .ppm files are references, not inputs.
        if (entry.path().extension() == ".ppm")
            continue;
        SCOPED_TRACE(entry.path().string());
        TPSPGraphic psp;
        psp.LoadFromFile(entry.path().string());
        EXPECT_EQ(FirstDifference(psp, expected), "");
        // A file must load as 32 bits exactly when its name contains "rgba" or it has the .pfr
        // extension.
        EXPECT_EQ(psp.PixelFormat() == pf32bit, entry.path().filename().string().find("rgba") != std::string::npos ||
                                                    entry.path().extension() == ".pfr");
        ++loaded;
    }
    // At least 10 files must have loaded, so a nearly empty folder fails.
    EXPECT_GE(loaded, 10);
}
