/*
 * Converts rows of pixels between colour models and sample depths, and builds palettes under the
 * same settings. The setters only record values and pass whether a value changed to NoteChange.
 * The first ConvertLine after a change calls ChooseRoutine, which validates the combination and
 * builds a TColorRowPlan. The plan holds one row routine plus the lookup tables that routine
 * needs, and for YCbCr or PhotoYCC sources the chroma tables are built as well. Routines are
 * template instantiations chosen by depth, byte order and sample reader. ConvertLine passes each
 * row to the chosen routine together with the gamma table, or the identity table when the target
 * asks for no gamma.
 */
#include "ColorManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kBadDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
const char* const kBadTargetDepth = "Color depth is invalid. A target row holds 1 to 8 or 16 bits per sample, not %d.";
const char* const kEightBitTarget =
    "Color depth is invalid. This conversion writes 8 bits per sample, but the target is set to %d.";
const char* const kBadSampleCount = "Sample count per pixel does not correspond to the given color scheme.";
const char* const kMixedIndexed = "Conversion between indexed and non-indexed pixel formats is not supported.";
const char* const kNoMethod = "Color conversion failed. Could not find a proper method.";
const char* const kBadPlanes =
    "Color conversion failed. The source must be one interleaved row or one plane per sample (%d), not %d.";
const char* const kNoRows = "Color conversion failed. A source or target row is missing.";
const char* const kBadPaletteData = "Cannot build the palette. Data format %d with %d buffers is not supported.";
const char* const kBadSubsampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
const char* const kBadVerticalSubsampling = "Vertical subsampling value must be <= horizontal subsampling value.";

bool IsIndexedSource(TColorModel model)
{
    // Grey with alpha counts as an indexed source but not as an indexed target. As a result it can
    // only be converted to indexed or grey.
    return model == cmIndexed || model == cmGray || model == cmGrayAlpha;
}

bool IsIndexedTarget(TColorModel model)
{
    return model == cmIndexed || model == cmGray;
}

bool HasAlpha(TColorModel model)
{
    return model == cmGrayAlpha || model == cmRGBA || model == cmBGRA;
}

bool IsRGBLike(TColorModel model)
{
    return model == cmRGB || model == cmRGBA;
}

bool IsBGRLike(TColorModel model)
{
    return model == cmBGR || model == cmBGRA;
}

TColorOptions WithAlpha(TColorOptions options, bool alpha)
{
    return alpha ? options | cvAlpha : options & ~cvAlpha;
}

unsigned MaxValue(unsigned bits)
{
    // Gives 1 for one bit, 255 for eight bits and 65535 for sixteen. Bits above 31 would overflow
    // the shift.
    return (1u << bits) - 1;
}

