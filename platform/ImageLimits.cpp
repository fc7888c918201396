/*
 * Turns the user's pixel limit into a bounded one, rejects image sizes against it, and does
 * overflow-checked size arithmetic whose failures raise EInvalidGraphic.
 */
#include "ImageLimits.h"

#include <algorithm>
#include <string>

#include "Exceptions.h"

namespace {

// A limit above the ceiling can be given, but nothing beyond the ceiling is
// ever addressed.
uint64_t Bounded(uint64_t limit)
{
    return std::min(limit, kMaxImagePixels);
}

} // namespace

uint64_t EffectivePixelLimit(int64_t userLimit)
{
    // Zero or a negative limit means the ceiling.
    if (userLimit <= 0)
        return kMaxImagePixels;
    return Bounded(static_cast<uint64_t>(userLimit));
}

void CheckImageSize(int64_t width, int64_t height, uint64_t limit)
{
    limit = Bounded(limit);
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(Format("Invalid image size (%lld x %lld)", static_cast<long long>(width),
                                     static_cast<long long>(height)));
    // Each side is tested first, so both are at most 2^28 and their product, at most 2^56, cannot
    // overflow uint64.
    if (static_cast<uint64_t>(width) > limit || static_cast<uint64_t>(height) > limit ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limit)
        RaiseImageTooLarge(width, height, limit);
}

std::string PixelLimitText(uint64_t limit)
{
    limit = Bounded(limit);
    // A limit at the ceiling cannot be raised, so the advice text is left out.
    if (limit >= kMaxImagePixels)
        return Format("Rastiva reads at most %llu pixels", static_cast<unsigned long long>(limit));
    return Format("the limit is %llu pixels; %s", static_cast<unsigned long long>(limit), kPixelLimitAdvice);
}

void RaiseImageTooLarge(int64_t width, int64_t height, uint64_t limit)
{
    throw EInvalidGraphic(Format("Image too large (%lld x %lld): %s", static_cast<long long>(width),
                                 static_cast<long long>(height), PixelLimitText(limit).c_str()));
}

size_t CheckedMul(size_t a, size_t b)
{
    size_t out;
    if (__builtin_mul_overflow(a, b, &out))
        throw EInvalidGraphic("Image size overflow");
    return out;
}

size_t CheckedAdd(size_t a, size_t b)
{
    size_t out;
    if (__builtin_add_overflow(a, b, &out))
        throw EInvalidGraphic("Image size overflow");
    return out;
}

size_t CheckedRowBytes(int64_t width, int bitsPerPixel, size_t alignBytes)
{
    if (width < 0 || bitsPerPixel <= 0 || alignBytes == 0)
        throw EInvalidGraphic("Image size overflow");
    size_t bits = CheckedMul(static_cast<size_t>(width), static_cast<size_t>(bitsPerPixel));
    size_t bytes = CheckedAdd(bits, 7) / 8;
    size_t padded = CheckedAdd(bytes, alignBytes - 1);
    // Width 20 at 1 bit gives 3 bytes, which pad to 4; width 3 at 24 bits gives 9 bytes, which pad
    // to 12.
    return padded / alignBytes * alignBytes;
}
