#pragma once
// The decompressors of the reader family: one small object per load, held by
// the reader while it decodes.
//
// Every decoder reads from a bounded source and writes into a bounded target
// and stops at whichever end comes first, or earlier where its format says so
// (an end-of-row marker, a pixel count). It never reads or writes outside the
// two spans, whatever the data, and reports how far it got on both sides; the
// reader compares that with what it asked for and treats a short result as
// damaged data. Packets are taken whole: a run cut short by the target still
// consumes its packet (as far as the source holds it), so the source stays on
// a packet boundary.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ReaderTypes.h"

struct z_stream_s;

struct TDecodeResult {
    size_t Consumed = 0; // bytes read from the source
    size_t Produced = 0; // bytes written to the target
};

class TDecoder {
public:
    virtual ~TDecoder() = default;

    // Decodes from the start of source into the start of target. What ends
    // a call besides the ends of the two spans depends on the decoder.
    virtual TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) = 0;
    virtual void StartDecoding() {}
    virtual void FinishDecoding() {}
};

// The bytes of a Targa run-length pixel of pixelDepthBits (8, 15, 16, 24 or
// 32), for the decoder here and the Targa writer's encoder; any other depth
// raises EGraphicCompression.
size_t TargaPixelBytes(int pixelDepthBits);

// Targa run-length packets of whole pixels (1, 2, 3 or 4 bytes); the
// writer's encoder is writers/TargaRleEncoder.h.
class TTargaRLEDecoder : public TDecoder {
public:
    // 8, 15, 16, 24 or 32; any other depth raises EGraphicCompression.
    explicit TTargaRLEDecoder(int pixelDepthBits);

    // Decodes until pixelCount pixels are produced or either buffer ends; a
    // packet that would run past the count is cut at it.
    TDecodeResult DecodePixels(std::span<const uint8_t> source, std::span<uint8_t> target, size_t pixelCount);

    // As many whole pixels as target holds.
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;

private:
    size_t FPixelBytes;
};

// PCX: fills the whole target.
class TPCXRLEDecoder : public TDecoder {
public:
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
};

// SGI: one row, up to its end-of-row marker (consumed with it); samples of
// 8 or 16 bits, the 16-bit ones copied as stored (big-endian).
class TSGIRLEDecoder : public TDecoder {
public:
    // 8 or 16; any other value raises EGraphicCompression.
    explicit TSGIRLEDecoder(int bitsPerSample);
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;

private:
    TDecodeResult Decode8(std::span<const uint8_t> source, std::span<uint8_t> target) const;
    TDecodeResult Decode16(std::span<const uint8_t> source, std::span<uint8_t> target) const;

    int FBitsPerSample;
};

// Dr. Halo: one row record, its two-byte length and then runs up to the end
// marker; Consumed points just past the marker, where the next record starts.
class TCUTRLEDecoder : public TDecoder {
public:
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
};

// Paintshop Pro: runs until the source (the packed size) is used up.
class TPSPRLEDecoder : public TDecoder {
public:
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
};

// Alias/Wavefront: runs until the source (the packed size) is used up.
class TRLADecoder : public TDecoder {
public:
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
};

// PackBits: the source is the packed size, the target the unpacked size.
class TPackbitsRLEDecoder : public TDecoder {
public:
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
};

// zlib streams (with zlib headers). Decode runs inflate once with the flush
// mode over the bytes given; once a call ends the stream or fails, Status()
// stays non-zero and further calls do nothing (unless the automatic reset
// flag restarts the stream at each call). Data errors do not raise: the
// reader checks Status() and the bytes produced.
class TLZ77Decoder : public TDecoder {
public:
    TLZ77Decoder(int flushMode, bool autoReset);
    ~TLZ77Decoder() override;
    TLZ77Decoder(const TLZ77Decoder&) = delete;
    TLZ77Decoder& operator=(const TLZ77Decoder&) = delete;

    // Raise EGraphicCompression "LZ77 decompression error." when zlib fails;
    // Decode raises it too when the stream was not started.
    void StartDecoding() override;
    TDecodeResult Decode(std::span<const uint8_t> source, std::span<uint8_t> target) override;
    void FinishDecoding() override;

    // The zlib result of the last inflate (or reset); 0 at creation.
    int Status() const { return FStatus; }
    // What the last Decode left of its source and target.
    size_t AvailableInput() const;
    size_t AvailableOutput() const;

private:
    std::unique_ptr<z_stream_s> FStream;
    int FFlushMode;
    bool FAutoReset;
    bool FStarted = false;
    int FStatus = 0;
};
