#include "PcdReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPCDGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "PCD";
constexpr size_t kSectorBytes = 2048;
// Anything this short cannot hold a pack's header sectors.
constexpr size_t kMinPackBytes = 6144;
constexpr size_t kImagePackTagAt = 2048;
constexpr size_t kRotationAt = 3586;
constexpr size_t kOverviewCountAt = 10;
constexpr int kBaseWidth = 192; // Base/16, level 0
constexpr int kBaseHeight = 128;
constexpr int kHighestLevel = 5;       // 64Base
constexpr int kHighestStoredLevel = 2; // Base
// First sector of each stored level: Base/16, Base/4, Base.
constexpr std::array<size_t, 3> kLevelSector = {4, 23, 96};
// Photo YCC luma weights of red, green and blue.
constexpr std::array<float, 3> kLumaWeights = {0.2125f, 0.7154f, 0.0721f};

[[noreturn]] void ShortData()
{
    throw EInvalidGraphic(Format("Stream read error in %s file.", kFormatName));
}

bool StartsWith(std::span<const uint8_t> data, size_t at, const char* text)
{
    const size_t length = std::strlen(text);
    return data.size() >= at + length && std::memcmp(data.data() + at, text, length) == 0;
}

bool IsOverviewPack(std::span<const uint8_t> data)
{
    return StartsWith(data, 0, "PCD_OPA");
}

bool IsImagePack(std::span<const uint8_t> data)
{
    return StartsWith(data, kImagePackTagAt, "PCD");
}

int LevelOf(int imageIndex)
{
    return std::clamp(imageIndex, 0, kHighestLevel);
}

// The three planes of a picture, each Width x Height with rows Width bytes
// apart. Chroma fills only its top-left quarter until it is doubled. Luma is
// read through LumaRows: straight from the file for a stored level, from the
// Luma plane for a level doubled from Base.
struct TYccPlanes {
    size_t Width = 0;
    size_t Height = 0;
    std::vector<uint8_t> Luma, Chroma1, Chroma2;
    std::vector<const uint8_t*> LumaRows;

    TYccPlanes(size_t width, size_t height, bool ownLuma)
        : Width(width), Height(height), Luma(ownLuma ? CheckedMul(width, height) : 0),
          Chroma1(CheckedMul(width, height)), Chroma2(Chroma1.size()), LumaRows(height)
    {
        if (ownLuma)
            for (size_t y = 0; y < height; ++y)
                LumaRows[y] = Luma.data() + y * width;
    }
    bool OwnsLuma() const { return !Luma.empty(); }
    static uint8_t* Row(std::vector<uint8_t>& plane, size_t y, size_t stride) { return plane.data() + y * stride; }
};

// Takes a stored level (blocks of two luma rows, then one row of each chroma
// plane at half width) into the planes' top-left corners.
void ReadStoredLevel(std::span<const uint8_t> stored, size_t width, size_t height, TYccPlanes& planes,
                     const std::function<void(size_t)>& blockDone)
{
    const size_t half = width / 2;
    const uint8_t* in = stored.data();
    for (size_t block = 0; block < height / 2; ++block) {
        for (size_t y : {2 * block, 2 * block + 1}) {
            if (planes.OwnsLuma())
                std::memcpy(TYccPlanes::Row(planes.Luma, y, planes.Width), in, width);
            else
                planes.LumaRows[y] = in;
            in += width;
        }
        std::memcpy(TYccPlanes::Row(planes.Chroma1, block, planes.Width), in, half);
        std::memcpy(TYccPlanes::Row(planes.Chroma2, block, planes.Width), in + half, half);
        in += 2 * half;
        blockDone(block);
    }
}

