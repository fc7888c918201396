#pragma once
// Small Windows metafiles (WMF) and enhanced metafiles (EMF) built record by
// record, for tests of metafile playback and of damaged records.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

inline void PutU16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// Records of 16-bit words after the 18-byte header; Bytes() adds the end
// record and, when asked, the 22-byte placeable header.
class TWmfBuilder {
public:
    TWmfBuilder& Record(uint16_t function, std::initializer_list<int> words)
    {
        PutU32(FRecords, static_cast<uint32_t>(3 + words.size()));
        FLargestRecord = std::max(FLargestRecord, static_cast<uint32_t>(3 + words.size()));
        PutU16(FRecords, function);
        for (int word : words)
            PutU16(FRecords, static_cast<uint32_t>(word) & 0xFFFF);
        return *this;
    }
    // A solid brush and an invisible pen, selected; colour as 0x00BBGGRR.
    TWmfBuilder& SolidFillNoOutline(uint32_t color)
    {
        Record(0x02FC, {0, static_cast<int>(color & 0xFFFF), static_cast<int>(color >> 16), 0}); // brush, object 0
        Record(0x012D, {0});
        Record(0x02FA, {5, 0, 0, 0, 0}); // PS_NULL pen, object 1
        return Record(0x012D, {1});
    }
    TWmfBuilder& Rectangle(int left, int top, int right, int bottom)
    {
        return Record(0x041B, {bottom, right, top, left});
    }
    std::vector<uint8_t> Bytes(bool endRecord = true) const
    {
        std::vector<uint8_t> records = FRecords;
        if (endRecord)
            PutU32(records, 3), PutU16(records, 0);
        std::vector<uint8_t> out;
        PutU16(out, 1);
        PutU16(out, 9);
        PutU16(out, 0x0300);
        PutU32(out, static_cast<uint32_t>((18 + records.size()) / 2));
        PutU16(out, 2); // objects
        PutU32(out, FLargestRecord);
        PutU16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }
    std::vector<uint8_t> Placeable(int left, int top, int right, int bottom, int unitsPerInch) const
    {
        std::vector<uint8_t> out;
        const uint32_t words[10] = {0xCDD7, 0x9AC6, 0, static_cast<uint32_t>(left) & 0xFFFF,
                                    static_cast<uint32_t>(top) & 0xFFFF, static_cast<uint32_t>(right) & 0xFFFF,
                                    static_cast<uint32_t>(bottom) & 0xFFFF, static_cast<uint32_t>(unitsPerInch),
                                    0, 0};
        uint32_t checksum = 0;
        for (uint32_t word : words) {
            PutU16(out, word);
            checksum ^= word;
        }
        PutU16(out, checksum);
        const std::vector<uint8_t> body = Bytes();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    std::vector<uint8_t> FRecords;
    uint32_t FLargestRecord = 8; // in words
};

// Records of 32-bit values after a 108-byte header whose frame makes a
// picture of width x height pixels at 96 dots per inch.
class TEmfBuilder {
public:
    TEmfBuilder(int width, int height) : FWidth(width), FHeight(height) {}
    TEmfBuilder& Record(uint32_t type, std::initializer_list<int64_t> values)
    {
        PutU32(FRecords, type);
        PutU32(FRecords, static_cast<uint32_t>(8 + 4 * values.size()));
        for (int64_t value : values)
            PutU32(FRecords, static_cast<uint32_t>(value));
        ++FCount;
        return *this;
    }
    TEmfBuilder& SolidFillNoOutline(uint32_t color)
    {
        Record(39, {1, 0, color, 0}); // CREATEBRUSHINDIRECT, handle 1
        Record(37, {1});              // SELECTOBJECT
        return Record(37, {0x80000008}); // the stock null pen
    }
    TEmfBuilder& Rectangle(int left, int top, int right, int bottom)
    {
        return Record(43, {left, top, right, bottom});
    }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> records = FRecords;
        for (uint32_t value : {14u, 20u, 0u, 16u, 20u})
            PutU32(records, value);
        std::vector<uint8_t> out;
        const auto frame = [](int pixels) { return static_cast<uint32_t>((pixels * 2540 + 48) / 96); };
        for (uint32_t value : {1u, 108u, 0u, 0u, static_cast<uint32_t>(FWidth - 1), static_cast<uint32_t>(FHeight - 1),
                               0u, 0u, frame(FWidth), frame(FHeight), 0x464D4520u, 0x10000u,
                               static_cast<uint32_t>(108 + records.size()), static_cast<uint32_t>(FCount + 2)})
            PutU32(out, value);
        PutU16(out, 2); // handles
        PutU16(out, 0);
        for (uint32_t value : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u, 0u, 0u, 0u, 508000u, 285750u})
            PutU32(out, value);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

private:
    int FWidth, FHeight;
    int FCount = 0;
    std::vector<uint8_t> FRecords;
};

} // namespace testsupport
