/*
 * Reduces a true-colour picture to an 8-bit indexed bitmap. ReduceToPalette wraps the source in a
 * TDIBReader, which yields each row as blue, green, red byte triplets. Reduce then picks a palette
 * and a lookup: either a fixed table with a computed lookup, or a stock, octree-built or given
 * palette searched through TFastColorLookup. A ditherer walks the rows in the order its own column
 * cursor dictates. The octree quantizer keeps its nodes in one pool with a free list and per-level
 * lists of reducible nodes, and merges the deepest of them whenever the leaves outnumber the
 * colour limit.
 */
#include "GifQuantizer.h"

#include <cstdlib>
#include <span>

#include "Bitmap32.h"
#include "GifError.h"

namespace {

TPaletteEntry Entry(uint8_t red, uint8_t green, uint8_t blue, uint8_t flags = 0)
{
    return TPaletteEntry{red, green, blue, flags};
}

} // namespace

const TPalette& SystemColors20Palette()
{
    // The first ten and the last ten entries of the stock palette: the
    // sixteen VGA colours split in halves, with four extra tints between.
    static const TPalette palette = {
        Entry(0, 0, 0),       Entry(128, 0, 0),     Entry(0, 128, 0),     Entry(128, 128, 0),
        Entry(0, 0, 128),     Entry(128, 0, 128),   Entry(0, 128, 128),   Entry(192, 192, 192),
        Entry(192, 220, 192), Entry(166, 202, 240), Entry(255, 251, 240), Entry(160, 160, 164),
        Entry(128, 128, 128), Entry(255, 0, 0),     Entry(0, 255, 0),     Entry(255, 255, 0),
        Entry(0, 0, 255),     Entry(255, 0, 255),   Entry(0, 255, 255),   Entry(255, 255, 255),
    };
    return palette;
}

const TPalette& SystemGray4Palette()
{
    // Every entry carries kPaletteNoCollapse, as in the monochrome and 256-grey tables, unlike the
    // 20-colour and cube palettes.
    static const TPalette palette = {Entry(0, 0, 0, kPaletteNoCollapse), Entry(128, 128, 128, kPaletteNoCollapse),
                                     Entry(192, 192, 192, kPaletteNoCollapse),
                                     Entry(255, 255, 255, kPaletteNoCollapse)};
    return palette;
}

const TPalette& MonochromePalette()
{
    static const TPalette palette = {Entry(0, 0, 0, kPaletteNoCollapse), Entry(255, 255, 255, kPaletteNoCollapse)};
    return palette;
}

const TPalette& GrayScale256Palette()
{
    // Built once on first use; entry i is grey level i, so the index equals the grey value
    // TGrayScaleLookup returns.
    static const TPalette palette = [] {
        TPalette p;
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            p.push_back(Entry(v, v, v, kPaletteNoCollapse));
        }
        return p;
    }();
    return palette;
}

const TPalette& ColorCube216Palette()
{
    static const TPalette palette = [] {
        TPalette p;
        // Entry r * 36 + g * 6 + b holds (51r, 51g, 51b), the index and colour
        // TNetscapeColorLookup computes; the steps are 0, 51, ..., 255.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back(Entry(static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                      static_cast<uint8_t>(51 * b)));
        return p;
    }();
    return palette;
}

// ---- rows ----

TDIBReader::TDIBReader(const TBitmap& bitmap) : FBitmap(&bitmap), FWidth(bitmap.Width()), FHeight(bitmap.Height())
{
    // 24-bit and device bitmaps get no buffers, so FRow24 stays empty and RowAt hands out the
    // bitmap's own scanline; other formats convert through a 32-bit row into a 24-bit one.
    if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pfDevice) {
        FRow32.resize(static_cast<size_t>(bitmap.Width()));
        FRow24.resize(static_cast<size_t>(bitmap.Width()) * 3);
    }
}

TDIBReader::TDIBReader(const TBitmap32& bitmap)
    : FBitmap32(&bitmap), FWidth(bitmap.Width()), FHeight(bitmap.Height())
{
    // A TBitmap32's scanlines are read directly, so only the 24-bit output row is needed.
    FRow24.resize(static_cast<size_t>(std::max(FWidth, 0)) * 3);
}

