#pragma once
// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320, all-ones start,
// final complement), updated in pieces: start with PngCrcStart, feed with
// PngCrcUpdate, finish with PngCrcFinish.

#include <cstddef>
#include <cstdint>

constexpr uint32_t PngCrcStart()
{
    return 0xFFFFFFFFu;
}
uint32_t PngCrcUpdate(uint32_t crc, const void* data, size_t size);
constexpr uint32_t PngCrcFinish(uint32_t crc)
{
    return crc ^ 0xFFFFFFFFu;
}

// The finished CRC of one block.
inline uint32_t PngCrc(const void* data, size_t size)
{
    return PngCrcFinish(PngCrcUpdate(PngCrcStart(), data, size));
}