uint8_t ClampByte(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// 16-bit samples in bitmap rows are kept low byte first, the machine's order
// here; a swapped source stores them high byte first.
template <bool Swap> unsigned Word(const uint8_t* p)
{
    // Unswapped, the bytes 0x34 0x12 read as 0x1234. Swapped, they read as 0x3412.
    return Swap ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

template <bool Swap> void PutWord(uint8_t* p, unsigned value)
{
    p[Swap ? 1 : 0] = static_cast<uint8_t>(value);
    p[Swap ? 0 : 1] = static_cast<uint8_t>(value >> 8);
}

unsigned Reduce16(unsigned value)
{
    // Truncates, so 65535 gives 255 and 32767 gives 127.
    return value * 255u / 65535u;
}

// Samples of 1 to 8 bits are packed from the most significant bit; depths
// that do not divide 8 straddle bytes, so up to two bytes are involved.
unsigned ReadPacked(const uint8_t* row, size_t index, unsigned bits)
{
    // For example, 3-bit samples at index 3 start at bit 9, so p is row + 1 and end is 4, giving
    // (p[0] >> 4) & 7. At index 2 the sample starts at bit 6, end is 9, and the sample straddles
    // bytes 0 and 1.
    const size_t bit = index * bits;
    const uint8_t* p = row + bit / 8;
    const unsigned end = static_cast<unsigned>(bit % 8) + bits;
    if (end <= 8)
        return (p[0] >> (8 - end)) & MaxValue(bits);
    return (((p[0] << 8) | p[1]) >> (16 - end)) & MaxValue(bits);
}

void WritePacked(uint8_t* row, size_t index, unsigned bits, unsigned value)
{
    const size_t bit = index * bits;
    uint8_t* p = row + bit / 8;
    const unsigned end = static_cast<unsigned>(bit % 8) + bits;
    if (end <= 8) {
        // The keep mask clears only this sample's bits, so neighbouring samples in the same byte
        // survive. With 4 bits at index 1, keep is ~0x0F and the high nibble is preserved. The
        // value must fit in the given number of bits.
        const unsigned keep = ~(MaxValue(bits) << (8 - end));
        p[0] = static_cast<uint8_t>((p[0] & keep) | (value << (8 - end)));
        return;
    }
    const unsigned keep = ~(MaxValue(bits) << (16 - end));
    const unsigned pair = (((p[0] << 8) | p[1]) & keep) | (value << (16 - end));
    p[0] = static_cast<uint8_t>(pair >> 8);
    p[1] = static_cast<uint8_t>(pair);
}

// Calls fn(source index, target index) for each pixel the mask selects; the
// source holds only the selected pixels.
template <class Fn> void ForEachPixel(size_t count, uint8_t mask, Fn&& fn)
{
    if (mask == 0xFF) {
        for (size_t i = 0; i < count; ++i)
            fn(i, i);
        return;
    }
    // The mask repeats for every group of eight pixels. For example, 0xA0 selects pixels 0, 2, 8,
    // 10 and so on, which are read from source indices 0, 1, 2 and 3.
    size_t source = 0;
    for (size_t i = 0; i < count; ++i)
        if (mask & (0x80u >> (i % 8)))
            fn(source++, i);
}

const TGammaTable& IdentityTable()
{
    // The table is built once, on first use. Local static initialisation is thread-safe in C++11
    // and later.
    static const TGammaTable table = [] {
        TGammaTable t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<uint8_t>(i);
        return t;
    }();
    return table;
}

// Beyond +-512 a chroma offset saturates any luma anyway; the bound also keeps
// absurd coefficients (a green weight of 0) from producing undefined casts.
int RoundChroma(float value)
{
    // The NaN test must come first, because std::clamp returns NaN unchanged and converting NaN to
    // int is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::nearbyint(std::clamp(value, -512.0f, 512.0f)));
}

} // namespace

// For every stored Cb or Cr byte, an integer offset that the YCC routine adds to luma. Both green
// tables are stored already negated.
struct TColorChromaTables {
    std::array<int, 256> CrToRed{};
    std::array<int, 256> CbToBlue{};
    std::array<int, 256> CrToGreen{};
    std::array<int, 256> CbToGreen{};
};

struct TColorRowArgs {
    // Either one interleaved row or one pointer per sample plane. ConvertLine checks the count and
    // rejects null pointers.
    std::span<const uint8_t* const> Source;
    uint8_t* Target = nullptr;
    size_t Count = 0;
    uint8_t Mask = 0xFF;
    const uint8_t* Gamma = nullptr; // the gamma table, or the identity when the target asks for none
};

struct TColorRowPlan;
using TColorRowRoutine = void (*)(const TColorRowPlan&, const TColorRowArgs&);

// Everything a routine needs that only changes with the settings.
struct TColorRowPlan {
    // Null when no conversion exists for the settings. ConvertLine then throws.
    TColorRowRoutine Routine = nullptr;
    unsigned SourceBits = 8;
    unsigned TargetBits = 8;
    unsigned SourceSamples = 1; // samples per source pixel, alpha included: also the plane count
    bool SourceAlpha = false;
    bool TargetAlpha = false;
    bool Reversed = false; // the first colour component goes to the third target byte
    bool WritesEightBits = false;
    // Filled only for sources of at most 8 bits, which is what keeps the packed index at or below
    // 255.
    std::array<uint16_t, 256> Rescale{}; // packed source sample to target value
    std::array<double, 256> LabL{};      // stored L* to L*
    std::array<double, 256> LabAB{};     // stored a* or b* to its signed value
    const TColorChromaTables* Chroma = nullptr;
};

namespace {

// Where component c of source pixel j lies: Base[c] + j * Stride.
struct TSourceLayout {
    std::array<const uint8_t*, 4> Base{};
    size_t Stride = 0;
};

// An interleaved 16-bit RGBA row gives Base[2] = row + 4 and Stride 8. Planar input gives Base[c]
// = source[c] and Stride 2.
TSourceLayout Layout(std::span<const uint8_t* const> source, unsigned samples, size_t sampleBytes)
{
    TSourceLayout layout;
    const bool planar = source.size() > 1;
    for (unsigned c = 0; c < samples; ++c)
        layout.Base[c] = planar ? source[c] : source[0] + c * sampleBytes;
    layout.Stride = planar ? sampleBytes : samples * sampleBytes;
    return layout;
}

struct TByteSample {
    static constexpr size_t Bytes = 1;
    static unsigned Get(const uint8_t* p) { return *p; }
};

// A 16-bit sample reduced to 8 bits.
template <bool Swap> struct TReducedWord {
    static constexpr size_t Bytes = 2;
    static unsigned Get(const uint8_t* p) { return Reduce16(Word<Swap>(p)); }
};

struct TRawWord {
    static constexpr size_t Bytes = 2;
    static unsigned Get(const uint8_t* p) { return Word<false>(p); }
};

// Where red (and blue, opposite) go in a 3- or 4-byte target pixel.
struct TTargetLayout {
    unsigned First;
    unsigned Last;
    size_t PixelBytes;
};

TTargetLayout TargetLayout(const TColorRowPlan& plan)
{
    const unsigned first = plan.Reversed ? 2 : 0;
    // A reversed plan puts red at byte 2 and blue at byte 0. Green is always byte 1, and a target
    // with alpha has 4-byte pixels.
    return {first, 2 - first, plan.TargetAlpha ? 4u : 3u};
}

void PackedToPacked(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const uint8_t* source = args.Source[0];
    // When the depth is unchanged and every pixel is selected, Rescale would be the identity, so
    // the bytes are moved directly.
    if (plan.SourceBits == plan.TargetBits && args.Mask == 0xFF) {
        std::memmove(args.Target, source, (args.Count * plan.SourceBits + 7) / 8);
        return;
    }
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        WritePacked(args.Target, t, plan.TargetBits, plan.Rescale[ReadPacked(source, s, plan.SourceBits)]);
    });
}