const uint8_t* TDIBReader::RowAt(int y)
{
    if (FRow24.empty())
        return FBitmap->ScanLine(y);
    // The 32-bit source row is either the TBitmap32's scanline or a TBitmap row converted into
    // FRow32.
    const TColor32* row = FRow32.data();
    if (FBitmap32 != nullptr)
        row = FBitmap32->ScanLine(y);
    else
        FBitmap->ReadRow32(y, FRow32.data());
    uint8_t* out = FRow24.data();
    // Alpha is dropped and blue comes first; the returned buffer is overwritten by the next call.
    for (const TColor32 c : std::span<const TColor32>(row, static_cast<size_t>(FWidth))) {
        *out++ = BlueComponent(c);
        *out++ = GreenComponent(c);
        *out++ = RedComponent(c);
    }
    return FRow24.data();
}

// ---- octree ----

namespace {

// Nodes live in one pool and refer to each other by index, so that building
// the tree of a large photo does not allocate per node.
struct TOctreeNode {
    bool Leaf = false;
    // 64 bits: a large one-colour picture overflows 32-bit colour sums.
    int64_t PixelTotal = 0;
    int64_t RedTotal = 0;
    int64_t GreenTotal = 0;
    int64_t BlueTotal = 0;
    // Links the node into its level's reducible list, or into the free list once freed.
    int32_t NextReducible = -1;
    // Indexes into the pool; -1 means no child. The slot number is built from one bit of each
    // channel.
    int32_t Children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Each colour descends one bit per channel per level until it reaches a leaf at FLeafDepth, where
// the sums of its pixels gather.
class TColorQuantizer {
public:
    TColorQuantizer(int colorLimit, int leafDepth) : FColorLimit(colorLimit), FLeafDepth(leafDepth)
    {
        FReducibleLists.fill(-1);
    }

    void AddPicture(TDIBReader& reader)
    {
        for (int y = 0; y < reader.Height(); ++y) {
            const uint8_t* row = reader.RowAt(y);
            for (int x = 0; x < reader.Width(); ++x, row += 3) {
                InsertColor(row[2], row[1], row[0]);
                // Merges after every pixel until the leaves fit the limit, e.g. a 237th leaf under
                // a limit of 236 and a merge of a node with three children leave 235. The loop
                // also stops when no node is left to merge.
                while (FLeafTotal > FColorLimit && MergeOneNode()) {
                }
            }
        }
    }

    int LeafTotal() const { return FLeafTotal; }

    // Entries come depth first in child order, one per leaf.
    void CollectPalette(TPalette& palette) const
    {
        if (FRoot >= 0)
            Collect(FRoot, palette);
    }

private:
    // A freed node is reused and reset before the pool grows. Leaves are counted; other nodes go
    // to the head of their level's reducible list.
    int32_t NewNode(int level)
    {
        int32_t index;
        if (FFree >= 0) {
            index = FFree;
            FFree = FNodes[static_cast<size_t>(index)].NextReducible;
            FNodes[static_cast<size_t>(index)] = TOctreeNode{};
        } else {
            index = static_cast<int32_t>(FNodes.size());
            FNodes.emplace_back();
        }
        TOctreeNode& node = FNodes[static_cast<size_t>(index)];
        if (level == FLeafDepth) {
            node.Leaf = true;
            ++FLeafTotal;
        } else {
            node.NextReducible = FReducibleLists[static_cast<size_t>(level)];
            FReducibleLists[static_cast<size_t>(level)] = index;
        }
        return index;
    }

    void InsertColor(int red, int green, int blue)
    {
        if (FRoot < 0)
            FRoot = NewNode(0);
        int32_t current = FRoot;
        for (int level = 0;; ++level) {
            if (FNodes[static_cast<size_t>(current)].Leaf) {
                TOctreeNode& leaf = FNodes[static_cast<size_t>(current)];
                ++leaf.PixelTotal;
                leaf.RedTotal += red;
                leaf.GreenTotal += green;
                leaf.BlueTotal += blue;
                return;
            }
            // m picks bit 7 - level of each channel and s moves it to bit 0. For example, at level
            // 0, red 200, green 100 and blue 130 give child 5 (binary 101).
            const int m = 128 >> level, s = 7 - level;
            const int child = (((red & m) >> s) << 2) | (((green & m) >> s) << 1) | ((blue & m) >> s);
            int32_t next = FNodes[static_cast<size_t>(current)].Children[child];
            if (next < 0) {
                next = NewNode(level + 1);
                // The pool is indexed again rather than through a held reference, since NewNode's
                // emplace_back may reallocate it.
                FNodes[static_cast<size_t>(current)].Children[child] = next;
            }
            current = next;
        }
    }

