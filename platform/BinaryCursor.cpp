#include "BinaryCursor.h"

#include "Exceptions.h"

void TBinaryCursor::Need(size_t count) const
{
    if (count > FSize - FPos)
        throw EReadError("Unexpected end of image data");
}

uint8_t TBinaryCursor::U8()
{
    Need(1);
    return FData[FPos++];
}

uint16_t TBinaryCursor::U16LE()
{
    Need(2);
    uint16_t v = static_cast<uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return v;
}

uint16_t TBinaryCursor::U16BE()
{
    Need(2);
    uint16_t v = static_cast<uint16_t>((FData[FPos] << 8) | FData[FPos + 1]);
    FPos += 2;
    return v;
}

uint32_t TBinaryCursor::U32LE()
{
    Need(4);
    const uint8_t* p = FData + FPos;
    FPos += 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t TBinaryCursor::U32BE()
{
    Need(4);
    const uint8_t* p = FData + FPos;
    FPos += 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void TBinaryCursor::Skip(size_t count)
{
    Need(count);
    FPos += count;
}

void TBinaryCursor::Seek(size_t position)
{
    if (position > FSize)
        throw EReadError("Unexpected end of image data");
    FPos = position;
}

std::span<const uint8_t> TBinaryCursor::Bytes(size_t count)
{
    Need(count);
    std::span<const uint8_t> out(FData + FPos, count);
    FPos += count;
    return out;
}

TBinaryCursor TBinaryCursor::Sub(size_t count)
{
    Need(count);
    TBinaryCursor sub(FData + FPos, count);
    FPos += count;
    return sub;
}
