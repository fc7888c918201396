#include "ImageLimits.h"

#include <algorithm>
#include <string>

#include "Exceptions.h"

namespace {

// Per thread: each engine sets its own run's limit before it loads, so a
// preview and a batch run side by side never change each other's.
thread_local uint64_t PixelLimit = kDefaultMaxImagePixels;

} // namespace

uint64_t MaxImagePixels()
{
    return PixelLimit;
}

void SetMaxImagePixels(uint64_t limit)
{
    if (limit == 0)
        limit = kMaxImagePixels;
    PixelLimit = std::min(limit, kMaxImagePixels);
}

void CheckImageSize(int64_t width, int64_t height)
{
    const uint64_t limit = MaxImagePixels();
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(Format("Invalid image size (%lld x %lld)", static_cast<long long>(width),
                                     static_cast<long long>(height)));
    if (static_cast<uint64_t>(width) > limit || static_cast<uint64_t>(height) > limit ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limit)
        RaiseImageTooLarge(width, height);
}

std::string PixelLimitText()
{
    const uint64_t limit = MaxImagePixels();
    if (limit >= kMaxImagePixels)
        return Format("Rastiva reads at most %llu pixels", static_cast<unsigned long long>(limit));
    return Format("the limit is %llu pixels; %s", static_cast<unsigned long long>(limit), kPixelLimitAdvice);
}

void RaiseImageTooLarge(int64_t width, int64_t height)
{
    throw EInvalidGraphic(Format("Image too large (%lld x %lld): %s", static_cast<long long>(width),
                                 static_cast<long long>(height), PixelLimitText().c_str()));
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
    return padded / alignBytes * alignBytes;
}
