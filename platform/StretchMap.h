#pragma once
// Destination-to-source pixel maps along one axis, shared by the working
// bitmap's stretch and the canvas's blits. Both filters sample at pixel
// centres: destination pixel i of a span of dstSize pixels covers the source
// position (i + 1/2) * srcSize / dstSize. Maps are built once per call, so the
// pixel loops only look up precomputed indices and weights.
//
// Positions and sizes are 64-bit because rectangles may lie far outside the
// target; only the part of the span inside [0, dstLimit) is mapped.

#include <cstdint>
#include <vector>

// Nearest neighbour: destination i takes source srcStart + floor((2i + 1) * srcSize / (2 * dstSize)).
// First..Last are the destination positions (in target coordinates) that are
// inside [0, dstLimit) and whose source index is inside [0, srcLimit); the
// mapping is monotonic, so those form one run. Source[k] belongs to First + k.
struct TNearestMap {
    int First = 0;
    int Last = 0; // exclusive
    std::vector<int> Source;
    bool Empty() const { return Last <= First; }
};

TNearestMap NearestMap(int64_t dstStart, int64_t dstSize, int dstLimit, int64_t srcStart, int64_t srcSize,
                       int srcLimit);

// Linear: the source position u = (i + 1/2) * srcSize / dstSize - 1/2, clamped
// to [0, srcSize - 1], in units of 1/256 pixel. The value is
// (s[I0] * (256 - Weight) + s[I1] * Weight) / 256 with I0 = floor(u),
// I1 = min(I0 + 1, srcSize - 1), Weight = the fraction of u in 1/256.
constexpr int kLinearWeightBits = 8;
constexpr int kLinearWeightOne = 1 << kLinearWeightBits;

struct TLinearTap {
    int I0 = 0;
    int I1 = 0;
    int Weight = 0; // 0 .. kLinearWeightOne - 1, the share of I1
};

struct TLinearMap {
    int First = 0;
    int Last = 0; // exclusive
    std::vector<TLinearTap> Taps;
    bool Empty() const { return Last <= First; }
};

// The whole source [0, srcSize) is spread over the span; srcSize > 0.
TLinearMap LinearMap(int64_t dstStart, int64_t dstSize, int dstLimit, int srcSize);
