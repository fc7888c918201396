#include "PngCrc.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

// zlib's CRC-32 is the one PNG uses, and much faster than a byte table: it
// works on several bytes at a time. It takes and gives the register inverted.
uint32_t PngCrcUpdate(uint32_t crc, const void* data, size_t size)
{
    const auto* p = static_cast<const Bytef*>(data);
    uLong value = ~crc & 0xFFFFFFFFu;
    while (size > 0) {
        const size_t piece = std::min<size_t>(size, UINT_MAX);
        value = crc32(value, p, static_cast<uInt>(piece));
        p += piece;
        size -= piece;
    }
    return ~static_cast<uint32_t>(value);
}
