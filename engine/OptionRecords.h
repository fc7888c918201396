#pragma once
// The per-format options the options pages edit, the settings file keeps and
// a run copies into its engine.

#include <array>
#include <cstdint>
#include <string>

#include "Colors.h"

// Bits of TJPEGOptions::Extensions, one output file per set bit, in this order.
enum TJpegExtensionBit : uint8_t {
    jeJpg = 1,
    jeJpeg = 2,
    jeJpe = 4,
    jeJfif = 8,
};

// The JPEG extensions in the order their files are written.
struct TJpegExtension {
    uint8_t Bit;
    const char* Extension; // with the dot
};
inline constexpr std::array<TJpegExtension, 4> kJpegExtensions = {{
    {jeJpg, ".jpg"},
    {jeJpeg, ".jpeg"},
    {jeJpe, ".jpe"},
    {jeJfif, ".jfif"},
}};

struct TJPEGOptions {
    uint8_t Quality = 70;
    bool ProgressiveEncoding = false;
    bool Smoothing = true;
    bool Grayscale = false;
    uint8_t Extensions = jeJpg;
    bool operator==(const TJPEGOptions&) const = default;
};

struct TGIFOptions {
    bool IsTransparent = false;
    TColor BackColor = 0xFFFFFF;
    uint8_t Compression = 0; // 0 LZW, 1 RLE
    bool operator==(const TGIFOptions&) const = default;
};

struct TPNGOptions {
    uint8_t CompressionLevel = 7;
    uint8_t InterlaceMethod = 0; // 0 none, 1 Adam7
    bool UseCustomColor = false;
    TColor BackColor = 0xFFFFFF;
    bool operator==(const TPNGOptions&) const = default;
};

struct TTIFOptions {
    uint8_t Compression = 5; // 5 ZLib, 6 JPEG
    uint8_t CompressionQuality = 70;
    bool operator==(const TTIFOptions&) const = default;
};

// What a run does with an output name that is already taken.
enum TExistingFiles : uint8_t {
    efReplace = 0, // write over it, as the desktop program always has
    efSkip = 1,    // leave the row unconverted
    efRename = 2,  // write "photo (1).png", "photo (2).png", ...
};

// Every option value of a run, together.
struct TConvertOptions {
    TColor MetaBackColor = 0xFFFFFF;
    TColor IconBackColor = 0xFFFFFF;
    TJPEGOptions JpegOptions;
    TGIFOptions GifOptions;
    TPNGOptions PngOptions;
    TTIFOptions TifOptions;
    int32_t Jp2Quality = 70;
    uint8_t TgaPixelFormat = pf24bit; // 5, 6 or 7
    uint8_t PpmMode = 1;             // 0 ASCII, 1 binary
    // The largest image a source may declare, in pixels; 0: as large as the
    // program can address. Checked before anything is allocated.
    int32_t MaxPixels = 178956970;
    // What a run does when an output file already exists (TExistingFiles).
    uint8_t ExistingFiles = 0;
    // Outputs take the modification time of their source.
    bool KeepTime = false;
    // Turn JPEG and TIFF sources upright by their camera orientation tag.
    bool AutoOrient = true;
    // Copy the source's EXIF, XMP and ICC profile into JPEG, PNG and TIFF outputs.
    bool KeepMetadata = false;
    bool operator==(const TConvertOptions&) const = default;
};

// The settings file's whole content: the destination, the start counter and
// every option value.
struct TSettings {
    bool SameDirectory = true;
    std::string OutputPath; // with a trailing separator; empty: beside each source
    int StartCount = 0;
    TConvertOptions Options;
    bool operator==(const TSettings&) const = default;
};
