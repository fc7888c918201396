/*
 * Tests TColorManager, which converts pixel rows between colour models, depths and byte orders and
 * builds palettes. Conversion tests fill source rows from a fixed pseudo-random sequence with
 * PutSample and run ConvertLine into a target prefilled with kFill plus kGuard spare bytes. The
 * result is compared with references computed here: Rescale for depth changes and one formula per
 * colour model. One manager is reused across the cases of a test, so settings left from an earlier
 * case would show as wrong rows. Other tests cover setter range checks, the gamma table, pixel
 * formats, refusal messages, YCbCr settings and palette builders.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "ColorManager.h"

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xA5; // what target rows hold before a conversion
constexpr size_t kGuard = 8;    // bytes after a target row that must stay as they were

// A fixed pseudo-random sequence, so that failures repeat.
class TSampleSource {
public:
    // A linear congruential step modulo 2^32 through unsigned wraparound. The result takes bits
    // upward from bit 8, skipping the low bits with the shortest periods, and is masked to the
    // requested width, which must stay below 32.
    unsigned Next(unsigned bits)
    {
        FState = FState * 1664525u + 1013904223u;
        return (FState >> 8) & ((1u << bits) - 1);
    }

private:
    // Every test creates its own source, so each test starts the sequence anew, while the cases
    // within a test keep drawing from it.
    uint32_t FState = 12345;
};

unsigned MaxOf(unsigned bits)
{
    return (1u << bits) - 1;
}

// v rescaled between depths, truncating.
unsigned Rescale(unsigned v, unsigned from, unsigned to)
{
    // Truncates: a 4-bit 1 becomes 1 * 255 / 15 = 17 at 8 bits, and an 8-bit 200 becomes 1400 /
    // 255 = 5 at 3 bits. The product is formed in 64 bits.
    return static_cast<unsigned>(uint64_t{v} * MaxOf(to) / MaxOf(from));
}

size_t RowBytes(size_t count, unsigned bits)
{
    // 16-bit samples take two whole bytes each. Smaller ones are packed and the last byte is
    // rounded up, so 13 samples of 3 bits take 39 bits, that is 5 bytes.
    return bits == 16 ? count * 2 : (count * bits + 7) / 8;
}

bool Selected(uint8_t mask, size_t i)
{
    // Bit 7 of the mask selects pixel 0 and bit 0 selects pixel 7, repeating every 8 pixels. So
    // 0xAA selects pixels 0, 2, 4 and 6, then 8, 10 and 12.
    return (mask >> (7 - i % 8)) & 1;
}

// Samples of up to 8 bits, packed from the most significant bit, one bit at a time.
unsigned GetSample(const TBytes& row, size_t index, unsigned bits, bool highFirst = false)
{
    // Words are low byte first unless highFirst is set. Packed samples are read bit by bit, so a
    // 3-bit sample may span two bytes; sample 2, for example, takes bits 6 to 8.
    if (bits == 16)
        return highFirst ? row[2 * index] << 8 | row[2 * index + 1] : row[2 * index] | row[2 * index + 1] << 8;
    unsigned v = 0;
    for (unsigned b = 0; b < bits; ++b) {
        const size_t bit = index * bits + b;
        v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

void PutSample(TBytes& row, size_t index, unsigned bits, unsigned v, bool highFirst = false)
{
    if (bits == 16) {
        row[2 * index] = static_cast<uint8_t>(highFirst ? v >> 8 : v);
        row[2 * index + 1] = static_cast<uint8_t>(highFirst ? v : v >> 8);
        return;
    }
    // Each bit of the sample is set or cleared on its own, so neighbouring bits keep their value
    // and earlier row content is overwritten only where the sample lies.
    for (unsigned b = 0; b < bits; ++b) {
        const size_t bit = index * bits + b;
        const auto m = static_cast<uint8_t>(0x80 >> (bit % 8));
        row[bit / 8] = (v >> (bits - 1 - b)) & 1 ? row[bit / 8] | m : row[bit / 8] & ~m;
    }
}

uint8_t RefGamma(unsigned v)
{
    // Display curve with exponent 1 / 2.2, rounded. For 128 it gives 255 * (128 / 255)^0.4545 =
    // 186.4, so 186, the value the gamma test expects.
    return static_cast<uint8_t>(std::lround(std::pow(v / 255.0, 1 / 2.2) * 255));
}

uint8_t Clamp(double v)
{
    // Clamps to 0..255 before rounding, so out-of-range reference values saturate instead of
    // wrapping.
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

// Sets every setting a conversion depends on. Options default to 0, so each call also clears the
// options left by the previous case.
void Configure(TColorManager& cm, TColorModel source, TColorModel target, unsigned sourceBits, unsigned targetBits,
               TColorOptions sourceOptions = 0, TColorOptions targetOptions = 0)
{
    cm.SetSourceColorModel(source);
    cm.SetTargetColorModel(target);
    cm.SetSourceBitsPerSample(static_cast<uint8_t>(sourceBits));
    cm.SetTargetBitsPerSample(static_cast<uint8_t>(targetBits));
    cm.SetSourceOptions(sourceOptions);
    cm.SetTargetOptions(targetOptions);
}

// Returns the message of an EColorConversionError, or an empty string when the action completes;
// any other exception passes through.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EColorConversionError& e) {
        return e.Message();
    }
    return "";
}

// Rows of one sample per pixel (indexes, grey, grey with alpha).
struct TSampleCase {
    const char* Name;
    TColorModel Model;
    unsigned SourceBits;
    unsigned TargetBits;
    TColorOptions Options;
    uint8_t Mask;
    bool Planar; // grey and alpha in two planes
};

} // namespace

// Defaults are checked first. Each setter is then set to 2 and given a bad value; it must raise
// the expected message while still reporting 2. Setting 2 first means a fallback to a default such
// as 8 or 3 would also be caught.
TEST(ColorManager, SettersRefuseOutOfRangeValuesAndKeepTheOldOne)
{
    TColorManager cm;
    EXPECT_EQ(cm.SourceBitsPerSample(), 8);
    EXPECT_EQ(cm.TargetSamplesPerPixel(), 3);
    EXPECT_EQ(cm.SourceColorModel(), cmRGB);
    EXPECT_EQ(cm.TargetColorModel(), cmBGR);
    const std::string depth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
    const std::string samples = "Sample count per pixel does not correspond to the given color scheme.";
    struct TCase {
        std::function<void(uint8_t)> Set;
        std::function<uint8_t()> Get;
        uint8_t Bad;
        const std::string& Message;
    };
    const TCase cases[] = {
        {[&](uint8_t v) { cm.SetSourceBitsPerSample(v); }, [&] { return cm.SourceBitsPerSample(); }, 0, depth},
        {[&](uint8_t v) { cm.SetTargetBitsPerSample(v); }, [&] { return cm.TargetBitsPerSample(); }, 17, depth},
        {[&](uint8_t v) { cm.SetSourceSamplesPerPixel(v); }, [&] { return cm.SourceSamplesPerPixel(); }, 0, samples},
        {[&](uint8_t v) { cm.SetTargetSamplesPerPixel(v); }, [&] { return cm.TargetSamplesPerPixel(); }, 5, samples},
    };
    for (const TCase& c : cases) {
        c.Set(2);
        EXPECT_EQ(ErrorOf([&] { c.Set(c.Bad); }), c.Message);
        EXPECT_EQ(c.Get(), 2);
    }
}

TEST(ColorManager, GammaTableHasTheDisplayCurveAndDefaultsForNonPositiveValues)
{
    TColorManager cm;
    const TGammaTable& table = cm.GammaTable();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[128], 186);
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], RefGamma(i)) << i;

    // A main gamma of 1 / 2.2 with a display gamma of 2.2 makes every entry equal its index.
    cm.SetGammaValues(1 / 2.2f, 2.2f); // the two cancel out
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(cm.GammaTable()[i], i);

    // Non-positive values fall back to main 1 and display 2.2, and the table returns to the
    // default curve.
    cm.SetGammaValues(0, -1);
    EXPECT_EQ(cm.MainGamma(), 1.0f);
    EXPECT_EQ(cm.DisplayGamma(), 2.2f);
    EXPECT_EQ(cm.GammaTable()[128], 186);
}

// PixelFormatFor must report the format of the chosen side only. The two managers differ only for
// two samples per pixel. The plain one gives pfCustom, while TOrvoColorManager gives pf1bit,
// pf4bit and pf8bit for 2 x 1, 2 x 2 and 2 x 8 bits. For both managers, 16-bit samples map to the
// 8-bit formats.
TEST(ColorManager, PixelFormatFollowsTheChosenSide)
{
    struct TCase {
        uint8_t Samples, Bits;
        TPixelFormat Plain, Orvo;
    };
    const TCase cases[] = {
        {1, 1, pf1bit, pf1bit},     {1, 4, pf4bit, pf4bit},   {1, 5, pfCustom, pfCustom}, {1, 8, pf8bit, pf8bit},
        {1, 16, pf8bit, pf8bit},    {2, 1, pfCustom, pf1bit}, {2, 2, pfCustom, pf4bit},   {2, 8, pfCustom, pf8bit},
        {2, 16, pfCustom, pf8bit},  {3, 5, pf15bit, pf15bit}, {3, 8, pf24bit, pf24bit},   {3, 16, pf24bit, pf24bit},
        {4, 4, pfCustom, pfCustom}, {4, 8, pf32bit, pf32bit}, {4, 16, pf32bit, pf32bit},
    };
    TColorManager plain;
    TOrvoColorManager orvo;
    for (const TCase& c : cases) {
        for (TColorManager* cm : {static_cast<TColorManager*>(&plain), static_cast<TColorManager*>(&orvo)}) {
            const TPixelFormat expected = cm == &plain ? c.Plain : c.Orvo;
            // The other side holds something else, so that a mix-up shows.
            cm->SetSourceSamplesPerPixel(c.Samples);
            cm->SetSourceBitsPerSample(c.Bits);
            cm->SetTargetSamplesPerPixel(c.Samples == 3 ? 1 : 3);
            cm->SetTargetBitsPerSample(c.Bits == 8 ? 1 : 8);
            EXPECT_EQ(cm->PixelFormatFor(TColorSide::csSource), expected) << int(c.Samples) << "x" << int(c.Bits);
            // Roles swapped: the case's values now sit on the target side and the source holds the
            // others.
            cm->SetTargetSamplesPerPixel(c.Samples);
            cm->SetTargetBitsPerSample(c.Bits);
            cm->SetSourceSamplesPerPixel(c.Samples == 3 ? 1 : 3);
            cm->SetSourceBitsPerSample(c.Bits == 8 ? 1 : 8);
            EXPECT_EQ(cm->PixelFormatFor(TColorSide::csTarget), expected) << int(c.Samples) << "x" << int(c.Bits);
        }
    }
}

// One manager converts every row in turn, so a setting that failed to make it
// choose a new routine shows as a wrong row.
TEST(ColorManager, SingleSampleRowsMatchAReference)
{
    const TSampleCase cases[] = {
        {"index 1 to 8", cmIndexed, 1, 8, 0, 0xFF, false},
        {"index 2 to 8", cmIndexed, 2, 8, 0, 0xFF, false},
        {"index 3 to 8, straddling bytes", cmIndexed, 3, 8, 0, 0xFF, false},
        {"index 4 to 8", cmIndexed, 4, 8, 0, 0xFF, false},
        {"index 4 to 4, copied", cmIndexed, 4, 4, 0, 0xFF, false},
        {"index 4 to 4 masked", cmIndexed, 4, 4, 0, 0xAA, false},
        {"index 5 to 3", cmIndexed, 5, 3, 0, 0xFF, false},
        {"index 8 to 3 masked, straddling bytes", cmIndexed, 8, 3, 0, 0xAA, false},
        {"index 8 to 1", cmIndexed, 8, 1, 0, 0xFF, false},
        {"index 8 to 2 masked", cmIndexed, 8, 2, 0, 0x5A, false},
        {"index 16 to 16, moved", cmIndexed, 16, 16, 0, 0xFF, false},
        {"index 16 to 16 swapped, masked", cmIndexed, 16, 16, cvSwapBytes, 0xAA, false},
        {"index 16 to 8", cmIndexed, 16, 8, 0, 0xFF, false},
        {"index 16 to 4 swapped", cmIndexed, 16, 4, cvSwapBytes, 0xFF, false},
        {"index 1 to 16", cmIndexed, 1, 16, 0, 0xFF, false},
        {"index 4 to 16 swapped", cmIndexed, 4, 16, cvSwapBytes, 0x5A, false},
        {"grey 8 to 8 masked", cmGray, 8, 8, 0, 0xAA, false},
        {"grey 2 to 8", cmGray, 2, 8, 0, 0xFF, false},
        {"grey 16 to 8 swapped", cmGray, 16, 8, cvSwapBytes, 0xFF, false},
        {"grey 8 to 16", cmGray, 8, 16, 0, 0xFF, false},
        {"grey 16 to 16 swapped", cmGray, 16, 16, cvSwapBytes, 0xFF, false},
        {"grey+alpha 8 to 8", cmGrayAlpha, 8, 8, 0, 0xFF, false},
        {"grey+alpha 16 to 8 swapped, planes", cmGrayAlpha, 16, 8, cvSwapBytes, 0xFF, true},
        {"grey+alpha 8 to 16 masked", cmGrayAlpha, 8, 16, 0, 0xAA, false},
        {"grey+alpha 16 to 16", cmGrayAlpha, 16, 16, 0, 0xFF, false},
    };
    // 13 is not a multiple of 8, so the masks wrap and packed rows end inside a byte.
    constexpr size_t count = 13;
    TColorManager cm;
    TSampleSource random;
    for (const TSampleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool swap = c.Options & cvSwapBytes;
        const bool alpha = c.Model == cmGrayAlpha;
        // Interleaved grey plus alpha stores two samples per pixel. In planar rows the main plane
        // holds grey alone and alpha goes to alphaPlane.
        const unsigned samples = alpha && !c.Planar ? 2 : 1;
        TBytes row(RowBytes(count * samples, c.SourceBits)), alphaPlane(RowBytes(count, c.SourceBits));
        std::vector<unsigned> values(count);
        for (size_t j = 0; j < count; ++j) {
            // Only the grey or index value is recorded. Alpha gets random values that are not
            // kept, since the grey target has one sample per pixel and alpha must not reach it.
            values[j] = random.Next(c.SourceBits);
            PutSample(row, j * samples, c.SourceBits, values[j], swap);
            if (alpha)
                PutSample(c.Planar ? alphaPlane : row, c.Planar ? j : j * 2 + 1, c.SourceBits,
                          random.Next(c.SourceBits), swap);
        }
        // Indexes stay indexes, and grey with or without alpha goes to plain grey. The options
        // apply to the source only.
        Configure(cm, c.Model, c.Model == cmIndexed ? cmIndexed : cmGray, c.SourceBits, c.TargetBits, c.Options);
        // One target sample per pixel, then kGuard spare bytes, all filled with kFill.
        TBytes target(RowBytes(count, c.TargetBits) + kGuard, kFill);
        const TBytes before = target;
        const uint8_t* planes[] = {row.data(), alphaPlane.data()};
        if (c.Planar)
            cm.ConvertLine(planes, target.data(), count, c.Mask);
        else
            cm.ConvertLine(row.data(), target.data(), count, c.Mask);

        // Expanding packed indexes to words stores them high byte first when
        // the source is marked so; every other 16-bit target is low byte first.
        const bool targetHighFirst = c.Model == cmIndexed && c.SourceBits < 16 && c.TargetBits == 16 && swap;
        size_t next = 0;
        for (size_t i = 0; i < count; ++i) {
            // The source is read in order for selected pixels only. The n-th selected target pixel
            // receives source value n, while unselected ones must still hold the kFill bits, read
            // from before at the target depth. With mask 0xAA, pixels 0, 2, ..., 12 get values 0
            // to 6.
            const unsigned expected = Selected(c.Mask, i) ? Rescale(values[next++], c.SourceBits, c.TargetBits)
                                                          : GetSample(before, i, c.TargetBits, targetHighFirst);
            EXPECT_EQ(GetSample(target, i, c.TargetBits, targetHighFirst), expected) << "pixel " << i;
        }
        EXPECT_TRUE(std::equal(target.end() - kGuard, target.end(), before.end() - kGuard)) << "wrote past the row";
    }
}

TEST(ColorManager, FixedSampleValues)
{
    TColorManager cm;
    uint8_t target[2] = {};
    // A 4-bit index 1 becomes 17 at 8 bits.
    Configure(cm, cmIndexed, cmIndexed, 4, 8);
    const uint8_t nibbles[] = {0x1F};
    cm.ConvertLine(nibbles, target, 2);
    EXPECT_EQ(target[0], 17);
    EXPECT_EQ(target[1], 255);
    // A word stored as 0x12, 0x34 reads as 0x1234 when swapped, else as 0x3412.
    const uint8_t word[] = {0x12, 0x34};
    Configure(cm, cmIndexed, cmIndexed, 16, 16, cvSwapBytes);
    cm.ConvertLine(word, target, 1);
    // The 16-bit target is written low byte first.
    EXPECT_EQ(target[0] | target[1] << 8, 0x1234);
    Configure(cm, cmGray, cmGray, 16, 8);
    cm.ConvertLine(word, target, 1);
    // Configure cleared cvSwapBytes, so the word reads 0x3412 = 13330, and 13330 * 255 / 65535
    // truncates to 51.
    EXPECT_EQ(target[0], 0x3412 * 255 / 65535);
}

namespace {

using TRgb = std::array<unsigned, 3>;
// Declared ahead because the reference function type takes a case, and the case holds such a
// function.
struct TColorCase;
using TReference = TRgb (*)(const std::array<unsigned, 4>& samples, const TColorCase& c);

// Rows of colour pixels; the reference gives red, green and blue of one pixel
// from its stored samples.
struct TColorCase {
    const char* Name;
    TColorModel Source;
    TColorModel Target;
    unsigned Bits;
    TColorOptions Options;
    bool Gamma;
    bool Planar;
    uint8_t Mask;
    TReference Reference;
};

unsigned To8(unsigned v, unsigned bits)
{
    // Reduces 16-bit values by truncation. 8-bit values pass unchanged; 8 is the only other depth
    // these references see.
    return bits == 16 ? v * 255 / 65535 : v;
}

TRgb ThreeReference(const std::array<unsigned, 4>& v, const TColorCase& c)
{
    // Gamma, when set, is applied after the reduction to 8 bits.
    auto component = [&](unsigned x) { return c.Gamma ? RefGamma(To8(x, c.Bits)) : To8(x, c.Bits); };
    const bool storedBGR = c.Source == cmBGR || c.Source == cmBGRA;
    return storedBGR ? TRgb{component(v[2]), component(v[1]), component(v[0])}
                     : TRgb{component(v[0]), component(v[1]), component(v[2])};
}

TRgb CmykReference(const std::array<unsigned, 4>& v, const TColorCase& c)
{
    const uint64_t max = MaxOf(c.Bits), k = v[3];
    TRgb rgb;
    for (int i = 0; i < 3; ++i) {
        // With max 255, ink 100 and black 100 give 100 + 100 - 39 = 161, so 255 - 161 = 94. Full
        // black gives 255 ink whatever the colour, so 0.
        const uint64_t ink = v[i] + k - v[i] * k / max; // ink of X and K together, at the source depth
        rgb[i] = 255 - static_cast<unsigned>(ink * 255 / max);
    }
    return rgb;
}

TRgb LabReference(const std::array<unsigned, 4>& v, const TColorCase& c)
{
    const unsigned l8 = To8(v[0], c.Bits), a8 = To8(v[1], c.Bits), b8 = To8(v[2], c.Bits);
    // L is taken directly as 0..100 unless cvLabScaledL maps 0..255 onto that range. The a and b
    // values are signed bytes unless cvLabUnsignedAB centres them on 128.
    const double l = c.Options & cvLabScaledL ? l8 / 2.55 : l8;
    const double a = c.Options & cvLabUnsignedAB ? a8 - 128.0 : static_cast<int8_t>(a8);
    const double b = c.Options & cvLabUnsignedAB ? b8 - 128.0 : static_cast<int8_t>(b8);
    double x, y, z;
    // Below an L of about 8 the linear segment is used, above it the cube; the XYZ result then
    // goes through a fixed matrix to RGB. For L 100 with a and b at 0, f is 1 and X = Y = Z = 1.
    // Each matrix row sums to about 1, giving white.
    if (l < 7.9996) {
        y = l / 903.3;
        x = y + a / 3893.5;
        z = y - b / 1557.4;
    } else {
        const double f = (l + 16) / 116;
        x = (f + a / 500) * (f + a / 500) * (f + a / 500);
        y = f * f * f;
        z = (f - b / 200) * (f - b / 200) * (f - b / 200);
    }
    return {Clamp((2.998 * x - 1.458 * y - 0.541 * z) * 255), Clamp((-0.952 * x + 1.893 * y + 0.059 * z) * 255),
            Clamp((0.099 * x - 0.198 * y + 1.099 * z) * 255)};
}

// Luma coefficients 0.299, 0.587, 0.114 in single precision, each chroma term
// rounded on its own.
TRgb YccReference(const std::array<unsigned, 4>& v, const TColorCase& c)
{
    // PhotoYCC centres chroma on 156 and 137, YCbCr on 128. Pure red chroma (Y 0, Cr 255) gives
    // red round(1.402 * 127) = 178. Green is 0 - round(0.299 * 1.402 / 0.587 * 127) = -91, clamped
    // to 0, as the fixed colour test expects.
    const bool photo = c.Source == cmPhotoYCC;
    const int y = static_cast<int>(To8(v[0], c.Bits));
    const float db = static_cast<float>(static_cast<int>(To8(v[1], c.Bits)) - (photo ? 156 : 128));
    const float dr = static_cast<float>(static_cast<int>(To8(v[2], c.Bits)) - (photo ? 137 : 128));
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float cr = 2 - 2 * kr, cb = 2 - 2 * kb;
    auto round = [](float f) { return static_cast<int>(std::nearbyint(f)); };
    return {Clamp(y + round(cr * dr)), Clamp(y - round(kb * cb / kg * db) - round(kr * cr / kg * dr)),
            Clamp(y + round(cb * db))};
}

unsigned StoredSamples(TColorModel model)
{
    // CMYK and the alpha models store four samples per pixel; every other model used here stores
    // three.
    return model == cmRGBA || model == cmBGRA || model == cmCMYK ? 4 : 3;
}

bool WithAlpha(TColorModel model)
{
    return model == cmRGBA || model == cmBGRA;
}

} // namespace

TEST(ColorManager, ColorRowsMatchAReference)
{
    const TColorCase cases[] = {
        {"RGB to BGR", cmRGB, cmBGR, 8, 0, false, false, 0xFF, ThreeReference},
        {"RGB to RGB", cmRGB, cmRGB, 8, 0, false, false, 0xFF, ThreeReference},
        {"BGR to RGB", cmBGR, cmRGB, 8, 0, false, false, 0xFF, ThreeReference},
        {"BGR to BGR, planes", cmBGR, cmBGR, 8, 0, false, true, 0xFF, ThreeReference},
        {"RGBA to BGRA, alpha copied", cmRGBA, cmBGRA, 8, 0, false, false, 0xFF, ThreeReference},
        {"RGBA to BGR, alpha dropped", cmRGBA, cmBGR, 8, 0, false, false, 0xFF, ThreeReference},
        {"RGB to BGRA, alpha untouched", cmRGB, cmBGRA, 8, 0, false, false, 0xFF, ThreeReference},
        {"RGB to BGR with gamma", cmRGB, cmBGR, 8, 0, true, false, 0xFF, ThreeReference},
        {"RGB to BGR masked", cmRGB, cmBGR, 8, 0, false, false, 0xAA, ThreeReference},
        {"RGB 16 to BGR", cmRGB, cmBGR, 16, 0, false, false, 0xFF, ThreeReference},
        {"RGB 16 swapped to BGR", cmRGB, cmBGR, 16, cvSwapBytes, false, false, 0xFF, ThreeReference},
        {"BGRA 16 swapped planes to RGBA, gamma, masked", cmBGRA, cmRGBA, 16, cvSwapBytes, true, true, 0x5A,
         ThreeReference},
        {"CMYK to BGR", cmCMYK, cmBGR, 8, 0, false, false, 0xFF, CmykReference},
        {"CMYK planes to RGBA", cmCMYK, cmRGBA, 8, 0, false, true, 0xFF, CmykReference},
        {"CMYK 16 to BGR masked", cmCMYK, cmBGR, 16, 0, false, false, 0xAA, CmykReference},
        {"Lab signed to BGR", cmCIELab, cmBGR, 8, 0, false, false, 0xFF, LabReference},
        {"Lab scaled unsigned to RGB", cmCIELab, cmRGB, 8, cvLabScaledL | cvLabUnsignedAB, false, false, 0xFF,
         LabReference},
        {"Lab 16 planes to BGRA", cmCIELab, cmBGRA, 16, cvLabScaledL | cvLabUnsignedAB, false, true, 0xFF,
         LabReference},
        {"YCbCr to BGR", cmYCbCr, cmBGR, 8, 0, false, false, 0xFF, YccReference},
        {"YCbCr planes to RGBA masked", cmYCbCr, cmRGBA, 8, 0, false, true, 0x5A, YccReference},
        {"YCbCr 16 to BGR", cmYCbCr, cmBGR, 16, 0, false, false, 0xFF, YccReference},
        {"PhotoYCC to BGR", cmPhotoYCC, cmBGR, 8, 0, false, false, 0xFF, YccReference},
    };
    // 11 pixels, not a multiple of 8, so the masks wrap.
    constexpr size_t count = 11;
    TColorManager cm;
    TSampleSource random;
    for (const TColorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const unsigned stored = StoredSamples(c.Source);
        const bool swap = c.Options & cvSwapBytes;
        std::vector<std::array<unsigned, 4>> values(count);
        // One plane per stored sample when planar, otherwise one interleaved row holding all
        // samples.
        std::vector<TBytes> planes(c.Planar ? stored : 1, TBytes(RowBytes(count * (c.Planar ? 1 : stored), c.Bits)));
        for (size_t j = 0; j < count; ++j)
            for (unsigned s = 0; s < stored; ++s) {
                values[j][s] = random.Next(c.Bits);
                PutSample(planes[c.Planar ? s : 0], c.Planar ? j : j * stored + s, c.Bits, values[j][s], swap);
            }
        // This test always targets 8 bits per sample. Gamma is requested through the target
        // options.
        Configure(cm, c.Source, c.Target, c.Bits, 8, c.Options, c.Gamma ? cvApplyGamma : 0);
        const size_t pixelBytes = WithAlpha(c.Target) ? 4 : 3;
        TBytes target(count * pixelBytes + kGuard, kFill);
        std::vector<const uint8_t*> pointers;
        for (const TBytes& plane : planes)
            pointers.push_back(plane.data());
        cm.ConvertLine(pointers, target.data(), count, c.Mask);

        // Starting from kFill, everything the conversion must leave alone is already expected:
        // unselected pixels, the guard bytes, and the alpha byte of an alpha target fed from a
        // source without alpha.
        TBytes expected(target.size(), kFill);
        size_t next = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!Selected(c.Mask, i))
                continue;
            const std::array<unsigned, 4>& v = values[next++];
            const TRgb rgb = c.Reference(v, c);
            uint8_t* pixel = expected.data() + i * pixelBytes;
            const bool targetBGR = c.Target == cmBGR || c.Target == cmBGRA;
            pixel[0] = static_cast<uint8_t>(targetBGR ? rgb[2] : rgb[0]);
            pixel[1] = static_cast<uint8_t>(rgb[1]);
            pixel[2] = static_cast<uint8_t>(targetBGR ? rgb[0] : rgb[2]);
            // Alpha is copied only when both sides carry it, reduced to 8 bits.
            if (WithAlpha(c.Source) && WithAlpha(c.Target))
                pixel[3] = static_cast<uint8_t>(To8(v[3], c.Bits)); // never gamma-corrected
        }
        EXPECT_EQ(target, expected);
    }
}

// Each case converts one pixel to 8-bit BGR. Stored has room for four samples, and the
// three-sample models leave the last one at 0.
TEST(ColorManager, FixedColours)
{
    struct TCase {
        const char* Name;
        TColorModel Source;
        TColorOptions Options;
        std::array<uint8_t, 4> Stored;
        std::array<uint8_t, 3> Bgr;
    };
    const TCase cases[] = {
        {"CMYK without ink", cmCMYK, 0, {0, 0, 0, 0}, {255, 255, 255}},
        {"CMYK full black", cmCMYK, 0, {0, 0, 0, 255}, {0, 0, 0}},
        {"CMYK full black over colour", cmCMYK, 0, {200, 10, 90, 255}, {0, 0, 0}},
        {"Lab white", cmCIELab, cvLabScaledL | cvLabUnsignedAB, {255, 128, 128}, {255, 255, 255}},
        {"Lab black", cmCIELab, 0, {0, 0, 0}, {0, 0, 0}},
        {"YCbCr grey", cmYCbCr, 0, {128, 128, 128}, {128, 128, 128}},
        {"YCbCr pure red chroma", cmYCbCr, 0, {0, 128, 255}, {0, 0, 178}},
        {"PhotoYCC grey", cmPhotoYCC, 0, {90, 156, 137}, {90, 90, 90}},
    };
    TColorManager cm;
    for (const TCase& c : cases) {
        Configure(cm, c.Source, cmBGR, 8, 8, c.Options);
        std::array<uint8_t, 3> bgr{};
        cm.ConvertLine(c.Stored.data(), bgr.data(), 1);
        EXPECT_EQ(bgr, c.Bgr) << c.Name;
    }
}

// A refused setting raises before anything is written, and the target depth
// must be what the row holds: 16-bit words only where a routine writes them.
TEST(ColorManager, RefusedConversionsLeaveTheTargetAlone)
{
    const std::string mixed = "Conversion between indexed and non-indexed pixel formats is not supported.";
    const std::string noMethod = "Color conversion failed. Could not find a proper method.";
    struct TCase {
        const char* Name;
        TColorModel Source, Target;
        unsigned SourceBits, TargetBits;
        size_t Planes;
        std::string Message;
    };
    const TCase cases[] = {
        {"grey to RGB", cmGray, cmRGB, 8, 8, 1, mixed},
        {"RGB to index", cmRGB, cmIndexed, 8, 8, 1, mixed},
        {"CMY has no routine", cmCMY, cmBGR, 8, 8, 1, noMethod},
        {"5-bit RGB has no routine", cmRGB, cmBGR, 5, 8, 1, noMethod},
        {"grey 4 to 16 has no routine", cmGray, cmGray, 4, 16, 1, noMethod},
        {"12-bit index target", cmIndexed, cmIndexed, 8, 12, 1,
         "Color depth is invalid. A target row holds 1 to 8 or 16 bits per sample, not 12."},
        {"12-bit source", cmIndexed, cmIndexed, 12, 8, 1,
         "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16."},
        {"16-bit RGB target", cmRGB, cmBGR, 16, 16, 1,
         "Color depth is invalid. This conversion writes 8 bits per sample, but the target is set to 16."},
        {"4-bit YCbCr target", cmYCbCr, cmRGB, 8, 4, 1,
         "Color depth is invalid. This conversion writes 8 bits per sample, but the target is set to 4."},
        {"two planes for RGB", cmRGB, cmBGR, 8, 8, 2,
         "Color conversion failed. The source must be one interleaved row or one plane per sample (3), not 2."},
    };
    TColorManager cm;
    const TBytes source(64, 0x77);
    for (const TCase& c : cases) {
        Configure(cm, c.Source, c.Target, c.SourceBits, c.TargetBits);
        TBytes target(64, kFill);
        // All plane pointers share one source buffer, so only their count matters. For RGB, 2 is
        // neither one interleaved row nor the three planes the conversion accepts.
        const std::vector<const uint8_t*> planes(c.Planes, source.data());
        EXPECT_EQ(ErrorOf([&] { cm.ConvertLine(planes, target.data(), 4); }), c.Message) << c.Name;
        // The target must still be all kFill after a refusal.
        EXPECT_EQ(target, TBytes(64, kFill)) << c.Name;
        // Refused again, not remembered as done.
        EXPECT_EQ(ErrorOf([&] { cm.ConvertLine(planes, target.data(), 4); }), c.Message) << c.Name;
    }
}

// SetYCbCrValues takes the coefficients even when the subsampling it is given is refused: after
// two refused calls the subsampling is still 1 and 1, but coefficient 1 already reads 0.7152.
// Vertical above horizontal is refused, and so is any value other than 1, 2 and 4.
TEST(ColorManager, SubsamplingIsCheckedAfterTheCoefficientsAreTaken)
{
    TColorManager cm;
    const float coefficients[] = {0.2126f, 0.7152f, 0.0722f};
    EXPECT_EQ(ErrorOf([&] { cm.SetYCbCrValues(coefficients, 2, 4); }),
              "Vertical subsampling value must be <= horizontal subsampling value.");
    EXPECT_EQ(ErrorOf([&] { cm.SetYCbCrValues(coefficients, 3, 1); }),
              "Subsampling value is invalid. Allowed are 1, 2 and 4.");
    EXPECT_EQ(cm.HorizontalSubsampling(), 1);
    EXPECT_EQ(cm.VerticalSubsampling(), 1);
    EXPECT_EQ(cm.YCbCrCoefficients()[1], 0.7152f);
    // A span of a single coefficient is accepted, together with horizontal 4 and vertical 2.
    cm.SetYCbCrValues(std::span(coefficients, 1), 4, 2);
    EXPECT_EQ(cm.HorizontalSubsampling(), 4);
    EXPECT_EQ(cm.VerticalSubsampling(), 2);

    // The new coefficients reach the conversion: red chroma alone now gives
    // 2 - 2 * 0.2126 = 1.5748 per step.
    Configure(cm, cmYCbCr, cmRGB, 8, 8);
    const uint8_t ycc[] = {0, 128, 228};
    uint8_t rgb[3] = {};
    cm.ConvertLine(ycc, rgb, 1);
    // Y 0 with Cr 228 is 100 steps of red chroma, and 1.5748 * 100 rounds to 157.
    EXPECT_EQ(rgb[0], 157);
}

// Builds palettes from every layout: interleaved triples, quadruples whose fourth byte (0xEE) is
// skipped, and three planes of bytes or words. Bgr marks data stored blue first. Entries come out
// as red, green, blue, 0, with gamma applied when cvApplyGamma is set on the target and byte order
// taken from cvSwapBytes in the source options.
TEST(ColorManager, ColorPaletteReadsEveryLayout)
{
    const std::vector<TRgb> colours = {{0, 0, 0}, {255, 255, 255}, {10, 128, 250}, {200, 30, 60}, {77, 1, 254}};
    struct TCase {
        const char* Name;
        TPaletteDataFormat Format;
        bool Bgr, Swap, Gamma;
    };
    const TCase cases[] = {
        {"triples", pdTriples, false, false, false},         {"BGR triples", pdTriples, true, false, false},
        {"BGR quadruples", pdQuadruples, true, false, true}, {"planes", pdPlanes8, false, false, false},
        {"word planes", pdPlanes16, false, false, false},    {"swapped word planes", pdPlanes16, false, true, true},
    };
    TColorManager cm;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool words = c.Format == pdPlanes16;
        std::vector<TBytes> buffers;
        if (c.Format == pdTriples || c.Format == pdQuadruples) {
            TBytes& data = buffers.emplace_back();
            for (const TRgb& rgb : colours) {
                const TRgb stored = c.Bgr ? TRgb{rgb[2], rgb[1], rgb[0]} : rgb;
                data.insert(data.end(), stored.begin(), stored.end());
                if (c.Format == pdQuadruples)
                    data.push_back(0xEE);
            }
        } else {
            for (int channel = 0; channel < 3; ++channel) {
                // Words hold the colour times 257, so both bytes equal it: 128 becomes 0x8080.
                TBytes& plane = buffers.emplace_back(colours.size() * (words ? 2 : 1));
                for (size_t i = 0; i < colours.size(); ++i)
                    PutSample(plane, i, words ? 16 : 8, colours[i][channel] * (words ? 257 : 1), c.Swap);
            }
        }
        std::vector<std::span<const uint8_t>> data(buffers.begin(), buffers.end());
        cm.SetSourceOptions(c.Swap ? cvSwapBytes : 0);
        cm.SetTargetOptions(c.Gamma ? cvApplyGamma : 0);
        // Two entries more than the data holds: those come out black.
        const TPalette palette = cm.BuildColorPalette(data, c.Format, colours.size() + 2, c.Bgr);
        ASSERT_EQ(palette.size(), colours.size() + 2);
        for (size_t i = 0; i < colours.size(); ++i) {
            auto g = [&](unsigned v) { return c.Gamma ? RefGamma(v) : static_cast<uint8_t>(v); };
            EXPECT_EQ(palette[i], (TPaletteEntry{g(colours[i][0]), g(colours[i][1]), g(colours[i][2]), 0})) << i;
        }
        EXPECT_EQ(palette[colours.size()], TPaletteEntry{});
        EXPECT_EQ(palette[colours.size() + 1], TPaletteEntry{});
    }
    const TBytes triples(6);
    const std::span<const uint8_t> one[] = {triples};
    // Plane formats need more than one buffer, and an unknown format number is refused the same
    // way.
    EXPECT_EQ(ErrorOf([&] { cm.BuildColorPalette(one, pdPlanes8, 2, false); }),
              "Cannot build the palette. Data format 2 with 1 buffers is not supported.");
    EXPECT_EQ(ErrorOf([&] { cm.BuildColorPalette(one, static_cast<TPaletteDataFormat>(3), 2, false); }),
              "Cannot build the palette. Data format 3 with 1 buffers is not supported.");
}

// The palette follows the indexes the rows are rescaled to, and a palette
// shorter than the depth promises is padded with black, never read past.
TEST(ColorManager, ColorPaletteIsResampledToTheTargetDepth)
{
    // When the depths differ, the palette has 2^target entries, and entry n takes the colour of
    // source index Rescale(n, target, source). From 4 to 8 bits, entries 17 to 33 all take index
    // 1. An entry is black when its index is at or beyond either the stored triples or the count
    // asked for.
    struct TCase {
        const char* Name;
        unsigned SourceBits, TargetBits;
        size_t Stored, Count; // triples in the data, entries asked for
    };
    const TCase cases[] = {
        {"4 to 8", 4, 8, 16, 16},
        {"1 to 4", 1, 4, 2, 2},
        {"8 to 4 with 16 colours", 8, 4, 16, 16},
        {"8 to 4 with 20 of 256 colours", 8, 4, 20, 256},
        {"8 to 8 with 3 of 256 colours", 8, 8, 3, 256},
    };
    TColorManager cm;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes data; // exactly what is stored, so that a read past it is caught
        // Entry i holds (i + 1, 2i, 9), so each entry can be told apart by its red.
        for (size_t i = 0; i < c.Stored; ++i)
            data.insert(data.end(), {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(2 * i), 9});
        cm.SetSourceBitsPerSample(static_cast<uint8_t>(c.SourceBits));
        cm.SetTargetBitsPerSample(static_cast<uint8_t>(c.TargetBits));
        const std::span<const uint8_t> buffers[] = {data};
        const TPalette palette = cm.BuildColorPalette(buffers, pdTriples, c.Count, false);
        // Equal depths give exactly the count asked for, even 256 entries from 3 stored triples.
        const size_t entries = c.SourceBits == c.TargetBits ? c.Count : size_t{1} << c.TargetBits;
        ASSERT_EQ(palette.size(), entries);
        for (size_t n = 0; n < entries; ++n) {
            const size_t index = c.SourceBits == c.TargetBits ? n : Rescale(n, c.TargetBits, c.SourceBits);
            const TPaletteEntry expected =
                index < std::min(c.Stored, c.Count)
                    ? TPaletteEntry{static_cast<uint8_t>(index + 1), static_cast<uint8_t>(2 * index), 9, 0}
                    : TPaletteEntry{};
            EXPECT_EQ(palette[n], expected) << n;
        }
    }
    // Index 1 of a 4-bit row reads 17 at 8 bits, and entry 17 holds its colour.
    cm.SetSourceBitsPerSample(4);
    cm.SetTargetBitsPerSample(8);
    const TBytes sixteen(48, 0);
    TBytes withOne = sixteen;
    withOne[3] = 50;
    const std::span<const uint8_t> buffers[] = {withOne};
    const TPalette palette = cm.BuildColorPalette(buffers, pdTriples, 16, false);
    EXPECT_EQ(palette[17].Red, 50);
    EXPECT_EQ(palette[16].Red, 0);
    EXPECT_EQ(palette[34].Red, 0);
}

// The ramp has 2^(bits * samples) entries, capped at 256, spread evenly. 4 bits step by 17, and 2
// bits times 4 samples gives 256 entries. MinIsWhite reverses the order, and gamma applies to each
// level.
TEST(ColorManager, GrayPaletteRamps)
{
    struct TCase {
        uint8_t Bits, Samples;
        bool MinIsWhite, Gamma;
    };
    const TCase cases[] = {
        {1, 1, true, false}, {1, 1, false, false}, {4, 1, false, false},
        {2, 4, true, false}, {8, 1, false, true},  {16, 1, false, false},
    };
    TColorManager cm;
    for (const TCase& c : cases) {
        cm.SetTargetBitsPerSample(c.Bits);
        cm.SetTargetSamplesPerPixel(c.Samples);
        cm.SetTargetOptions(c.Gamma ? cvApplyGamma : 0);
        const TPalette palette = cm.BuildGrayPalette(c.MinIsWhite);
        const size_t count = size_t{1} << std::min(8, c.Bits * c.Samples);
        ASSERT_EQ(palette.size(), count) << int(c.Bits);
        for (size_t k = 0; k < count; ++k) {
            const unsigned level = static_cast<unsigned>(k * 255 / (count - 1));
            const auto v = static_cast<uint8_t>(c.Gamma ? RefGamma(level) : level);
            EXPECT_EQ(palette[c.MinIsWhite ? count - 1 - k : k], (TPaletteEntry{v, v, v, 0})) << k;
        }
    }
    cm.SetTargetBitsPerSample(1);
    cm.SetTargetSamplesPerPixel(1);
    cm.SetTargetOptions(0);
    // With 1 bit and min-is-white, entry 0 is white and entry 1 is black.
    EXPECT_EQ(cm.BuildGrayPalette(true), (TPalette{{255, 255, 255, 0}, {0, 0, 0, 0}}));
}
