/*
 * Builds PNG files byte by byte and takes written ones apart, for both reader and writer tests.
 * Chunk frames a body with its length and a zlib CRC, while IhdrBody, Deflate, Signature and
 * Concat put whole (or damaged) files together. ParseChunks splits a file back into chunks,
 * checking each CRC and the total length through gtest expectations, and ConcatIdat with Inflate
 * recovers the filtered scanlines. LoadFromBytes and SaveToBytes run the codec through an
 * in-memory stream, and DecodeWithLibpng merges two pngtopnm runs into one RGBA image.
 */
#pragma once
// Helpers of the PNG tests: PNG files built chunk by chunk (so damaged ones
// can be made on purpose), the chunks of a written file, and libpng's view
// of a file through netpbm's pngtopnm.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "Stream.h"
#include "TestSupport.h"
#include "png/PngCodec.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// Appends four bytes, high byte first: 0x12345678 becomes 12 34 56 78.
inline void PutBE(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

// Reads four bytes as a big-endian value; the caller must make sure four bytes exist.
inline uint32_t GetBE(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One chunk with zlib's CRC (independent of the codec's own).
inline Bytes Chunk(const std::string& type, const Bytes& data)
{
    // The frame is 4 length bytes, 4 type bytes, the data and a 4-byte CRC over type and data;
    // type must have at least four characters.
    Bytes out(12 + data.size());
    const auto size = static_cast<uint32_t>(data.size());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (size != 0) // a null buffer would restart the CRC
        crc = crc32(crc, data.data(), static_cast<uInt>(size));
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        out[4 + i] = static_cast<uint8_t>(type[i]);
        out[8 + size + i] = static_cast<uint8_t>(static_cast<uint32_t>(crc) >> (24 - 8 * i));
    }
    if (size != 0)
        std::memcpy(out.data() + 8, data.data(), size);
    return out;
}

// IHDR body of 13 bytes, with compression and filter methods fixed at 0.
inline Bytes IhdrBody(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0)
{
    Bytes b;
    PutBE(b, w);
    PutBE(b, h);
    b.insert(b.end(), {depth, colorType, 0, 0, interlace});
    return b;
}

// zlib-format stream at level 6; the buffer is sized to compressBound and then shrunk to the
// written length.
inline Bytes Deflate(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

// Inflates in 64 KiB steps while inflate returns Z_OK; any other result ends the loop, only
// Z_STREAM_END passes the expectation, and the output gathered so far is returned either way.
inline Bytes Inflate(const Bytes& packed)
{
    z_stream z{};
    inflateInit(&z);
    Bytes out;
    uint8_t buf[65536];
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    return out;
}

inline Bytes Signature()
{
    return {137, 80, 78, 71, 13, 10, 26, 10};
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ChunkInfo {
    std::string Type;
    Bytes Data;
    uint32_t Crc = 0;
};

// The chunks of a PNG file, in order; the CRCs are checked with zlib.
inline std::vector<ChunkInfo> ParseChunks(const Bytes& file)
{
    std::vector<ChunkInfo> chunks;
    EXPECT_GE(file.size(), 8u);
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        ChunkInfo c;
        const uint32_t len = GetBE(&file[pos]);
        c.Type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        c.Data.assign(file.begin() + pos + 8, file.begin() + pos + 8 + len);
        c.Crc = GetBE(&file[pos + 8 + len]);
        uLong crc = crc32(0, &file[pos + 4], 4 + len);
        EXPECT_EQ(c.Crc, crc) << c.Type;
        chunks.push_back(std::move(c));
        pos += 12 + len;
    }
    EXPECT_EQ(pos, file.size());
    return chunks;
}

// Joins the IDAT data in file order, giving the single zlib stream that was split across chunks.
inline Bytes ConcatIdat(const std::vector<ChunkInfo>& chunks)
{
    Bytes data;
    for (const auto& c : chunks)
        if (c.Type == "IDAT")
            data.insert(data.end(), c.Data.begin(), c.Data.end());
    return data;
}

inline Bytes SaveToBytes(TPNGPicture& png)
{
    TMemoryStream out;
    png.SaveToStream(out);
    return out.Bytes();
}

inline void LoadFromBytes(TPNGPicture& png, const Bytes& data)
{
    TMemoryStream in(data);
    png.LoadFromStream(in);
}

// A PNM file of any maxval, 16-bit samples reduced to their high byte (as
// the codec keeps them), lower maxvals scaled to 0..255.
inline testsupport::RasterImage ParsePnmHighByte(const Bytes& data)
{
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < data.size()) {
            const char ch = static_cast<char>(data[pos]);
            if (ch == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(ch))) {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += ch;
                ++pos;
            }
        }
        return t;
    };
    testsupport::RasterImage img;
    const std::string magic = token();
    img.Channels = magic == "P5" ? 1 : 3;
    img.Width = std::stoi(token());
    img.Height = std::stoi(token());
    // P4 has no maxval line and pads each row to whole bytes, so a width of 19 takes 3 bytes.
    if (magic == "P4") { // netpbm writes 1-bit grey as a bitmap, 1 for black
        ++pos;
        const size_t rowBytes = (static_cast<size_t>(img.Width) + 7) / 8;
        img.Channels = 1;
        for (int y = 0; y < img.Height; ++y)
            for (int x = 0; x < img.Width; ++x) {
                const bool black = (data.at(pos + y * rowBytes + x / 8) >> (7 - x % 8)) & 1;
                img.Samples.push_back(black ? 0 : 255);
            }
        return img;
    }
    const int maxval = std::stoi(token());
    ++pos;
    const size_t count = static_cast<size_t>(img.Width) * img.Height * img.Channels;
    img.Samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (maxval > 255)
            img.Samples[i] = data.at(pos + 2 * i);
        else
            img.Samples[i] = static_cast<uint8_t>(data.at(pos + i) * 255 / maxval);
    }
    return img;
}

// libpng's decoding of a file as RGBA (alpha 255 where the file has none).
inline testsupport::RasterImage DecodeWithLibpng(const std::string& path)
{
    using namespace testsupport;
    // pngtopnm runs twice, once for colour and once with -alpha for the alpha map; a grey colour
    // image is copied into all three colour channels.
    const std::string colour = RunOutput("pngtopnm " + Quote(path) + " 2>/dev/null");
    const std::string alpha = RunOutput("pngtopnm -alpha " + Quote(path) + " 2>/dev/null");
    const RasterImage c = ParsePnmHighByte(Bytes(colour.begin(), colour.end()));
    const RasterImage a = ParsePnmHighByte(Bytes(alpha.begin(), alpha.end()));
    RasterImage out;
    out.Width = c.Width;
    out.Height = c.Height;
    out.Channels = 4;
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) {
            for (int ch = 0; ch < 3; ++ch)
                out.Samples.push_back(c.At(x, y, c.Channels == 1 ? 0 : ch));
            out.Samples.push_back(a.At(x, y, 0));
        }
    return out;
}

// A photo-like test pattern: smooth gradients with a little texture.
inline TBitmap32 Pattern(int w, int h)
{
    // Red and green ramp across and down, blue has texture, and alpha is x + y cut to 8 bits;
    // max(w - 1, 1) avoids a division by zero for one-pixel sizes.
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y,
                       Color32(static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                               static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)),
                               static_cast<uint8_t>((x * 7 + y * 13) ^ (x * y)), static_cast<uint8_t>(x + y)));
    return b;
}

} // namespace pngtest
