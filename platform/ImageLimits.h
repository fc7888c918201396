#pragma once
// The one size check every reader makes before it allocates pixels, so that a
// forged header yields a clear error instead of an allocation of gigabytes.

#include <cstddef>
#include <cstdint>
#include <string>

// The most pixels the program can address at all: row and buffer arithmetic
// is sized for it. Giving the user's limit as 0 ("no limit") means this.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
// The user's limit unless changed: above every camera made, 150-megapixel
// backs and common panoramas included, and small enough that a picture of
// 12 bytes a pixel still fits a 32-bit byte count.
constexpr uint64_t kDefaultMaxImagePixels = 178956970;
// The largest file a reader takes into memory: the ceiling at 8 bytes a
// pixel (16-bit RGBA, uncompressed).
constexpr uint64_t kMaxFileBytes = kMaxImagePixels * 8;

// The limit a load obeys when the user's limit is userLimit (the MaxPixels
// option): 0 or a negative value means as large as the program can address,
// and it never exceeds kMaxImagePixels. Every load carries its own limit (see
// TGraphic::PixelLimit), so loads side by side never change each other's.
uint64_t EffectivePixelLimit(int64_t userLimit);

// Raises EInvalidGraphic unless 0 < width, 0 < height and width*height is
// within limit (a limit above kMaxImagePixels counts as kMaxImagePixels). The
// message names the size, the limit and how to raise it.
void CheckImageSize(int64_t width, int64_t height, uint64_t limit);
// Raises the same error when a reader has counted pixels against the limit
// itself (the frames of an animation, a canvas grown by its pieces).
[[noreturn]] void RaiseImageTooLarge(int64_t width, int64_t height, uint64_t limit);
// "the limit is N pixels; raise it in the options or with --max-pixels", for
// the messages of readers that count pixels in their own way.
std::string PixelLimitText(uint64_t limit);
// The end of that text, which tells the converter's users how to raise the
// limit; the desktop program names its own field in its place.
inline constexpr const char* kPixelLimitAdvice = "raise it in the options or with --max-pixels";

// Bytes of one row of width pixels at bitsPerPixel, padded to a multiple of
// alignBytes; raises EInvalidGraphic on overflow.
size_t CheckedRowBytes(int64_t width, int bitsPerPixel, size_t alignBytes = 1);

// a * b, raising EInvalidGraphic when the product does not fit.
size_t CheckedMul(size_t a, size_t b);
size_t CheckedAdd(size_t a, size_t b);