template <bool Swap> void WordsToPacked(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const uint8_t* source = args.Source[0];
    const unsigned max = MaxValue(plan.TargetBits);
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        // The scaling truncates. 65535 at 4 bits gives 15, and 32768 gives 7.
        WritePacked(args.Target, t, plan.TargetBits, Word<Swap>(source + 2 * s) * max / 65535u);
    });
}

template <bool Swap> void PackedToWords(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const uint8_t* source = args.Source[0];
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        // Rescale spreads the packed range over 16 bits. For example, an 8-bit 255 becomes 65535
        // and 1 becomes 257.
        PutWord<Swap>(args.Target + 2 * t, plan.Rescale[ReadPacked(source, s, plan.SourceBits)]);
    });
}

template <bool Swap> void CopyWords(const TColorRowPlan&, const TColorRowArgs& args)
{
    const uint8_t* source = args.Source[0];
    // Only the unswapped, fully selected case can be moved as a block. Otherwise each word is
    // rewritten low byte first.
    if (!Swap && args.Mask == 0xFF) {
        std::memmove(args.Target, source, args.Count * 2);
        return;
    }
    ForEachPixel(args.Count, args.Mask,
                 [&](size_t s, size_t t) { PutWord<false>(args.Target + 2 * t, Word<Swap>(source + 2 * s)); });
}

// The first sample of each pixel; an alpha sample is skipped.
template <bool SourceWide, bool TargetWide, bool Swap>
void SingleSample(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    // Widening multiplies by 257, so 255 becomes 65535 and 0 stays 0. Narrowing goes through
    // Reduce16.
    const TSourceLayout in = Layout(args.Source, plan.SourceSamples, SourceWide ? 2 : 1);
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        const uint8_t* p = in.Base[0] + s * in.Stride;
        if constexpr (SourceWide && TargetWide)
            PutWord<false>(args.Target + 2 * t, Word<Swap>(p));
        else if constexpr (SourceWide)
            args.Target[t] = static_cast<uint8_t>(Reduce16(Word<Swap>(p)));
        else if constexpr (TargetWide)
            PutWord<false>(args.Target + 2 * t, *p * 257u);
        else
            args.Target[t] = *p;
    });
}

template <class Read> void ThreeComponents(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const TSourceLayout in = Layout(args.Source, plan.SourceSamples, Read::Bytes);
    const TTargetLayout out = TargetLayout(plan);
    // Alpha is copied only when both sides have it, and it never passes through the gamma table.
    const bool copyAlpha = plan.SourceAlpha && plan.TargetAlpha;
    const uint8_t* gamma = args.Gamma;
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        const size_t at = s * in.Stride;
        uint8_t* pixel = args.Target + t * out.PixelBytes;
        // Read::Get yields at most 255 here, because 16-bit samples are reduced, so the value is a
        // valid gamma index.
        pixel[out.First] = gamma[Read::Get(in.Base[0] + at)];
        pixel[1] = gamma[Read::Get(in.Base[1] + at)];
        pixel[out.Last] = gamma[Read::Get(in.Base[2] + at)];
        if (copyAlpha)
            pixel[3] = static_cast<uint8_t>(Read::Get(in.Base[3] + at));
    });
}

