#pragma once
// The one size check every reader makes before it allocates pixels, so that a
// forged header yields a clear error instead of an allocation of gigabytes.

#include <cstddef>
#include <cstdint>

// Far above any real picture (16384 x 16384), far below what would exhaust memory.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
// The largest file a reader takes into memory: the pixel limit at 8 bytes a
// pixel (16-bit RGBA, uncompressed).
constexpr uint64_t kMaxFileBytes = kMaxImagePixels * 8;

// The pixel limit in force for the whole process: kMaxImagePixels unless a
// caller lowered it (a fuzzer keeps inputs small this way). It can never
// exceed kMaxImagePixels.
uint64_t MaxImagePixels();
void SetMaxImagePixels(uint64_t limit);

// Raises EInvalidGraphic unless 0 < width, 0 < height and width*height is
// within MaxImagePixels().
void CheckImageSize(int64_t width, int64_t height);

// Bytes of one row of width pixels at bitsPerPixel, padded to a multiple of
// alignBytes; raises EInvalidGraphic on overflow.
size_t CheckedRowBytes(int64_t width, int bitsPerPixel, size_t alignBytes = 1);

// a * b, raising EInvalidGraphic when the product does not fit.
size_t CheckedMul(size_t a, size_t b);
size_t CheckedAdd(size_t a, size_t b);