    bool MergeOneNode()
    {
        // Searches from the deepest non-leaf level upward, so the root at level 0 is merged last.
        int level = FLeafDepth - 1;
        while (level > 0 && FReducibleLists[static_cast<size_t>(level)] < 0)
            --level;
        const int32_t index = FReducibleLists[static_cast<size_t>(level)];
        // False once no level holds a reducible node, e.g. after the root itself became the only
        // leaf.
        if (index < 0)
            return false;
        TOctreeNode& node = FNodes[static_cast<size_t>(index)];
        FReducibleLists[static_cast<size_t>(level)] = node.NextReducible;
        node.NextReducible = -1;
        // The merged node's totals are rebuilt purely from its children's sums.
        node.RedTotal = node.GreenTotal = node.BlueTotal = node.PixelTotal = 0;
        int children = 0;
        for (int32_t& child : node.Children) {
            if (child < 0)
                continue;
            const TOctreeNode& c = FNodes[static_cast<size_t>(child)];
            node.PixelTotal += c.PixelTotal;
            node.RedTotal += c.RedTotal;
            node.GreenTotal += c.GreenTotal;
            node.BlueTotal += c.BlueTotal;
            FreeSubtree(child);
            child = -1;
            ++children;
        }
        node.Leaf = true;
        // The children go and the node becomes one leaf, so four children cut the count by three.
        FLeafTotal -= children - 1;
        return true;
    }

    // Only merged children are freed, and a merged node's children are
    // leaves (deeper levels merge first), so this frees one node.
    void FreeSubtree(int32_t index)
    {
        TOctreeNode& node = FNodes[static_cast<size_t>(index)];
        for (int32_t child : node.Children)
            if (child >= 0)
                FreeSubtree(child);
        node.NextReducible = FFree;
        FFree = index;
    }

    void Collect(int32_t index, TPalette& palette) const
    {
        const TOctreeNode& node = FNodes[static_cast<size_t>(index)];
        if (node.Leaf) {
            TPaletteEntry e;
            // A leaf's colour is the channel average, e.g. two pixels with red 100 and 201 give
            // 301 / 2 = 150.
            if (node.PixelTotal > 0) {
                e.Red = static_cast<uint8_t>(node.RedTotal / node.PixelTotal);
                e.Green = static_cast<uint8_t>(node.GreenTotal / node.PixelTotal);
                e.Blue = static_cast<uint8_t>(node.BlueTotal / node.PixelTotal);
            }
            palette.push_back(e);
            return;
        }
        for (int32_t child : node.Children)
            if (child >= 0)
                Collect(child, palette);
    }