// One source row to the even row below it, doubled across: from the right,
// so that the row may be its own source.
void DoubleRow(const uint8_t* source, uint8_t* target, size_t width)
{
    target[2 * width - 1] = source[width - 1];
    target[2 * width - 2] = source[width - 1];
    for (size_t x = width - 1; x-- > 0;) {
        const unsigned left = source[x], right = source[x + 1];
        target[2 * x + 1] = static_cast<uint8_t>((left + right + 1) / 2);
        target[2 * x] = static_cast<uint8_t>(left);
    }
}

// The odd row between two doubled even rows above and below.
void MiddleRow(const uint8_t* above, const uint8_t* below, uint8_t* target, size_t width2)
{
    for (size_t x = 0; x + 2 < width2; x += 2) {
        target[x] = static_cast<uint8_t>((above[x] + below[x] + 1) / 2);
        target[x + 1] = static_cast<uint8_t>((above[x] + above[x + 2] + below[x] + below[x + 2] + 2) / 4);
    }
    target[width2 - 2] = static_cast<uint8_t>((above[width2 - 2] + below[width2 - 2] + 1) / 2);
    target[width2 - 1] = static_cast<uint8_t>((above[width2 - 1] + below[width2 - 1] + 1) / 2);
}

// Converts the planes row by row into the bitmap, turned by the rotation
// code: 1 a quarter turn counter-clockwise, 3 clockwise, 0 and 2 as stored.
void TransferPlanes(TYccPlanes& planes, uint8_t rotation, TBitmap& bitmap, TColorManager& colors,
                    const std::function<void(int)>& rowDone)
{
    const bool portrait = rotation == 1 || rotation == 3;
    std::vector<uint8_t> turned(portrait ? planes.Width * 3 : 0);
    std::vector<uint8_t*> scanLines(static_cast<size_t>(bitmap.Height()));
    for (size_t y = 0; y < scanLines.size(); ++y)
        scanLines[y] = bitmap.ScanLine(static_cast<int>(y));
    for (size_t y = 0; y < planes.Height; ++y) {
        const std::array<const uint8_t*, 3> row = {planes.LumaRows[y], TYccPlanes::Row(planes.Chroma1, y, planes.Width),
                                                   TYccPlanes::Row(planes.Chroma2, y, planes.Width)};
        if (!portrait) {
            colors.ConvertLine(row, scanLines[y], planes.Width);
        } else {
            colors.ConvertLine(row, turned.data(), planes.Width);
            // Counter-clockwise: the row becomes column y read upwards;
            // clockwise: column Height - 1 - y read downwards.
            const size_t column = rotation == 1 ? y : planes.Height - 1 - y;
            for (size_t x = 0; x < planes.Width; ++x) {
                const size_t line = rotation == 1 ? planes.Width - 1 - x : x;
                std::memcpy(scanLines[line] + column * 3, turned.data() + x * 3, 3);
            }
        }
        rowDone(static_cast<int>(y));
    }
}

} // namespace

void DoublePcdPlane(uint8_t* plane, size_t stride, size_t width, size_t height)
{
    if (width == 0 || height == 0)
        return;
    // Bottom up, so that no source row is overwritten before it is doubled.
    for (size_t y = height; y-- > 0;)
        DoubleRow(plane + y * stride, plane + 2 * y * stride, width);
    for (size_t y = 0; y + 1 < height; ++y)
        MiddleRow(plane + 2 * y * stride, plane + (2 * y + 2) * stride, plane + (2 * y + 1) * stride, 2 * width);
    std::memcpy(plane + (2 * height - 1) * stride, plane + (2 * height - 2) * stride, 2 * width);
}

bool TPCDGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    return data.size() > kMinPackBytes && (IsOverviewPack(data) || IsImagePack(data));
}

