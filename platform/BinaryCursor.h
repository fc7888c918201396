#pragma once
// A read cursor over a block of memory that refuses to read past its end.
// Readers parse headers and records through it instead of raw pointers. A
// reader whose format names its own error for short data passes a handler
// that raises it; otherwise a short read raises EReadError.

#include <cstddef>
#include <cstdint>
#include <span>

// Byte-order loads from memory known to hold enough bytes.
inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t LoadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadU32LE(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t LoadU32BE(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Raises the format's own error; must not return.
using TShortReadHandler = void (*)();

class TBinaryCursor {
public:
    TBinaryCursor() = default;
    TBinaryCursor(const uint8_t* data, size_t size, TShortReadHandler onShortRead = nullptr)
        : FData(data), FSize(size), FOnShortRead(onShortRead)
    {
    }
    explicit TBinaryCursor(std::span<const uint8_t> data, TShortReadHandler onShortRead = nullptr)
        : TBinaryCursor(data.data(), data.size(), onShortRead)
    {
    }

    size_t Position() const { return FPos; }
    size_t Size() const { return FSize; }
    size_t Remaining() const { return FSize - FPos; }
    bool AtEnd() const { return FPos >= FSize; }
    const uint8_t* Data() const { return FData; }
    const uint8_t* Current() const { return FData + FPos; }

    // Each read raises EReadError when it would pass the end.
    uint8_t U8();
    uint16_t U16LE();
    uint16_t U16BE();
    uint32_t U32LE();
    uint32_t U32BE();
    int32_t I32LE() { return static_cast<int32_t>(U32LE()); }

    // The byte ahead bytes on, or -1 past the end; does not move.
    int Peek(size_t ahead = 0) const { return ahead < Remaining() ? FData[FPos + ahead] : -1; }

    void Read(void* buffer, size_t count);
    void Skip(size_t count);
    void Seek(size_t position);
    // Returns count bytes from here and moves past them.
    std::span<const uint8_t> Bytes(size_t count);
    // A cursor over the next count bytes; this cursor moves past them.
    TBinaryCursor Sub(size_t count);

private:
    void Need(size_t count) const;

    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FPos = 0;
    TShortReadHandler FOnShortRead = nullptr;
};
