/*
 * Every read or move asks Need whether count bytes remain before touching memory or FPos. Only
 * Seek moves FPos without Need, and only backwards, so FPos never passes FSize.
 */
#include "BinaryCursor.h"

#include <cstring>

#include "Exceptions.h"

void TBinaryCursor::Need(size_t count) const
{
    // Written as a subtraction because FPos never exceeds FSize; FPos + count could wrap for a
    // huge count.
    if (count <= FSize - FPos)
        return;
    // If the format's handler returns instead of raising, EReadError is still raised.
    if (FOnShortRead)
        FOnShortRead();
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
    FPos += 2;
    return LoadU16LE(FData + FPos - 2);
}

uint16_t TBinaryCursor::U16BE()
{
    Need(2);
    FPos += 2;
    return LoadU16BE(FData + FPos - 2);
}

uint32_t TBinaryCursor::U32LE()
{
    Need(4);
    FPos += 4;
    return LoadU32LE(FData + FPos - 4);
}

uint32_t TBinaryCursor::U32BE()
{
    Need(4);
    FPos += 4;
    return LoadU32BE(FData + FPos - 4);
}

void TBinaryCursor::Skip(size_t count)
{
    Need(count);
    FPos += count;
}

void TBinaryCursor::Seek(size_t position)
{
    // Moving back needs no check; moving forward is a checked Skip.
    if (position < FPos)
        FPos = position;
    else
        Skip(position - FPos);
}

void TBinaryCursor::Read(void* buffer, size_t count)
{
    Need(count);
    // With a zero count, memcpy is not called, so a null buffer or null FData does no harm.
    if (count > 0)
        std::memcpy(buffer, FData + FPos, count);
    FPos += count;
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
    // The sub-cursor views the same memory and shares the short-read handler.
    TBinaryCursor sub(FData + FPos, count, FOnShortRead);
    FPos += count;
    return sub;
}
