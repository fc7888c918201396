/*
 * Keeps a PNG picture as an ordered list of owned chunks whose item 0 must be the IHDR chunk, with
 * the decoded pixels in that header's image. Queries fetch item 0 by dynamic_cast and then either
 * return 0 or an empty value, or throw EPNGHeaderNotPresent, when it is absent. Size, row layout,
 * transparency kind, key colour and 32-bit rows are worked out from the header's colour type and
 * bit depth together with any tRNS and PLTE chunks. Copying clears this picture with ClearChunks
 * and then rebuilds the chunk list one chunk at a time.
 */
#include "PngCodec.h"

#include <cstring>
#include <numeric>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Canvas.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPNGPicture, TGraphic)

const std::array<uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// Each entry is {StartRow, StartColumn, RowStep, ColumnStep}, and TChunkIDAT::ReadFrom walks the
// passes in this order.
const std::array<TAdam7Pass, 7> kAdam7Passes = {{
    {0, 0, 8, 8},
    {0, 4, 8, 8},
    {4, 0, 8, 4},
    {0, 2, 4, 4},
    {2, 0, 4, 2},
    {0, 1, 2, 2},
    {1, 0, 2, 1},
}};

// Types 2, 4 and 6 only come in whole-byte depths, so their product divides by 8 exactly: 10 RGB
// pixels at depth 8 give 30 bytes. Grey and indexed rows, in the default case, may pack several
// pixels into a byte and round up, so 10 pixels at depth 1 give 2 bytes.
size_t PngRowBytes(uint8_t colorType, uint8_t bitDepth, uint64_t pixels)
{
    switch (colorType) {
    case 2:
        return static_cast<size_t>(pixels * bitDepth * 3 / 8);
    case 4:
        return static_cast<size_t>(pixels * bitDepth * 2 / 8);
    case 6:
        return static_cast<size_t>(pixels * bitDepth * 4 / 8);
    default:
        return static_cast<size_t>((pixels * bitDepth + 7) / 8);
    }
}

TPNGPicture::TPNGPicture()
{
    ClearChunks();
}

TPNGPicture::~TPNGPicture() = default;

void TPNGPicture::ClearChunks()
{
    FChunkList.Clear();
    // Fills the table with 0..255 in order, so both tables map each value to itself until gamma is
    // set.
    std::iota(FGammaTable.begin(), FGammaTable.end(), uint8_t{0});
    FInverseGammaTable = FGammaTable;
}

TChunkIHDR& TPNGPicture::HeaderChunk() const
{
    // Item returns nullptr past the end, so an empty list and a first chunk of another class both
    // end in the throw.
    auto* header = dynamic_cast<TChunkIHDR*>(FChunkList.Item(0));
    if (header == nullptr)
        throw EPNGHeaderNotPresent(pngmsg::HeaderNotPresent);
    return *header;
}

int TPNGPicture::Width() const
{
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    return header ? static_cast<int>(header->Width) : 0;
}

int TPNGPicture::Height() const
{
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    return header ? static_cast<int>(header->Height) : 0;
}

void TPNGPicture::SetWidth(int)
{
    throw EPngError(pngmsg::CannotResize);
}

void TPNGPicture::SetHeight(int)
{
    throw EPngError(pngmsg::CannotResize);
}

TRowLayout TPNGPicture::RowLayout() const
{
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    if (header == nullptr)
        return {};
    const uint8_t depth = header->BitDepth;
    // The filter distance is the byte count of one whole pixel, and 1 for pixels smaller than a
    // byte: RGB gives 3 at depth 8 and 6 at depth 16, grey with alpha 2 or 4, and RGBA 4 or 8.
    size_t distance = 1;
    switch (header->ColorType) {
    case 0:
        distance = depth == 16 ? 2 : 1;
        break;
    case 2:
        distance = depth * 3u / 8;
        break;
    case 4:
        distance = depth / 4u;
        break;
    case 6:
        distance = depth / 2u;
        break;
    default:
        break;
    }
    // The max keeps the distance at least 1 for any depth the switch maps to 0.
    return {PngRowBytes(header->ColorType, depth, header->Width), std::max<size_t>(distance, 1)};
}

// ---- copying ----

void TPNGPicture::CopyPicture(const TPNGPicture& source)
{
    // Self-assignment returns early, because ClearChunks below would free the very chunks being
    // copied.
    if (&source == this)
        return;
    FInterlaceMethod = source.FInterlaceMethod;
    FCompressionLevel = source.FCompressionLevel;
    FFilterSet = source.FFilterSet;
    ClearChunks();
    for (size_t i = 0; i < source.FChunkList.Count(); ++i) {
        const TChunk& chunk = *source.FChunkList.Item(i);
        // Each copy is owned by this picture and appended in turn, so the file order carries over
        // and the header stays at item 0.
        auto copy = CreateChunkLike(chunk, *this);
        copy->CopyFrom(chunk);
        FChunkList.Add(std::move(copy));
    }
}

void TPNGPicture::Assign(const TGraphic& source)
{
    if (const auto* png = dynamic_cast<const TPNGPicture*>(&source)) {
        CopyPicture(*png);
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        AssignBitmapHandle(*bitmap, bitmap->Transparent(), ColorToRGB(bitmap->TransparentColor()));
    } else {
        TGraphic::Assign(source);
    }
}