template <class Read, unsigned Max> void Cmyk(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const TSourceLayout in = Layout(args.Source, 4, Read::Bytes);
    const TTargetLayout out = TargetLayout(plan);
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        const size_t at = s * in.Stride;
        // 64-bit arithmetic leaves room for the product x * k with 16-bit samples.
        const uint64_t k = Read::Get(in.Base[3] + at);
        auto ink = [&](unsigned c) {
            const uint64_t x = Read::Get(in.Base[c] + at);
            // Ink and black combine as x + k − x·k/Max. With 8 bits, x = 128 and k = 64 give 128 +
            // 64 − 32 = 160, which is written as 255 − 160 = 95.
            return ClampByte(255 - static_cast<int>((x + k - x * k / Max) * 255 / Max));
        };
        uint8_t* pixel = args.Target + t * out.PixelBytes;
        pixel[out.First] = ink(0);
        pixel[1] = ink(1);
        pixel[out.Last] = ink(2);
    });
}

double Cube(double value)
{
    return value * value * value;
}

uint8_t LabByte(double value)
{
    return static_cast<uint8_t>(std::nearbyint(std::clamp(value * 255.0, 0.0, 255.0)));
}

template <class Read> void Lab(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const TSourceLayout in = Layout(args.Source, 3, Read::Bytes);
    const TTargetLayout out = TargetLayout(plan);
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        const size_t at = s * in.Stride;
        const double l = plan.LabL[Read::Get(in.Base[0] + at)];
        const double a = plan.LabAB[Read::Get(in.Base[1] + at)];
        const double b = plan.LabAB[Read::Get(in.Base[2] + at)];
        double x, y, z;
        // Below the threshold, Y is linear in L*. Above it, the cube form is used. The three rows
        // after this turn X, Y and Z into red, green and blue, and LabByte scales each by 255,
        // clamps it and rounds it.
        if (l < 7.9996) {
            y = l / 903.3;
            x = y + a / 3893.5;
            z = y - b / 1557.4;
        } else {
            const double f = (l + 16) / 116;
            x = Cube(f + a / 500);
            y = Cube(f);
            z = Cube(f - b / 200);
        }
        uint8_t* pixel = args.Target + t * out.PixelBytes;
        pixel[out.First] = LabByte(2.998 * x - 1.458 * y - 0.541 * z);
        pixel[1] = LabByte(-0.952 * x + 1.893 * y + 0.059 * z);
        pixel[out.Last] = LabByte(0.099 * x - 0.198 * y + 1.099 * z);
    });
}

template <class Read> void Ycc(const TColorRowPlan& plan, const TColorRowArgs& args)
{
    const TSourceLayout in = Layout(args.Source, 3, Read::Bytes);
    const TTargetLayout out = TargetLayout(plan);
    const TColorChromaTables& chroma = *plan.Chroma;
    ForEachPixel(args.Count, args.Mask, [&](size_t s, size_t t) {
        const size_t at = s * in.Stride;
        // Luma is used as stored, and each colour is luma plus the table offsets, clamped to
        // 0..255.
        const int y = static_cast<int>(Read::Get(in.Base[0] + at));
        const unsigned cb = Read::Get(in.Base[1] + at);
        const unsigned cr = Read::Get(in.Base[2] + at);
        uint8_t* pixel = args.Target + t * out.PixelBytes;
        pixel[out.First] = ClampByte(y + chroma.CrToRed[cr]);
        pixel[1] = ClampByte(y + chroma.CbToGreen[cb] + chroma.CrToGreen[cr]);
        pixel[out.Last] = ClampByte(y + chroma.CbToBlue[cb]);
    });
}

template <bool SourceWide, bool TargetWide> TColorRowRoutine SingleSampleFor(bool swap)
{
    return swap ? &SingleSample<SourceWide, TargetWide, true> : &SingleSample<SourceWide, TargetWide, false>;
}

TColorRowRoutine SingleSampleRoutine(unsigned sourceBits, unsigned targetBits, bool swap)
{
    if (sourceBits == 16)
        return targetBits == 16 ? SingleSampleFor<true, true>(swap) : SingleSampleFor<true, false>(swap);
    return targetBits == 16 ? SingleSampleFor<false, true>(swap) : SingleSampleFor<false, false>(swap);
}

// Indexed sources accept any mix of packed and 16-bit depths. Grey uses the packed path when
// neither side is 16 bits; with a 16-bit side, the other side must have at least 8 bits. Grey with
// alpha needs 8 or 16 bits on both sides. Anything else yields null.
TColorRowRoutine IndexedRoutine(TColorModel model, unsigned s, unsigned t, bool swap)
{
    switch (model) {
    case cmIndexed:
        if (s == 16 && t == 16)
            return swap ? &CopyWords<true> : &CopyWords<false>;
        if (s == 16)
            return swap ? &WordsToPacked<true> : &WordsToPacked<false>;
        if (t == 16)
            return swap ? &PackedToWords<true> : &PackedToWords<false>;
        return &PackedToPacked;
    case cmGray:
        if (s != 16 && t != 16)
            return &PackedToPacked;
        return s >= 8 && t >= 8 ? SingleSampleRoutine(s, t, swap) : nullptr;
    case cmGrayAlpha:
        return (s == 8 || s == 16) && (t == 8 || t == 16) ? SingleSampleRoutine(s, t, swap) : nullptr;
    default:
        return nullptr;
    }
}

