#include "Jp2CodeStream.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr uint16_t kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;
constexpr uint16_t kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kPPM = 0xFF60, kPPT = 0xFF61;
constexpr uint16_t kSOP = 0xFF91, kEPH = 0xFF92;
constexpr unsigned kMaxLevels = 32;

uint32_t Big16(const uint8_t* p)
{
    return uint32_t{p[0]} << 8 | p[1];
}

uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// How one component of a tile is coded: the decomposition levels, the
// code-block size and the precinct size of each resolution (exponents).
struct TCodingStyle {
    unsigned Levels = 0;
    unsigned BlockWidth = 6, BlockHeight = 6;
    uint8_t PrecinctWidth[kMaxLevels + 1];
    uint8_t PrecinctHeight[kMaxLevels + 1];
    bool Set = false;

    TCodingStyle()
    {
        std::memset(PrecinctWidth, 15, sizeof(PrecinctWidth));
        std::memset(PrecinctHeight, 15, sizeof(PrecinctHeight));
    }
};

// The styles in force: COD for every component, COC for one.
struct TStyles {
    TCodingStyle Default;
    std::map<unsigned, TCodingStyle> Components;
    unsigned Layers = 0; // 0 until a COD says

    const TCodingStyle& For(unsigned component) const
    {
        const auto found = Components.find(component);
        return found != Components.end() ? found->second : Default;
    }
};

// SPcod / SPcoc from p on: levels, code-block size, style, transform, and
// precinct sizes when precincts is set. False when the segment is too short
// or its values are out of range.
bool ReadStyle(const uint8_t* p, const uint8_t* end, bool precincts, TCodingStyle& style)
{
    if (end - p < 5)
        return false;
    style = TCodingStyle();
    style.Levels = p[0];
    style.BlockWidth = (p[1] & 0x0F) + 2u;
    style.BlockHeight = (p[2] & 0x0F) + 2u;
    if (style.Levels > kMaxLevels || style.BlockWidth > 10 || style.BlockHeight > 10 ||
        style.BlockWidth + style.BlockHeight > 12)
        return false;
    p += 5;
    if (precincts) {
        if (end - p < static_cast<ptrdiff_t>(style.Levels) + 1)
            return false;
        for (unsigned r = 0; r <= style.Levels; ++r) {
            style.PrecinctWidth[r] = p[r] & 0x0F;
            style.PrecinctHeight[r] = p[r] >> 4;
        }
    }
    style.Set = true;
    return true;
}

// Reads a COD or COC segment (body from p to end) into styles.
bool ReadStyleSegment(uint16_t marker, const uint8_t* p, const uint8_t* end, unsigned components, TStyles& styles)
{
    if (marker == kCOD) {
        if (end - p < 5)
            return false;
        const bool precincts = (p[0] & 1) != 0;
        styles.Layers = Big16(p + 2);
        if (styles.Layers == 0)
            return false;
        // COCs keep their precedence over it, whatever their order.
        return ReadStyle(p + 5, end, precincts, styles.Default);
    }
    const unsigned indexBytes = components < 257 ? 1 : 2;
    if (end - p < static_cast<ptrdiff_t>(indexBytes) + 1)
        return false;
    const unsigned component = indexBytes == 1 ? p[0] : Big16(p);
    if (component >= components)
        return false;
    return ReadStyle(p + indexBytes + 1, end, (p[indexBytes] & 1) != 0, styles.Components[component]);
}

// Code blocks (or precincts, with the code-block exponents set to the
// precinct's) of a band from x0 to x1 and y0 to y1 on a grid of 2^w by 2^h.
uint64_t Cells(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1, unsigned w, unsigned h)
{
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (CeilDiv(x1, uint64_t{1} << w) - (x0 >> w)) * (CeilDiv(y1, uint64_t{1} << h) - (y0 >> h));
}

