#include "TargaRleEncoder.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Colors.h"
#include "Decoders.h"

namespace {

// Checks that the next packet of length bytes fits the encoder's target.
void NeedTargaRoom(size_t at, size_t length, size_t targetSize)
{
    if (targetSize - at < length)
        throw EGraphicCompression("Targa run-length buffer too small.");
}

// Pixels of B bytes, stored as they go out; B is a constant so that
// comparing two pixels is a couple of instructions rather than a library call.
// How many pixels from first + run on, up to first + limit, differ from
// their right neighbour, counted one by one (the right neighbour of the last
// one counted must exist).
template <class Pixels> size_t ContinueDifferingRun(const Pixels& pixels, size_t first, size_t run, size_t limit)
{
    while (run < limit && !pixels.Same(first + run, first + run + 1))
        ++run;
    return run;
}

template <size_t B> struct TStoredPixels {
    static constexpr size_t Bytes = B;
    const uint8_t* Row;
    bool Same(size_t a, size_t b) const { return std::memcmp(Row + a * B, Row + b * B, B) == 0; }
    // How many pixels from first on, at most limit, differ from their right
    // neighbour (the right neighbour of the last one counted must exist).
    size_t DifferingRun(size_t first, size_t limit) const { return ContinueDifferingRun(*this, first, 0, limit); }
    void Copy(uint8_t* to, size_t first, size_t count) const { std::memcpy(to, Row + first * B, count * B); }
};

// 32-bit working pixels (blue in the low byte) going out as 24-bit blue,
// green, red: the conversion and the packing in one pass.
struct TWorkingPixels24 {
    static constexpr size_t Bytes = 3;
    const uint32_t* Row;
    bool Same(size_t a, size_t b) const { return ((Row[a] ^ Row[b]) & 0xFFFFFFu) == 0; }
    size_t DifferingRun(size_t first, size_t limit) const
    {
        size_t run = 0;
#ifdef __SSE2__
        // Four neighbour pairs at a time: a photo's pixels nearly all differ
        // from their neighbours, so most literal packets are found whole here.
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i zero = _mm_setzero_si128();
        for (; run + 4 <= limit; run += 4) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + first + run));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + first + run + 1));
            const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(here, next), colour), zero);
            const int lanes = _mm_movemask_ps(_mm_castsi128_ps(same));
            if (lanes != 0)
                return run + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(lanes)));
        }
#endif
        return ContinueDifferingRun(*this, first, run, limit);
    }
    void Copy(uint8_t* to, size_t first, size_t count) const { StoreColors24(Row + first, count, to); }
};

template <class Pixels> size_t EncodeTargaRow(const Pixels& pixels, size_t pixelCount, std::span<uint8_t> target)
{
    constexpr size_t B = Pixels::Bytes;
    constexpr size_t kMaxPacket = 128;
    size_t at = 0;
    for (size_t first = 0; first < pixelCount;) {
        const size_t left = pixelCount - first;
        // The stretch of pixels that differ from their right neighbour; the
        // last pixel of a row only joins one when it stands alone.
        size_t differ = pixels.DifferingRun(first, std::min(kMaxPacket, left - 1));
        if (left == 1)
            differ = 1;
        if (differ > 0) {
            NeedTargaRoom(at, 1 + differ * B, target.size());
            target[at++] = static_cast<uint8_t>(differ - 1);
            pixels.Copy(target.data() + at, first, differ);
            at += differ * B;
            first += differ;
            continue;
        }
        size_t repeat = 1;
        while (repeat < kMaxPacket && repeat < left && pixels.Same(first, first + repeat))
            ++repeat;
        NeedTargaRoom(at, 1 + B, target.size());
        target[at++] = static_cast<uint8_t>((repeat - 1) | 0x80);
        pixels.Copy(target.data() + at, first, 1);
        at += B;
        first += repeat;
    }
    return at;
}

} // namespace

TTargaRLEEncoder::TTargaRLEEncoder(int pixelDepthBits) : FPixelBytes(TargaPixelBytes(pixelDepthBits)) {}

size_t TTargaRLEEncoder::EncodeRow(std::span<const uint8_t> row, size_t pixelCount, std::span<uint8_t> target) const
{
    if (row.size() / FPixelBytes < pixelCount)
        throw EGraphicCompression("Targa run-length row shorter than its pixel count.");
    switch (FPixelBytes) {
    case 1:
        return EncodeTargaRow(TStoredPixels<1>{row.data()}, pixelCount, target);
    case 2:
        return EncodeTargaRow(TStoredPixels<2>{row.data()}, pixelCount, target);
    case 3:
        return EncodeTargaRow(TStoredPixels<3>{row.data()}, pixelCount, target);
    default:
        return EncodeTargaRow(TStoredPixels<4>{row.data()}, pixelCount, target);
    }
}

size_t TTargaRLEEncoder::EncodeRow32(std::span<const uint32_t> row, std::span<uint8_t> target) const
{
    if (FPixelBytes != 3)
        throw EGraphicCompression("Only 24-bit Targa rows are packed from 32-bit pixels.");
    return EncodeTargaRow(TWorkingPixels24{row.data()}, row.size(), target);
}
