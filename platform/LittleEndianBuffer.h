#pragma once
// Little-endian bytes of file headers and records, gathered in memory before
// they go to the stream in one write.

#include <cstdint>
#include <vector>

#include "Stream.h"

class TLittleEndianBuffer {
public:
    void U8(uint8_t value) { FBytes.push_back(value); }
    void U16(uint16_t value)
    {
        FBytes.push_back(static_cast<uint8_t>(value));
        FBytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void I16(int value) { U16(static_cast<uint16_t>(static_cast<int16_t>(value))); }
    void U32(uint32_t value)
    {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    size_t Size() const { return FBytes.size(); }

    void FlushTo(TStream& stream)
    {
        stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
        FBytes.clear();
    }

private:
    std::vector<uint8_t> FBytes;
};
