#pragma once
// The chunk objects a PNG picture is made of. Each chunk keeps its body as
// read (or as last built) and knows how to read and write itself; the header
// chunk also holds the decoded image.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BinaryCursor.h"
#include "Bitmap.h"

class TPNGPicture;
class TStream;

// A chunk type as its four bytes in the file.
using TChunkName = std::array<char, 4>;

class TChunk {
public:
    explicit TChunk(TPNGPicture& owner);
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The type this class stands for ("IHDR"); empty for the plain chunk,
    // which takes its type from the file.
    static std::string StaticChunkType() { return {}; }
    virtual std::string ChunkType() const { return StaticChunkType(); }

    // Copies type and body; derived classes add their decoded fields.
    virtual void CopyFrom(const TChunk& source);
    // Reads the body and the CRC (stream positioned after the type); raises on
    // a CRC mismatch. Returns whether the chunk was taken.
    virtual bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length);
    // Writes the chunk as stored.
    virtual bool WriteTo(TStream& stream);

    const TChunkName& Name() const { return FName; }
    void SetName(const TChunkName& name) { FName = name; }
    std::string NameText() const { return std::string(FName.data(), FName.size()); }
    // The body, always allocated with one spare byte beyond BodySize.
    const uint8_t* Body() const { return FBody.data(); }
    uint32_t BodySize() const { return FBodySize; }
    void SetBody(const uint8_t* data, uint32_t size);
    TPNGPicture& OwnerImage() const { return FOwner; }

protected:
    // Writes length, type, data and the CRC of type and data.
    static void WriteChunkData(TStream& stream, const TChunkName& type, const uint8_t* data, uint32_t size);
    void ResizeBody(uint32_t size);
    uint8_t* MutableBody() { return FBody.data(); }

private:
    TPNGPicture& FOwner;
    TChunkName FName{};
    std::vector<uint8_t> FBody = std::vector<uint8_t>(1);
    uint32_t FBodySize = 0;
};

#define RASTIVA_PNG_CHUNK_TYPE(Text)                                                                                   \
public:                                                                                                                \
    static std::string StaticChunkType()                                                                               \
    {                                                                                                                  \
        return Text;                                                                                                   \
    }                                                                                                                  \
    std::string ChunkType() const override                                                                             \
    {                                                                                                                  \
        return StaticChunkType();                                                                                      \
    }

class TChunkIEND : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("IEND")
public:
    using TChunk::TChunk;
};

struct TRGBQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
};

// The decoded image. Without a display system it is held in memory the way a
// device-independent bitmap holds it: rows padded to 4 bytes, 1/4/8-bit
// indices into ColorTable or 24-bit blue, green, red; alpha apart. Rows are
// kept top row first.
struct TPngImage {
    int BitsPerPixel = 0;
    size_t Stride = 0;
    TPixelBytes Bits;
    std::array<TRGBQuad, 256> ColorTable{};
    TPixelBytes AlphaPlane; // Width x Height, colour types 4 and 6 only

    uint8_t* Row(int y) { return Bits.data() + static_cast<size_t>(y) * Stride; }
    const uint8_t* Row(int y) const { return Bits.data() + static_cast<size_t>(y) * Stride; }
};

class TChunkIHDR : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("IHDR")
public:
    explicit TChunkIHDR(TPNGPicture& owner);

    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    bool HasPalette() const { return ColorType == 0 || ColorType == 3 || ColorType == 4; }
    bool HasAlphaPlane() const { return ColorType == 4 || ColorType == 6; }
    // Re-creates the zero-filled image for the header fields.
    void AllocateImage();

    TPngImage Image;
};

class TChunkIDAT : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("IDAT")
public:
    using TChunk::TChunk;
    // Decodes the image data that starts here (PngReader.cpp).
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    // Encodes the header's image as one or more IDAT chunks (PngWriter.cpp).
    bool WriteTo(TStream& stream) override;
};

class TChunkPLTE : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("PLTE")
public:
    using TChunk::TChunk;
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    // The colours themselves live in the header's colour table.
    int Count = 0;
};

class TChunkgAMA : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("gAMA")
public:
    explicit TChunkgAMA(TPNGPicture& owner);
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;

    // Gamma x 100000.
    uint32_t Gamma() const;
    void SetGamma(uint32_t value);
};

class TChunktRNS : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("tRNS")
public:
    using TChunk::TChunk;
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    // Makes colour (RGB $00BBGGRR) the key of the header's colour type.
    void SetTransparentColor(uint32_t rgb);
    // The key sample at index 0..2 (16-bit, as stored) for grey and truecolour.
    uint16_t KeySample(int index) const;

    std::array<uint8_t, 256> AlphaValues{};
    bool KeyTransparency = false;
};

class TChunktIME : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("tIME")
public:
    using TChunk::TChunk;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunk {
    RASTIVA_PNG_CHUNK_TYPE("tEXt")
public:
    using TChunk::TChunk;
    void CopyFrom(const TChunk& source) override;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    std::string Keyword;
    std::string Text;
};

class TChunkzTXt : public TChunktEXt {
    RASTIVA_PNG_CHUNK_TYPE("zTXt")
public:
    using TChunktEXt::TChunktEXt;
    bool ReadFrom(TStream& stream, const TChunkName& type, uint32_t length) override;
    bool WriteTo(TStream& stream) override;

    // Inflated text beyond this is refused, so a small chunk cannot expand
    // into gigabytes.
    static constexpr size_t kMaxTextSize = size_t{1} << 20;
};

// The chunk classes by type, in registration order; a new chunk of the first
// class whose type matches, or nullptr when none does.
std::unique_ptr<TChunk> CreateRegisteredChunk(const TChunkName& type, TPNGPicture& owner);
// A chunk of the same class as source, owned by owner.
std::unique_ptr<TChunk> CreateChunkLike(const TChunk& source, TPNGPicture& owner);

TChunkName ChunkName(const char* text);

// A new chunk of class T carrying its type.
template <class T> std::unique_ptr<T> NewChunk(TPNGPicture& owner)
{
    auto chunk = std::make_unique<T>(owner);
    const std::string type = T::StaticChunkType();
    if (type.size() == 4)
        chunk->SetName(ChunkName(type.c_str()));
    return chunk;
}
void PutU32BE(uint8_t* p, uint32_t value);
