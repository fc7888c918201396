#pragma once
// A read cursor over a block of memory that refuses to read past its end.
// Readers parse headers and records through it instead of raw pointers.

#include <cstddef>
#include <cstdint>
#include <span>

class TBinaryCursor {
public:
    TBinaryCursor() = default;
    TBinaryCursor(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    explicit TBinaryCursor(std::span<const uint8_t> data) : FData(data.data()), FSize(data.size()) {}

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
    int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
    int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
    int32_t I32BE() { return static_cast<int32_t>(U32BE()); }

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
};
