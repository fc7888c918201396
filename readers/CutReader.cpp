#include "CutReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TCUTGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "CUT";
constexpr size_t kHeaderSize = 6;
constexpr size_t kMaxRun = 127;

// Palette files are read in blocks of 512 bytes; an entry never straddles
// two blocks: one that would start after byte 506 starts the next block.
constexpr size_t kBlockBytes = 512;
constexpr size_t kLastEntryStart = 506;
constexpr size_t kFirstEntry = 40;
constexpr size_t kEntryBytes = 6;
constexpr size_t kMaxEntries = 256;
// 256 entries take four blocks: 78 in the first, 85 in each further block.
constexpr size_t kMaxPaletteFileBytes = 4 * kBlockBytes;

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

// Colour words hold 0..max, max stated by the file (255 when it states
// none or more).
uint8_t ScaleColor(uint16_t value, uint16_t max)
{
    if (max == 0 || max >= 255)
        return static_cast<uint8_t>(value);
    return static_cast<uint8_t>((std::min<uint32_t>(value, max) * 255u + max / 2u) / max);
}

TPalette GreyRamp()
{
    TPalette palette(kMaxEntries);
    for (size_t i = 0; i < kMaxEntries; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    return palette;
}

// The first bytes of the file, as many as a full palette can take; empty
// when the file cannot be opened.
std::vector<uint8_t> ReadPaletteFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(kMaxPaletteFileBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// The palette file beside the picture: "name.pal", else "name.PAL".
std::string FindPaletteFile(const std::string& pictureName)
{
    std::error_code error;
    for (const char* extension : {".pal", ".PAL"}) {
        const std::string candidate = std::filesystem::path(pictureName).replace_extension(extension).string();
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return {};
}

} // namespace

TPalette ParseHaloPalette(std::span<const uint8_t> file)
{
    if (file.size() < kFirstEntry)
        return {};
    const size_t declared = static_cast<size_t>(LoadU16LE(file.data() + 12)) + 1;
    const uint16_t maxRed = LoadU16LE(file.data() + 14);
    const uint16_t maxGreen = LoadU16LE(file.data() + 16);
    const uint16_t maxBlue = LoadU16LE(file.data() + 18);
    TPalette palette;
    palette.reserve(std::min(declared, kMaxEntries));
    size_t at = kFirstEntry;
    while (palette.size() < std::min(declared, kMaxEntries)) {
        if (at % kBlockBytes > kLastEntryStart)
            at += kBlockBytes - at % kBlockBytes;
        if (at + kEntryBytes > file.size())
            break;
        const uint8_t* e = file.data() + at;
        palette.push_back({ScaleColor(LoadU16LE(e), maxRed), ScaleColor(LoadU16LE(e + 2), maxGreen),
                           ScaleColor(LoadU16LE(e + 4), maxBlue), 0});
        at += kEntryBytes;
    }
    return palette;
}

bool TCUTGraphic::ProbeMemory(std::span<const uint8_t>)
{
    return false;
}

void TCUTGraphic::LoadFromFile(const std::string& fileName)
{
    FPaletteFileName = FindPaletteFile(fileName);
    try {
        TReaderGraphic::LoadFromFile(fileName);
    } catch (...) {
        FPaletteFileName.clear();
        throw;
    }
    FPaletteFileName.clear();
}

bool TCUTGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || data.size() < kHeaderSize)
        return false;
    TImageProperties& p = FImageProperties;
    p.Width = LoadU16LE(data.data());
    p.Height = LoadU16LE(data.data() + 2);
    p.ColorModel = cmIndexed;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BitsPerPixel = 8;
    p.Compression = ckRLE;
    return true;
}

void TCUTGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    if (!ReadPropertiesFromMemory(data, imageIndex))
        ShortData();
    const int width = FImageProperties.Width, height = FImageProperties.Height;
    CheckImageSize(width, height, PixelLimit());
    // A row record takes its length word, the end marker and at least one
    // two-byte run per 127 pixels: data too short for that cannot fill the
    // image, whatever it declares.
    const size_t smallestRecord = 3 + 2 * ((static_cast<size_t>(width) + kMaxRun - 1) / kMaxRun);
    if (CheckedMul(static_cast<size_t>(height), smallestRecord) > data.size() - kHeaderSize)
        ShortData();

    TPalette palette;
    if (!FPaletteFileName.empty())
        palette = ParseHaloPalette(ReadPaletteFile(FPaletteFileName));
    if (palette.empty())
        palette = GreyRamp();
    SetPixelFormat(pf8bit);
    SetPalette(palette);
    SetSize(width, height);
    StartStage("Transfering...");

    // Each record starts with its length, the bytes after the length word;
    // its runs are decoded within it, so a damaged record cannot shift the
    // rows after it nor write past its row. A record that runs past the end
    // of the data means the file is cut short.
    TBinaryCursor cursor(data, ShortData);
    cursor.Skip(kHeaderSize);
    TCUTRLEDecoder decoder;
    for (int y = 0; y < height; ++y) {
        const size_t start = cursor.Position();
        const size_t length = cursor.U16LE();
        cursor.Skip(length);
        decoder.Decode(data.subspan(start, 2 + length), std::span<uint8_t>(ScanLine(y), static_cast<size_t>(width)));
        RowDone(y);
    }
    EndStage();
}