TColorRowRoutine ThreeComponentsRoutine(unsigned bits, bool swap)
{
    if (bits == 8)
        return &ThreeComponents<TByteSample>;
    if (bits == 16)
        return swap ? &ThreeComponents<TReducedWord<true>> : &ThreeComponents<TReducedWord<false>>;
    return nullptr;
}

// CMYK, L*a*b* and YCC take their 16-bit samples in the machine's order.
TColorRowRoutine ColorRoutine(TColorModel model, unsigned bits, bool swap)
{
    // Colour sources are handled only at 8 or 16 bits per sample.
    const bool narrow = bits == 8;
    if (!narrow && bits != 16)
        return nullptr;
    switch (model) {
    case cmRGB:
    case cmRGBA:
    case cmBGR:
    case cmBGRA:
        return ThreeComponentsRoutine(bits, swap);
    case cmCMYK:
        return narrow ? &Cmyk<TByteSample, 255> : &Cmyk<TRawWord, 65535>;
    case cmCIELab:
        return narrow ? &Lab<TByteSample> : &Lab<TReducedWord<false>>;
    case cmYCbCr:
    case cmPhotoYCC:
        return narrow ? &Ycc<TByteSample> : &Ycc<TReducedWord<false>>;
    default:
        return nullptr;
    }
}

void FillRescale(TColorRowPlan& plan)
{
    if (plan.SourceBits > 8)
        return;
    // For example, 4-bit to 8-bit maps 15 to 255 and 7 to 119. 1-bit to 8-bit maps 0 and 1 to 0
    // and 255.
    const unsigned from = MaxValue(plan.SourceBits);
    const unsigned to = MaxValue(plan.TargetBits);
    for (unsigned v = 0; v <= from; ++v)
        plan.Rescale[v] = static_cast<uint16_t>(v * to / from);
}

void FillLab(TColorRowPlan& plan, TColorOptions options)
{
    for (int v = 0; v < 256; ++v) {
        // Scaled L* maps 255 to 100. Unsigned a* and b* subtract 128. Otherwise the byte is read
        // as signed, so 200 becomes −56.
        plan.LabL[v] = options & cvLabScaledL ? v / 2.55 : v;
        plan.LabAB[v] = options & cvLabUnsignedAB ? v - 128 : static_cast<int8_t>(v);
    }
}

void CheckDepth(uint8_t value)
{
    // Only checks the range 1..16. Depths 9 to 15 pass here and are refused by CheckRowDepths when
    // the routine is chosen.
    if (value == 0 || value > 16)
        throw EColorConversionError(kBadDepth);
}

void CheckSamples(uint8_t value)
{
    if (value == 0 || value > 4)
        throw EColorConversionError(kBadSampleCount);
}

void CheckSubsampling(uint8_t value)
{
    if (value != 1 && value != 2 && value != 4)
        throw EColorConversionError(kBadSubsampling);
}

// Samples per pixel, alpha included. This also gives the number of planes a planar source must
// supply.
unsigned SampleCount(TColorModel model)
{
    switch (model) {
    case cmGrayAlpha:
        return 2;
    case cmRGBA:
    case cmBGRA:
    case cmCMYK:
        return 4;
    case cmRGB:
    case cmBGR:
    case cmCIELab:
    case cmYCbCr:
    case cmPhotoYCC:
        return 3;
    default:
        return 1;
    }
}

// Packed samples stop at 8 bits and words hold 16; anything between would be
// read or written past the rows the caller sized.
void CheckRowDepths(unsigned sourceBits, unsigned targetBits)
{
    if (sourceBits > 8 && sourceBits < 16)
        throw EColorConversionError(kBadDepth);
    if (targetBits > 8 && targetBits < 16)
        throw EColorConversionError(Format(kBadTargetDepth, static_cast<int>(targetBits)));
}