// The work of one tile-component from x0 to x1 and y0 to y1 on its grid.
uint64_t ComponentWork(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1, const TCodingStyle& style, unsigned layers)
{
    uint64_t work = 0;
    for (unsigned r = 0; r <= style.Levels; ++r) {
        const unsigned n = style.Levels - r;
        const uint64_t scale = uint64_t{1} << n;
        const uint64_t rx0 = CeilDiv(x0, scale), rx1 = CeilDiv(x1, scale);
        const uint64_t ry0 = CeilDiv(y0, scale), ry1 = CeilDiv(y1, scale);
        const unsigned pw = style.PrecinctWidth[r], ph = style.PrecinctHeight[r];
        work += Cells(rx0, rx1, ry0, ry1, pw, ph) * layers;
        // Code blocks never cross a precinct, whose extent in a band of a
        // higher resolution is half its extent in the resolution.
        const unsigned bw = std::min<unsigned>(style.BlockWidth, r > 0 && pw > 0 ? pw - 1u : pw);
        const unsigned bh = std::min<unsigned>(style.BlockHeight, r > 0 && ph > 0 ? ph - 1u : ph);
        if (r == 0) {
            work += Cells(rx0, rx1, ry0, ry1, bw, bh);
            continue;
        }
        // The three detail bands of this resolution, each at level n + 1.
        const uint64_t band = uint64_t{1} << (n + 1), half = band / 2;
        for (const auto& [xo, yo] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
            const uint64_t bx0 = CeilDiv(x0 > half * xo ? x0 - half * xo : 0, band);
            const uint64_t bx1 = CeilDiv(x1 > half * xo ? x1 - half * xo : 0, band);
            const uint64_t by0 = CeilDiv(y0 > half * yo ? y0 - half * yo : 0, band);
            const uint64_t by1 = CeilDiv(y1 > half * yo ? y1 - half * yo : 0, band);
            work += Cells(bx0, bx1, by0, by1, bw, bh);
        }
    }
    return work;
}

// Whether a tile-part's data holds a packet that is not empty: an empty
// packet's header is a single 0 bit, padded to a byte of 0, so any other
// byte (but the SOP and EPH markers) belongs to a packet with data. With
// packed packet headers (PPM, PPT) the data hold only code-block bytes.
bool HoldsPacketData(const uint8_t* p, const uint8_t* end, bool packedHeaders)
{
    if (packedHeaders)
        return p < end;
    while (p < end) {
        if (end - p >= 2 && Big16(p) == kSOP) {
            p += std::min<ptrdiff_t>(6, end - p);
            continue;
        }
        if (end - p >= 2 && Big16(p) == kEPH) {
            p += 2;
            continue;
        }
        if (*p != 0)
            return true;
        ++p;
    }
    return false;
}

// A component's style in a tile: the tile's COC, the tile's COD, the main
// header's COC, the main header's COD, in that order of precedence.
const TCodingStyle& StyleOf(const TStyles* tile, const TStyles& main, unsigned component)
{
    if (tile != nullptr) {
        if (const auto found = tile->Components.find(component); found != tile->Components.end())
            return found->second;
        if (tile->Default.Set)
            return tile->Default;
    }
    return main.For(component);
}

struct TComponentGrid {
    unsigned StepX, StepY;
};

} // namespace

size_t CodeStreamStart(const uint8_t* data, size_t size, bool jp2)
{
    if (!jp2)
        return 0;
    size_t at = 0;
    while (size - at >= 8) {
        uint64_t length = Big32(data + at);
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16)
                return size;
            length = uint64_t{Big32(data + at + 8)} << 32 | Big32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0)
            return at + header;
        if (length < header || length > size - at)
            return size;
        at += static_cast<size_t>(length);
    }
    return size;
}