    int FColorLimit;
    int FLeafDepth;
    int FLeafTotal = 0;
    int32_t FRoot = -1;
    int32_t FFree = -1;
    // One list head per non-leaf level, 0 to FLeafDepth - 1.
    std::array<int32_t, 8> FReducibleLists{};
    std::vector<TOctreeNode> FNodes;
};

} // namespace

TPalette BuildOptimizedPalette(TDIBReader& reader, int colours, int depth, bool systemFrame)
{
    // With the system frame, 236 octree colours sit between the first ten and the last ten stock
    // entries: 10 + 236 + 10 = 256.
    const int limit = systemFrame ? 236 : colours;
    TColorQuantizer quantizer(limit, depth);
    quantizer.AddPicture(reader);
    TPalette collected;
    quantizer.CollectPalette(collected);
    // Leaves the palette with exactly limit entries, even for pictures with fewer colours.
    collected.resize(static_cast<size_t>(limit)); // black after the last colour
    if (!systemFrame)
        return collected;
    const TPalette& stock = SystemColors20Palette();
    TPalette palette(stock.begin(), stock.begin() + 10);
    palette.insert(palette.end(), collected.begin(), collected.end());
    palette.insert(palette.end(), stock.begin() + 10, stock.end());
    return palette;
}

// ---- lookups ----

TFastColorLookup::TFastColorLookup(const TPalette& palette) : FCellCache(32768, -1)
{
    // Only the first 256 palette entries take part.
    FColorTotal = static_cast<int>(std::min<size_t>(palette.size(), 256));
    for (int i = 0; i < FColorTotal; ++i) {
        const TPaletteEntry& e = palette[static_cast<size_t>(i)];
        FColors[static_cast<size_t>(i)] = {e.Red, e.Green, e.Blue};
    }
    // Seeds the cell of each palette colour, so any colour in that cell maps to it without a
    // search. The cell keeps the top five bits as blue << 10 | green << 5 | red, e.g. (255, 0, 0)
    // lands in cell 31.
    for (int i = FColorTotal - 1; i >= 0; --i) {
        const TRGB& c = FColors[static_cast<size_t>(i)];
        FCellCache[static_cast<size_t>(((c.Blue >> 3) << 10) | ((c.Green >> 3) << 5) | (c.Red >> 3))] =
            static_cast<int16_t>(i); // the lowest index is written last and wins
    }
}

int TFastColorLookup::NearestEntry(int red, int green, int blue) const
{
    // The start exceeds any possible distance, which is at most 3 * 255 = 765.
    int best = 0, bestDistance = 196608;
    for (int i = 0; i < FColorTotal; ++i) {
        const TRGB& c = FColors[static_cast<size_t>(i)];
        // The distance is the sum of absolute channel differences; the strict comparison keeps the
        // lower index on ties.
        const int distance = std::abs(red - c.Red) + std::abs(green - c.Green) + std::abs(blue - c.Blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---- the reduction ----

namespace {

template <class TDitherer>
void DitherRows(TDIBReader& reader, TBitmap& result, TDitherer& ditherer)
{
    const int width = reader.Width();
    TRGB color;
    for (int y = 0; y < reader.Height(); ++y) {
        const uint8_t* source = reader.RowAt(y);
        uint8_t* target = result.ScanLine(y);
        // The ditherer supplies and advances the column, so odd rows are written right to left.
        // The loop ends once the column leaves 0..width - 1, and StartNextRow flips the direction.
        for (int x = ditherer.CurrentColumn(); x >= 0 && x < width; x = ditherer.CurrentColumn()) {
            const uint8_t* pixel = source + 3 * static_cast<size_t>(x);
            // The reader's triplets are blue, green, red, so pixel[2] is red.
            target[x] = static_cast<uint8_t>(ditherer.DitherPixel(pixel[2], pixel[1], pixel[0], color));
        }
        ditherer.StartNextRow();
    }
}

// Returns false for an unknown ditherer.
template <class TLookup>
bool DitherWith(TDIBReader& reader, TBitmap& result, TLookup& lookup, TDitherMethod dither)
{
    const int width = reader.Width();
    // Each ditherer is constructed per picture, so its error arrays start at zero. NearestColor
    // uses the bare engine, which diffuses nothing.
    switch (dither) {
    case TDitherMethod::NearestColor: {
        TDitherEngine<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::FloydSteinberg: {
        TFloydSteinbergDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::Stucki: {
        TStuckiDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::Sierra: {
        TSierraDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::JarvisJudiceNinke: {
        TJaJuNiDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::StevensonArce: {
        TSteveArcheDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    case TDitherMethod::Burkes: {
        TBurkesDitherer<TLookup> d(width, lookup);
        DitherRows(reader, result, d);
        return true;
    }
    }
    return false;
}

// The palette of a method that draws from a table; empty for an unknown method.
TPalette PaletteFor(TDIBReader& reader, TReductionMethod method, int paletteBits, const TPalette* givenPalette)
{
    switch (method) {
    case TReductionMethod::SystemColors20:
        return SystemColors20Palette();
    case TReductionMethod::Halftone256:
        return HalftonePalette();
    case TReductionMethod::SystemGray4:
        return SystemGray4Palette();
    case TReductionMethod::OptimizedPalette:
        // paletteBits sets the colour count, e.g. 4 bits give 16 octree colours.
        return BuildOptimizedPalette(reader, 1 << paletteBits, 8, false);
    case TReductionMethod::OptimizedSystemPalette:
        return BuildOptimizedPalette(reader, 256, 8, true);
    case TReductionMethod::GivenPalette:
        // A missing given palette yields no colours, which Reduce turns into an empty bitmap.
        return givenPalette != nullptr ? *givenPalette : TPalette{};
    default:
        return {};
    }
}

std::unique_ptr<TBitmap> NewIndexedResult(int width, int height, const TPalette& palette)
{
    auto result = std::make_unique<TBitmap>(width, height, pf8bit);
    // At most 256 palette entries are copied into the colour table.
    TPalette table(palette.begin(), palette.begin() + static_cast<ptrdiff_t>(std::min<size_t>(palette.size(), 256)));
    table.resize(256); // entries after the palette's last are zero
    result->SetPalette(table);
    return result;
}

} // namespace

namespace {

std::unique_ptr<TBitmap> Reduce(TDIBReader& reader, TReductionMethod method, TDitherMethod dither, int paletteBits,
                                const TPalette* givenPalette)
{
    const int width = reader.Width(), height = reader.Height();
    // Checked before the method, so an empty picture throws for every reducing method.
    if (width <= 0 || height <= 0)
        throw EGIFError("Invalid image dimensions");
    // Values past GivenPalette (9) or Burkes (6) give an empty bitmap, so DitherWith below always
    // finds a case.
    if (static_cast<uint8_t>(method) > 9 || static_cast<uint8_t>(dither) > 6)
        return std::make_unique<TBitmap>();
    // The palette holds 256 entries and needs at least two.
    paletteBits = std::clamp(paletteBits, 1, 8);
    // These three lookups compute their index directly, matching the order of their fixed
    // palettes.
    switch (method) {
    case TReductionMethod::Monochrome: {
        TMonochromeLookup lookup;
        auto result = NewIndexedResult(width, height, MonochromePalette());
        DitherWith(reader, *result, lookup, dither);
        return result;
    }
    case TReductionMethod::GrayScale256: {
        TGrayScaleLookup lookup;
        auto result = NewIndexedResult(width, height, GrayScale256Palette());
        DitherWith(reader, *result, lookup, dither);
        return result;
    }
    case TReductionMethod::ColorCube216: {
        TNetscapeColorLookup lookup;
        auto result = NewIndexedResult(width, height, ColorCube216Palette());
        DitherWith(reader, *result, lookup, dither);
        return result;
    }
    default:
        break;
    }
    const TPalette palette = PaletteFor(reader, method, paletteBits, givenPalette);
    TFastColorLookup lookup(palette);
    // An empty palette yields an empty bitmap rather than an 8-bit one.
    if (lookup.ColorTotal() == 0)
        return std::make_unique<TBitmap>();
    auto result = NewIndexedResult(width, height, palette);
    DitherWith(reader, *result, lookup, dither);
    return result;
}

} // namespace

std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap& source, TReductionMethod method, TDitherMethod dither,
                                         int paletteBits, const TPalette* givenPalette)
{
    // No reduction and no dimension check: the copy is only converted to 24 bits.
    if (method == TReductionMethod::NoReduction) {
        auto copy = std::make_unique<TBitmap>(source);
        copy->SetPixelFormat(pf24bit);
        return copy;
    }
    TDIBReader reader(source);
    return Reduce(reader, method, dither, paletteBits, givenPalette);
}

std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap32& source, TReductionMethod method, TDitherMethod dither,
                                         int paletteBits, const TPalette* givenPalette)
{
    if (method == TReductionMethod::NoReduction) {
        // The 24-bit copy is filled row by row from the 32-bit scanlines.
        auto copy = std::make_unique<TBitmap>(source.Width(), source.Height(), pf24bit);
        for (int y = 0; y < source.Height(); ++y)
            copy->WriteRow32(y, source.ScanLine(y));
        return copy;
    }
    TDIBReader reader(source);
    return Reduce(reader, method, dither, paletteBits, givenPalette);
}