// The routine for the models and depths, with what it needs but the chroma
// tables; no routine when the combination has none.
std::unique_ptr<TColorRowPlan> MakePlan(TColorModel source, TColorModel target, unsigned sourceBits,
                                        unsigned targetBits, TColorOptions sourceOptions)
{
    // When the source is neither indexed nor headed for an RGB or BGR target, the plan keeps a
    // null routine.
    auto plan = std::make_unique<TColorRowPlan>();
    plan->SourceBits = sourceBits;
    plan->TargetBits = targetBits;
    plan->SourceSamples = SampleCount(source);
    plan->SourceAlpha = HasAlpha(source);
    plan->TargetAlpha = HasAlpha(target);
    // The byte-swap option only matters for routines that read 16-bit words.
    const bool swap = sourceOptions & cvSwapBytes;
    if (IsIndexedSource(source)) {
        plan->Routine = IndexedRoutine(source, sourceBits, targetBits, swap);
        FillRescale(*plan);
    } else if (IsRGBLike(target) || IsBGRLike(target)) {
        plan->Routine = ColorRoutine(source, sourceBits, swap);
        // Every colour routine writes 8-bit components. ChooseRoutine refuses any other target
        // depth.
        plan->WritesEightBits = true;
        // Three-component sources keep their order when both sides agree;
        // the other models are computed as red, green, blue.
        plan->Reversed = IsBGRLike(target) != IsBGRLike(source);
        if (source == cmCIELab)
            FillLab(*plan, sourceOptions);
    }
    return plan;
}

} // namespace

TColorManager::TColorManager()
{
    // Builds the gamma table from the members' initial values, so a table exists before any setter
    // runs.
    SetGammaValues(FMainGamma, FDisplayGamma);
}

TColorManager::~TColorManager() = default;

void TColorManager::SetSourceBitsPerSample(uint8_t value)
{
    CheckDepth(value);
    // NoteChange receives whether the value differs. Setting an unchanged value adds no change.
    NoteChange(value != FSourceBitsPerSample);
    FSourceBitsPerSample = value;
}

void TColorManager::SetTargetBitsPerSample(uint8_t value)
{
    CheckDepth(value);
    NoteChange(value != FTargetBitsPerSample);
    FTargetBitsPerSample = value;
}

void TColorManager::SetSourceSamplesPerPixel(uint8_t value)
{
    CheckSamples(value);
    NoteChange(value != FSourceSamplesPerPixel);
    FSourceSamplesPerPixel = value;
}

void TColorManager::SetTargetSamplesPerPixel(uint8_t value)
{
    CheckSamples(value);
    NoteChange(value != FTargetSamplesPerPixel);
    FTargetSamplesPerPixel = value;
}

void TColorManager::SetSourceColorModel(TColorModel value)
{
    NoteChange(value != FSourceColorModel);
    FSourceColorModel = value;
}

void TColorManager::SetTargetColorModel(TColorModel value)
{
    NoteChange(value != FTargetColorModel);
    FTargetColorModel = value;
}

void TColorManager::SetSourceOptions(TColorOptions value)
{
    NoteChange(value != FSourceOptions);
    FSourceOptions = value;
}

void TColorManager::SetGammaValues(float mainGamma, float displayGamma)
{
    // Written so that NaN takes the default too.
    FMainGamma = mainGamma > 0 ? mainGamma : 1.0f;
    FDisplayGamma = displayGamma > 0 ? displayGamma : 2.2f;
    // A source of 8 bits or more indexes the table over 0..255.
    const double from = FSourceBitsPerSample >= 8 ? 255 : MaxValue(FTargetBitsPerSample);
    const double to = FTargetBitsPerSample >= 8 ? 255 : MaxValue(FTargetBitsPerSample);
    const double exponent = 1.0 / (static_cast<double>(FMainGamma) * FDisplayGamma);
    // Entries above the source range cannot occur in a row; they keep the top
    // value so that the table is total.
    for (size_t i = 0; i < FGammaTable.size(); ++i)
        FGammaTable[i] = static_cast<uint8_t>(i <= from ? std::nearbyint(std::pow(i / from, exponent) * to) : to);
}

void TColorManager::SetYCbCrValues(std::span<const float> coefficients, uint8_t horizontal, uint8_t vertical)
{
    // Copies at most as many coefficients as the member holds. Members beyond a shorter span keep
    // their previous values.
    std::copy_n(coefficients.begin(), std::min(coefficients.size(), FYCbCrCoefficients.size()),
                FYCbCrCoefficients.begin());
    CheckSubsampling(horizontal);
    CheckSubsampling(vertical);
    // For example, subsampling 2 × 1 is accepted and 1 × 2 throws.
    if (vertical > horizontal)
        throw EColorConversionError(kBadVerticalSubsampling);
    FHorizontalSubsampling = horizontal;
    FVerticalSubsampling = vertical;
}