void TPNGPicture::Assign(const TBitmap32& source)
{
    AssignBitmapHandle(source, false, 0);
}

// ---- transparency ----

TTransparencyKind TPNGPicture::TransparencyKind() const
{
    const TChunkIHDR& header = HeaderChunk();
    const auto* trns = FChunkList.ItemFromClass<TChunktRNS>();
    switch (header.ColorType) {
    case 0:
    case 2:
        return trns ? TTransparencyKind::tkKey : TTransparencyKind::tkNone;
    // For indexed images the tRNS chunk decides: its key flag means a single fully transparent
    // entry, and otherwise alpha varies per entry.
    case 3:
        if (trns == nullptr)
            return TTransparencyKind::tkNone;
        return trns->KeyTransparency ? TTransparencyKind::tkKey : TTransparencyKind::tkPartial;
    // Colour types 4 and 6 carry an alpha plane, so they count as partial whether or not a tRNS
    // chunk exists.
    default:
        return TTransparencyKind::tkPartial;
    }
}

TRGBQuad TPNGPicture::PaletteEntry(int index) const
{
    const auto* plte = FChunkList.ItemFromClass<TChunkPLTE>();
    // The bound comes from PLTE's entry count, while the colour is read from the decoded image's
    // colour table.
    if (plte == nullptr || index >= plte->Count)
        throw EPngError(pngmsg::NoSuchPaletteEntry);
    return HeaderChunk().Image.ColorTable[index];
}

TColor TPNGPicture::TransparentColor() const
{
    const auto* trns = FChunkList.ItemFromClass<TChunktRNS>();
    const auto* header = dynamic_cast<const TChunkIHDR*>(FChunkList.Item(0));
    if (trns == nullptr || header == nullptr)
        return 0;
    // The key is taken to the 8-bit domain of the decoded pixels the same way
    // the samples are, so that it names exactly the pixels it stands for.
    const uint8_t depth = header->BitDepth;
    // A 16-bit key keeps its high byte, as the converter keeps only the high byte of 16-bit
    // samples. Smaller depths keep their low depth bits, so a 4-bit key of 0x1F becomes 15.
    auto reduce = [depth](uint16_t key) -> int {
        if (depth == 16)
            return key >> 8;
        return key & ((1 << depth) - 1);
    };
    switch (header->ColorType) {
    case 0: {
        int index = reduce(trns->KeySample(0));
        // Two-bit grey is stored widened onto the 16-step ramp, so grey 3 sits at colour-table
        // index 15.
        if (depth == 2)
            index *= 5;
        const TRGBQuad& grey = header->Image.ColorTable[index];
        return RGB(grey.Red, grey.Green, grey.Blue);
    }
    case 2:
        // Truecolour key samples go through the same gamma table the converter applies to pixels.
        return RGB(FGammaTable[reduce(trns->KeySample(0))], FGammaTable[reduce(trns->KeySample(1))],
                   FGammaTable[reduce(trns->KeySample(2))]);
    case 3:
        // The key of an indexed picture is the first palette entry whose alpha is 0, and the
        // result is 0 when there is none.
        for (uint32_t i = 0; i < trns->BodySize() && i < 256; ++i)
            if (trns->AlphaValues[i] == 0) {
                const TRGBQuad entry = PaletteEntry(static_cast<int>(i));
                return RGB(entry.Red, entry.Green, entry.Blue);
            }
        return 0;
    default:
        return 0;
    }
}

const uint8_t* TPNGPicture::AlphaRow(int y) const
{
    const TChunkIHDR& header = HeaderChunk();
    if (!header.HasAlphaPlane() || y < 0 || static_cast<uint32_t>(y) >= header.Height)
        return nullptr;
    return header.Image.AlphaPlane.data() + static_cast<size_t>(y) * header.Width;
}

void TPNGPicture::ReadRow32(int y, TColor32* out) const
{
    const TChunkIHDR& header = HeaderChunk();
    const TPngImage& image = header.Image;
    const int width = static_cast<int>(header.Width);
    const uint8_t* row = image.Row(y);
    const uint8_t* alpha = AlphaRow(y);
    const auto* trns = header.ColorType == 3 ? FChunkList.ItemFromClass<TChunktRNS>() : nullptr;
    const int bpp = image.BitsPerPixel;
    for (int x = 0; x < width; ++x) {
        TColor32 c;
        int a = 255;
        // 24-bit rows are stored blue, green, red, so p[2] is the red byte.
        if (bpp == 24) {
            const uint8_t* p = row + x * 3;
            c = Color32(p[2], p[1], p[0], 0);
        } else {
            // Packed pixels sit most significant first: at 4 bits, pixel 3 is the low nibble of
            // byte 1, because the shift is 8 - 4 * 2 = 0.
            const int perByte = 8 / bpp;
            const int shift = 8 - bpp * (x % perByte + 1);
            const int index = (row[x / perByte] >> shift) & ((1 << bpp) - 1);
            const TRGBQuad& q = image.ColorTable[index];
            c = Color32(q.Red, q.Green, q.Blue, 0);
            // Only indexed images take alpha from the tRNS values; an alpha plane below still
            // overrides it.
            if (trns)
                a = trns->AlphaValues[index];
        }
        if (alpha)
            a = alpha[x];
        out[x] = c | (static_cast<TColor32>(a) << 24);
    }
}