bool TPCDGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex) || !ProbeMemory(data))
        return false;
    TImageProperties& p = FImageProperties;
    p.IsOverview = IsOverviewPack(data);
    const int level = p.IsOverview ? 0 : LevelOf(imageIndex);
    p.Rotation = static_cast<uint8_t>(data[kRotationAt] & 3);
    p.Width = kBaseWidth << level;
    p.Height = kBaseHeight << level;
    if (p.Rotation == 1 || p.Rotation == 3)
        std::swap(p.Width, p.Height);
    p.ColorModel = cmPhotoYCC;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    p.BitsPerPixel = 24;
    p.Compression = level > kHighestStoredLevel ? ckPCDHuffman : ckNone;
    p.ImageCount = p.IsOverview ? LoadU16BE(data.data() + kOverviewCountAt) : 5;
    return true;
}

void TPCDGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    // An overview pack holds thumbnails in a layout of its own, not a picture
    // this reader decodes.
    if (!ReadPropertiesFromMemory(data, imageIndex) || FImageProperties.IsOverview)
        RaiseInvalidFormat(kFormatName);
    StartStage("Preparing...");
    const int level = LevelOf(imageIndex);
    const int storedLevel = std::min(level, kHighestStoredLevel);
    const size_t width = static_cast<size_t>(kBaseWidth) << level;
    const size_t height = static_cast<size_t>(kBaseHeight) << level;
    const size_t storedWidth = static_cast<size_t>(kBaseWidth) << storedLevel;
    const size_t storedHeight = static_cast<size_t>(kBaseHeight) << storedLevel;
    const bool portrait = FImageProperties.Rotation == 1 || FImageProperties.Rotation == 3;
    CheckImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height), PixelLimit());

    // The whole stored level must be there before anything is allocated.
    TBinaryCursor cursor(data, ShortData);
    cursor.Seek(kLevelSector[static_cast<size_t>(storedLevel)] * kSectorBytes);
    const std::span<const uint8_t> stored = cursor.Bytes(storedWidth * storedHeight * 3 / 2);

    FColorManager.SetSourceColorModel(cmPhotoYCC);
    FColorManager.SetSourceBitsPerSample(8);
    FColorManager.SetSourceSamplesPerPixel(3);
    FColorManager.SetTargetColorModel(cmBGR);
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetTargetSamplesPerPixel(3);
    FColorManager.SetYCbCrValues(kLumaWeights, 2, 2);
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (portrait)
        SetSize(static_cast<int>(height), static_cast<int>(width));
    else
        SetSize(static_cast<int>(width), static_cast<int>(height));
    TYccPlanes planes(width, height, level > storedLevel);
    EndStage();

    StartStage("Loading data...");
    const TRect firstRow = Rect(0, 0, Width(), 1);
    ReadStoredLevel(stored, storedWidth, storedHeight, planes, [&](size_t block) {
        Progress(TProgressStage::psRunning, static_cast<int>(2 * block * 100 / storedHeight), false, firstRow, "");
    });
    EndStage();

    // Levels above Base are interpolated only: the Huffman-coded corrections
    // stored after Base are not applied, so no correction decoder is made.
    StartStage("Upsampling...");
    for (int from = storedLevel; from < level; ++from) {
        const size_t w = static_cast<size_t>(kBaseWidth) << from, h = static_cast<size_t>(kBaseHeight) << from;
        DoublePcdPlane(planes.Luma.data(), width, w, h);
        DoublePcdPlane(planes.Chroma1.data(), width, w / 2, h / 2);
        DoublePcdPlane(planes.Chroma2.data(), width, w / 2, h / 2);
        Progress(TProgressStage::psRunning, (from - storedLevel + 1) * 100 / (level - storedLevel + 1), false, firstRow,
                 "");
    }
    DoublePcdPlane(planes.Chroma1.data(), width, width / 2, height / 2);
    DoublePcdPlane(planes.Chroma2.data(), width, width / 2, height / 2);
    EndStage();

    StartStage("Transfering...");
    TransferPlanes(planes, FImageProperties.Rotation, *this, FColorManager, [&](int row) {
        Progress(TProgressStage::psRunning, static_cast<int>(row * 100 / static_cast<int>(height)), true,
                 Rect(0, row, Width(), row + 1), "");
    });
    EndStage();
}