bool ReadCodeStreamFacts(const uint8_t* data, size_t size, bool jp2, uint64_t workLimit, TCodeStreamFacts& facts)
{
    facts = TCodeStreamFacts();
    const size_t start = CodeStreamStart(data, size, jp2);
    if (start >= size || size - start < 4 || Big16(data + start) != 0xFF4F || Big16(data + start + 2) != kSIZ)
        return false;
    const uint8_t* const end = data + size;
    const uint8_t* p = data + start + 4;
    if (end - p < 2)
        return false;
    const uint32_t sizLength = Big16(p);
    if (sizLength < 41 || end - p < static_cast<ptrdiff_t>(sizLength))
        return false;
    const uint8_t* siz = p + 4; // after the length and Rsiz
    const uint64_t width = Big32(siz), height = Big32(siz + 4);
    const uint64_t left = Big32(siz + 8), top = Big32(siz + 12);
    const uint64_t tileWidth = Big32(siz + 16), tileHeight = Big32(siz + 20);
    const uint64_t tileLeft = Big32(siz + 24), tileTop = Big32(siz + 28);
    const unsigned components = Big16(siz + 32);
    if (width <= left || height <= top || tileWidth == 0 || tileHeight == 0 || tileLeft > left || tileTop > top ||
        tileLeft + tileWidth <= left || tileTop + tileHeight <= top || components == 0 ||
        sizLength != 38 + 3 * components)
        return false;
    std::vector<TComponentGrid> grids(components);
    for (unsigned c = 0; c < components; ++c) {
        grids[c] = {siz[35 + 3 * c], siz[36 + 3 * c]};
        if (grids[c].StepX == 0 || grids[c].StepY == 0)
            return false;
        facts.Samples += (CeilDiv(width, grids[c].StepX) - CeilDiv(left, grids[c].StepX)) *
                         (CeilDiv(height, grids[c].StepY) - CeilDiv(top, grids[c].StepY));
    }
    facts.Width = width - left;
    facts.Height = height - top;
    facts.Components = components;
    const uint64_t across = CeilDiv(width - tileLeft, tileWidth), down = CeilDiv(height - tileTop, tileHeight);
    facts.Tiles = across * down;
    p += sizLength;

    // The main header, up to the first tile-part.
    TStyles mainStyles;
    bool packedHeaders = false;
    while (true) {
        if (end - p < 2)
            return true; // no tile-part: nothing to decode
        const uint16_t marker = static_cast<uint16_t>(Big16(p));
        if (marker == kSOT)
            break;
        if (marker == kEOC)
            return true;
        if (end - p < 4 || (marker >> 8) != 0xFF)
            return false;
        const uint32_t length = Big16(p + 2);
        if (length < 2 || end - (p + 2) < static_cast<ptrdiff_t>(length))
            return false;
        const uint8_t* body = p + 4;
        const uint8_t* bodyEnd = p + 2 + length;
        if ((marker == kCOD || marker == kCOC) && !ReadStyleSegment(marker, body, bodyEnd, components, mainStyles))
            return false;
        if (marker == kPPM)
            packedHeaders = true;
        p = bodyEnd;
    }
    if (mainStyles.Layers == 0)
        return false; // OpenJPEG wants a COD in the main header

    // The tile-parts: which carry data, and the styles of the tiles whose
    // first tile-part header changes them.
    std::map<uint64_t, TStyles> tileStyles;
    while (end - p >= 12 && Big16(p) == kSOT) {
        if (Big16(p + 2) != 10)
            return false;
        const uint64_t tile = Big16(p + 4);
        const uint32_t length = Big32(p + 6);
        if (tile >= facts.Tiles)
            return false;
        // A length of 0 runs to the end of the code stream; a tile-part
        // cut short by the end of the file keeps what it has.
        const uint8_t* partEnd = length == 0 || length > static_cast<uint64_t>(end - p) ? end : p + length;
        const uint8_t* q = p + 12;
        bool tilePacked = packedHeaders;
        while (partEnd - q >= 2 && Big16(q) != kSOD) {
            const uint16_t marker = static_cast<uint16_t>(Big16(q));
            if (partEnd - q < 4 || (marker >> 8) != 0xFF)
                return false;
            const uint32_t segment = Big16(q + 2);
            if (segment < 2 || partEnd - (q + 2) < static_cast<ptrdiff_t>(segment))
                return false;
            if (marker == kCOD || marker == kCOC) {
                if (!ReadStyleSegment(marker, q + 4, q + 2 + segment, components, tileStyles[tile]))
                    return false;
            }
            if (marker == kPPT)
                tilePacked = true;
            q += 2 + segment;
        }
        if (partEnd - q >= 2) {
            const uint8_t* bodyEnd = partEnd;
            if (partEnd == end && end - q >= 4 && Big16(end - 2) == kEOC)
                bodyEnd = end - 2;
            if (!facts.HasImageData && HoldsPacketData(q + 2, bodyEnd, tilePacked))
                facts.HasImageData = true;
        }
        p = partEnd;
    }

    // The work OpenJPEG sets up, tile by tile; interior tiles repeat each
    // other's, but counting stops soon after the limit is passed, and every
    // tile adds at least one unit.
    for (uint64_t tile = 0; tile < facts.Tiles && facts.WorkUnits <= workLimit; ++tile) {
        const uint64_t column = tile % across, row = tile / across;
        const uint64_t x0 = std::max(tileLeft + column * tileWidth, left);
        const uint64_t x1 = std::min(tileLeft + (column + 1) * tileWidth, width);
        const uint64_t y0 = std::max(tileTop + row * tileHeight, top);
        const uint64_t y1 = std::min(tileTop + (row + 1) * tileHeight, height);
        const auto found = tileStyles.find(tile);
        const TStyles* own = found != tileStyles.end() ? &found->second : nullptr;
        const unsigned layers = own != nullptr && own->Layers != 0 ? own->Layers : mainStyles.Layers;
        for (unsigned c = 0; c < components && facts.WorkUnits <= workLimit; ++c) {
            const TComponentGrid& grid = grids[c];
            facts.WorkUnits += std::max<uint64_t>(1, ComponentWork(CeilDiv(x0, grid.StepX), CeilDiv(x1, grid.StepX),
                                                                   CeilDiv(y0, grid.StepY), CeilDiv(y1, grid.StepY),
                                                                   StyleOf(own, mainStyles, c), layers));
        }
    }
    return true;
}