TPixelFormat TColorManager::PixelFormatFor(TColorSide side) const
{
    const bool source = side == TColorSide::csSource;
    const unsigned bits = source ? FSourceBitsPerSample : FTargetBitsPerSample;
    // One sample gives pf1bit at 1 bit, pf4bit at 2 to 4 bits, pfCustom at 5 to 7 bits and pf8bit
    // from 8 bits. Three samples of 5 bits or fewer give pf15bit. Two samples always give pfCustom
    // here.
    switch (source ? FSourceSamplesPerPixel : FTargetSamplesPerPixel) {
    case 1:
        if (bits == 1)
            return pf1bit;
        if (bits <= 4)
            return pf4bit;
        return bits >= 8 ? pf8bit : pfCustom;
    case 3:
        return bits <= 5 ? pf15bit : pf24bit;
    case 4:
        return bits >= 8 ? pf32bit : pfCustom;
    default:
        return pfCustom;
    }
}

void TColorManager::BuildChromaTables(int cbOffset, int crOffset)
{
    // The tables are allocated once and then refilled each time a YCC source is chosen.
    if (!FChromaTables)
        FChromaTables = std::make_unique<TColorChromaTables>();
    const auto [kr, kg, kb] = FYCbCrCoefficients;
    // With kr = 0.299 and kb = 0.114, cr is 1.402 and cb is 1.772. So Cr = 255 at offset 128 adds
    // round(1.402 × 127) = 178 to red.
    const float cr = 2 - 2 * kr;
    const float cb = 2 - 2 * kb;
    const float gr = kr * cr / kg;
    const float gb = kb * cb / kg;
    TColorChromaTables& tables = *FChromaTables;
    for (int i = 0; i < 256; ++i) {
        const auto dr = static_cast<float>(i - crOffset);
        const auto db = static_cast<float>(i - cbOffset);
        tables.CrToRed[i] = RoundChroma(cr * dr);
        tables.CbToBlue[i] = RoundChroma(cb * db);
        tables.CrToGreen[i] = -RoundChroma(gr * dr);
        tables.CbToGreen[i] = -RoundChroma(gb * db);
    }
}

void TColorManager::ChooseRoutine()
{
    // The old plan is dropped first, so a throw leaves no plan behind. FChanged is cleared only at
    // the end, so a failed choice is tried again on the next call.
    FPlan.reset();
    if (IsIndexedSource(FSourceColorModel) != IsIndexedTarget(FTargetColorModel))
        throw EColorConversionError(kMixedIndexed);
    // The alpha flag in each side's options is made to follow its colour model.
    FSourceOptions = WithAlpha(FSourceOptions, HasAlpha(FSourceColorModel));
    FTargetOptions = WithAlpha(FTargetOptions, HasAlpha(FTargetColorModel));
    CheckRowDepths(FSourceBitsPerSample, FTargetBitsPerSample);
    std::unique_ptr<TColorRowPlan> plan =
        MakePlan(FSourceColorModel, FTargetColorModel, FSourceBitsPerSample, FTargetBitsPerSample, FSourceOptions);
    // This check runs before any table is built, so a colour conversion into a depth other than 8
    // fails early.
    if (plan->Routine && plan->WritesEightBits && plan->TargetBits != 8)
        throw EColorConversionError(Format(kEightBitTarget, FTargetBitsPerSample));
    if (FSourceColorModel == cmYCbCr)
        BuildChromaTables(128, 128);
    else if (FSourceColorModel == cmPhotoYCC)
        BuildChromaTables(156, 137);
    // The pointer may be null, or may point to tables from an earlier choice. Only the YCC routine
    // reads it, and that routine is chosen only for sources that have just rebuilt the tables.
    plan->Chroma = FChromaTables.get();
    FPlan = std::move(plan);
    FChanged = false;
}

void TColorManager::ConvertLine(std::span<const uint8_t* const> source, uint8_t* target, size_t count, uint8_t mask)
{
    if (FChanged)
        ChooseRoutine();
    if (!FPlan || !FPlan->Routine)
        throw EColorConversionError(kNoMethod);
    const unsigned planes = FPlan->SourceSamples;
    // A single pointer means one interleaved row. Anything else must supply exactly one plane per
    // sample.
    if (source.size() != 1 && source.size() != planes)
        throw EColorConversionError(Format(kBadPlanes, static_cast<int>(planes), static_cast<int>(source.size())));
    // An empty row returns before the pointers are checked, so null rows are accepted when the
    // count is zero.
    if (count == 0)
        return;
    if (!target || std::find(source.begin(), source.end(), nullptr) != source.end())
        throw EColorConversionError(kNoRows);
    const bool gamma = FTargetOptions & cvApplyGamma;
    // The gamma table is used only when the target options ask for it.
    FPlan->Routine(*FPlan, {source, target, count, mask, (gamma ? FGammaTable : IdentityTable()).data()});
}

void TColorManager::ConvertLine(const uint8_t* source, uint8_t* target, size_t count, uint8_t mask)
{
    // Wraps the one interleaved row as a one-element span of planes.
    ConvertLine(std::span<const uint8_t* const>(&source, 1), target, count, mask);
}

