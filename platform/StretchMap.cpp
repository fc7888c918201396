#include "StretchMap.h"

#include <algorithm>

namespace {

// Products of a position and a size can exceed 64 bits for rectangles near the
// ends of the int range, so the few per-column products use 128 bits.
using Wide = __int128;

// The destination positions of a span that are inside the target: [first, last).
bool VisibleRun(int64_t dstStart, int64_t dstSize, int dstLimit, int64_t& first, int64_t& last)
{
    first = std::max<int64_t>(dstStart, 0);
    last = std::min<int64_t>(dstStart + dstSize, dstLimit);
    return dstSize > 0 && first < last;
}

int64_t NearestIndex(int64_t i, int64_t srcSize, int64_t dstSize)
{
    return static_cast<int64_t>((Wide(2) * i + 1) * srcSize / (Wide(2) * dstSize));
}

} // namespace

TNearestMap NearestMap(int64_t dstStart, int64_t dstSize, int dstLimit, int64_t srcStart, int64_t srcSize, int srcLimit)
{
    TNearestMap map;
    int64_t first, last;
    if (srcSize <= 0 || srcLimit <= 0 || !VisibleRun(dstStart, dstSize, dstLimit, first, last))
        return map;
    // The source index never decreases along the span, so the positions whose
    // source lies inside the source bitmap are one run: trim both ends.
    auto sourceAt = [&](int64_t x) { return srcStart + NearestIndex(x - dstStart, srcSize, dstSize); };
    while (first < last && sourceAt(first) < 0)
        ++first;
    while (first < last && sourceAt(last - 1) >= srcLimit)
        --last;
    if (first >= last)
        return map;
    map.First = static_cast<int>(first);
    map.Last = static_cast<int>(last);
    map.Source.resize(static_cast<size_t>(last - first));
    for (int64_t x = first; x < last; ++x)
        map.Source[static_cast<size_t>(x - first)] = static_cast<int>(sourceAt(x));
    return map;
}

TLinearMap LinearMap(int64_t dstStart, int64_t dstSize, int dstLimit, int srcSize)
{
    TLinearMap map;
    int64_t first, last;
    if (srcSize <= 0 || !VisibleRun(dstStart, dstSize, dstLimit, first, last))
        return map;
    map.First = static_cast<int>(first);
    map.Last = static_cast<int>(last);
    map.Taps.resize(static_cast<size_t>(last - first));
    const Wide maxPos = Wide(srcSize - 1) * kLinearWeightOne;
    for (int64_t x = first; x < last; ++x) {
        Wide i = x - dstStart;
        // u * 256 = 256 * ((2i + 1) * srcSize - dstSize) / (2 * dstSize)
        Wide pos = Wide(kLinearWeightOne) * ((2 * i + 1) * srcSize - dstSize) / (Wide(2) * dstSize);
        pos = std::clamp<Wide>(pos, 0, maxPos);
        TLinearTap& tap = map.Taps[static_cast<size_t>(x - first)];
        tap.I0 = static_cast<int>(pos >> kLinearWeightBits);
        tap.Weight = static_cast<int>(pos & (kLinearWeightOne - 1));
        tap.I1 = std::min(tap.I0 + 1, srcSize - 1);
    }
    return map;
}
