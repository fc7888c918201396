#pragma once
// The types the reader family shares: the facts a reader reads from a file's
// header before it decodes (image properties, colour model, compression), and
// the errors of the colour manager and the decoders.

#include <cstdint>

#include "Exceptions.h"

// How a file lays out its samples; shared by the readers and the colour manager.
enum TColorModel : uint8_t {
    cmUnknown = 0,
    cmIndexed = 1,
    cmIndexedAlpha = 2,
    cmGray = 3,
    cmGrayAlpha = 4,
    cmRGB = 5,
    cmRGBA = 6,
    cmBGR = 7,
    cmBGRA = 8,
    cmCMY = 9,
    cmCMYK = 10,
    cmCIELab = 11,
    cmITULab = 12,
    cmLogL = 13,
    cmLogLuv = 14,
    cmYCbCr = 15,
    cmPhotoYCC = 16,
};

enum TCompressionKind : uint8_t {
    ckUnknown = 0,
    ckNone = 1,
    ckRLE = 2, // a format's own run-length scheme
    ckPackBits = 3,
    ckLZW = 4,
    ckFax3 = 5,
    ckFax3_2D = 6,
    ckHuffmanRLE = 7,
    ckFax4 = 8,
    ckRLEW = 9,
    ckDeflate = 10,
    ckJPEG = 11,
    ckOldJPEG = 12,
    ckThunderScan = 13,
    ckNeXT = 14,
    ckIT8CTPad = 15,
    ckIT8LW = 16,
    ckIT8MP = 17,
    ckIT8BL = 18,
    ckPixarFilm = 19,
    ckPixarLog = 20,
    ckDCS = 21,
    ckJBIG = 22,
    ckPCDHuffman = 23,
};

// Bits of TImageProperties::Flags.
enum TImageFlag : uint8_t {
    ofTiled = 1,
    ofBigEndian = 2,    // 16-bit samples stored high byte first
    ofMinIsWhite = 4,
    ofReversedBits = 8, // bit order of bytes reversed
    ofUseGamma = 16,    // file gamma to be applied
};

// The header facts every reader fills in before decoding (each what its format has).
struct TImageProperties {
    uint32_t Version = 0;
    uint8_t Flags = 0; // TImageFlag bits
    int32_t Width = 0;
    int32_t Height = 0;
    TColorModel ColorModel = cmUnknown;
    uint8_t BitsPerSample = 0;
    uint8_t SamplesPerPixel = 0;
    uint8_t BitsPerPixel = 0;
    TCompressionKind Compression = ckUnknown;
    float Gamma = 1.0f; // 1.0 when the file states none
    float XResolution = 0;
    float YResolution = 0;
    bool Interlaced = false;
    bool HasAlpha = false;
    uint32_t ImageCount = 0;
    bool IsOverview = false;
    uint8_t Rotation = 0;
    bool BottomUp = false;
    uint8_t FilterMethod = 0;
    uint16_t Orientation = 0;
    bool operator==(const TImageProperties&) const = default;
};

// Raised by the colour manager.
RASTIVA_EXCEPTION(EColorConversionError, Exception);
// Raised by the decoders.
RASTIVA_EXCEPTION(EGraphicCompression, Exception);