TPaletteEntry TColorManager::PaletteEntry(std::span<const std::span<const uint8_t>> data, TPaletteDataFormat format,
                                          size_t index, bool bgrOrder) const
{
    const uint8_t* gamma = (FTargetOptions & cvApplyGamma ? FGammaTable : IdentityTable()).data();
    std::array<unsigned, 3> rgb{};
    if (format == pdTriples || format == pdQuadruples) {
        const size_t stride = format == pdTriples ? 3 : 4;
        // Triple 2 needs bytes 6 to 8, so the buffer must hold at least 9 bytes. An entry past the
        // end comes back as the default (zero) entry.
        if (index * stride + 3 > data[0].size())
            return {};
        const uint8_t* p = data[0].data() + index * stride;
        rgb = bgrOrder ? std::array<unsigned, 3>{p[2], p[1], p[0]} : std::array<unsigned, 3>{p[0], p[1], p[2]};
    } else {
        const size_t width = format == pdPlanes8 ? 1 : 2;
        const bool swap = FSourceOptions & cvSwapBytes;
        for (size_t c = 0; c < 3; ++c) {
            if ((index + 1) * width > data[c].size())
                return {};
            const uint8_t* p = data[c].data() + index * width;
            // 16-bit planes are read in the source's byte order and reduced to 8 bits before the
            // gamma table is applied.
            rgb[c] = width == 1 ? *p : Reduce16(swap ? Word<true>(p) : Word<false>(p));
        }
    }
    return {gamma[rgb[0]], gamma[rgb[1]], gamma[rgb[2]], 0};
}

TPalette TColorManager::BuildColorPalette(std::span<const std::span<const uint8_t>> data, TPaletteDataFormat format,
                                          size_t count, bool bgrOrder) const
{
    const bool interleaved = format == pdTriples || format == pdQuadruples;
    const bool planar = format == pdPlanes8 || format == pdPlanes16;
    // Interleaved formats need one buffer and planar formats need three. Every other format, or a
    // shorter span, throws.
    if (!(interleaved && data.size() >= 1) && !(planar && data.size() >= 3))
        throw EColorConversionError(Format(kBadPaletteData, static_cast<int>(format), static_cast<int>(data.size())));
    TPalette palette(std::min<size_t>(count, 256));
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = PaletteEntry(data, format, i, bgrOrder);
    // With no change in depth, or a target wider than 8 bits, the palette is returned as read.
    if (FTargetBitsPerSample > 8 || FSourceBitsPerSample == FTargetBitsPerSample)
        return palette;
    // Index n of the target depth shows what index n rescaled to the source
    // depth showed; a short palette reads as black beyond its end.
    const size_t from = MaxValue(FSourceBitsPerSample);
    const size_t to = MaxValue(FTargetBitsPerSample);
    TPalette resampled(to + 1);
    for (size_t n = 0; n <= to; ++n) {
        // From 8 bits to 4 bits, from is 255 and to is 15. Target index 1 shows entry 17 and index
        // 15 shows entry 255.
        const size_t index = n * from / to;
        if (index < palette.size())
            resampled[n] = palette[index];
    }
    return resampled;
}

TPalette TColorManager::BuildGrayPalette(bool minIsWhite) const
{
    // Target bits times samples, capped at 8. One bit gives 2 entries with step 255, and four bits
    // give 16 entries with step 17.
    const unsigned bits = std::min(8u, static_cast<unsigned>(FTargetBitsPerSample) * FTargetSamplesPerPixel);
    const size_t count = size_t{1} << bits;
    const size_t step = 255 / (count - 1);
    const bool gamma = FTargetOptions & cvApplyGamma;
    TPalette palette(count);
    for (size_t k = 0; k < count; ++k) {
        const auto level = static_cast<uint8_t>(k * step);
        const uint8_t v = gamma ? FGammaTable[level] : level;
        // With minIsWhite set, index 0 takes the brightest level.
        palette[minIsWhite ? count - 1 - k : k] = {v, v, v, 0};
    }
    return palette;
}

TPixelFormat TOrvoColorManager::PixelFormatFor(TColorSide side) const
{
    const bool source = side == TColorSide::csSource;
    // Handles only two samples per pixel. Other sample counts defer to the base mapping, which
    // would return pfCustom for two samples.
    if ((source ? SourceSamplesPerPixel() : TargetSamplesPerPixel()) != 2)
        return TColorManager::PixelFormatFor(side);
    const unsigned bits = source ? SourceBitsPerSample() : TargetBitsPerSample();
    if (bits == 1)
        return pf1bit;
    return bits <= 4 ? pf4bit : pf8bit;
}
