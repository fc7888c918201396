#include "PnmWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Bitmap32.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPpmGraphic, TDibGraphic)

namespace {

constexpr size_t kBufferSize = 4096;
// ASCII files keep their lines within 69 characters, as the format asks
// (at most 70).
constexpr int kMaxLineLength = 69;

// The decimal text of every sample value, so that ASCII output formats no
// number per sample and never follows the locale.
struct TDecimal {
    char Digits[3];
    uint8_t Length;
};

const std::array<TDecimal, 256>& Decimals()
{
    static const std::array<TDecimal, 256> table = [] {
        std::array<TDecimal, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            const auto result = std::to_chars(t[v].Digits, t[v].Digits + 3, v);
            t[v].Length = static_cast<uint8_t>(result.ptr - t[v].Digits);
        }
        return t;
    }();
    return table;
}

// Collects output in a fixed buffer and hands it to the stream in full
// blocks; WriteBuffer raises when the stream takes fewer bytes than offered.
class TPnmOutput {
public:
    explicit TPnmOutput(TStream& stream) : FStream(stream) {}

    void PutByte(uint8_t value)
    {
        if (FUsed == kBufferSize)
            Flush();
        FBuffer[FUsed++] = value;
    }

    void PutBytes(const void* data, size_t count)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (count > 0) {
            if (FUsed == kBufferSize)
                Flush();
            const size_t n = std::min(count, kBufferSize - FUsed);
            std::memcpy(FBuffer.data() + FUsed, bytes, n);
            FUsed += n;
            bytes += n;
            count -= n;
        }
    }

    void PutText(std::string_view text) { PutBytes(text.data(), text.size()); }

    // One sample of an ASCII file: numbers are separated by one space and a
    // line is broken before a number that would make it longer than the
    // limit. Image rows do not start new lines.
    void PutNumber(uint8_t value)
    {
        const TDecimal& d = Decimals()[value];
        if (d.Length + FColumn > kMaxLineLength) {
            PutByte('\n');
            FColumn = 0;
        }
        if (FColumn > 0)
            PutByte(' ');
        PutBytes(d.Digits, d.Length);
        FColumn += d.Length + 1;
    }

    void Flush()
    {
        if (FUsed > 0)
            FStream.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FUsed));
        FUsed = 0;
    }

private:
    TStream& FStream;
    std::array<uint8_t, kBufferSize> FBuffer;
    size_t FUsed = 0;
    int FColumn = 0;
};

// The palette indices of row y, one byte each.
void UnpackIndices(const TDibGraphic& image, int y, uint8_t* indices)
{
    const uint8_t* row = image.RowPointer(y);
    const int width = image.Width();
    switch (image.BitsPerPixel()) {
    case 1:
        for (int x = 0; x < width; ++x)
            indices[x] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            indices[x] = static_cast<uint8_t>((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
        break;
    default:
        std::memcpy(indices, row, static_cast<size_t>(width));
    }
}

// Brightness of every palette index; indices beyond the palette are black,
// as the image base draws them.
std::array<uint8_t, 256> PaletteLevels(const TPalette& palette)
{
    std::array<uint8_t, 256> levels{};
    for (size_t i = 0; i < palette.size() && i < levels.size(); ++i)
        levels[i] = DibLuminance(palette[i].Red, palette[i].Green, palette[i].Blue);
    return levels;
}

// The bitmap's sample (1 black, 0 white) of each index of a two-entry
// palette: the darker entry is black and the lighter white, whichever index
// holds them; two equally bright entries are both black or both white.
std::array<uint8_t, 256> BitmapInk(const TPalette& palette)
{
    const std::array<uint8_t, 256> levels = PaletteLevels(palette);
    std::array<uint8_t, 256> ink{};
    if (levels[0] == levels[1]) {
        ink[0] = ink[1] = levels[0] < 128 ? 1 : 0;
    } else {
        ink[0] = levels[0] < levels[1] ? 1 : 0;
        ink[1] = static_cast<uint8_t>(1 - ink[0]);
    }
    return ink;
}

// Writes the samples of one image row by row.
class TSampleWriter {
public:
    TSampleWriter(const TDibGraphic& image, TPnmOutput& out, char magic)
        : FImage(image), FOut(out), FMagic(magic), FRow(static_cast<size_t>(image.Width()) * 3)
    {
        if (magic == '1' || magic == '4')
            FValue = BitmapInk(image.LogPalette());
        else if (magic == '2' || magic == '5')
            FValue = PaletteLevels(image.LogPalette());
    }

    void WriteRow(int y)
    {
        switch (FMagic) {
        case '1':
        case '2':
            UnpackIndices(FImage, y, FRow.data());
            for (int x = 0; x < FImage.Width(); ++x)
                FOut.PutNumber(FValue[FRow[static_cast<size_t>(x)]]);
            break;
        case '3':
            FImage.ReadRowRgb(y, FRow.data());
            for (uint8_t sample : FRow)
                FOut.PutNumber(sample);
            break;
        case '4':
            WritePackedBitmapRow(y);
            break;
        case '5':
            UnpackIndices(FImage, y, FRow.data());
            for (int x = 0; x < FImage.Width(); ++x)
                FRow[static_cast<size_t>(x)] = FValue[FRow[static_cast<size_t>(x)]];
            FOut.PutBytes(FRow.data(), static_cast<size_t>(FImage.Width()));
            break;
        default:
            FImage.ReadRowRgb(y, FRow.data());
            FOut.PutBytes(FRow.data(), FRow.size());
        }
    }

private:
    // Eight pixels a byte, the first in the top bit; the unused low bits of
    // the last byte stay 0.
    void WritePackedBitmapRow(int y)
    {
        const int width = FImage.Width();
        UnpackIndices(FImage, y, FRow.data());
        uint8_t* packed = FRow.data();
        for (int x = 0; x < width; x += 8) {
            uint8_t byte = 0;
            const int end = std::min(width, x + 8);
            for (int i = x; i < end; ++i)
                byte = static_cast<uint8_t>(byte | (FValue[FRow[static_cast<size_t>(i)]] << (7 - (i - x))));
            *packed++ = byte; // never overtakes the indices still to be read
        }
        FOut.PutBytes(FRow.data(), static_cast<size_t>(packed - FRow.data()));
    }

    const TDibGraphic& FImage;
    TPnmOutput& FOut;
    const char FMagic;
    std::vector<uint8_t> FRow;
    std::array<uint8_t, 256> FValue{};
};

void WriteHeader(TPnmOutput& out, char magic, int width, int height)
{
    std::string header = {'P', magic, '\n'};
    header += "# Created By Rastiva\n";
    char number[16];
    header.append(number, std::to_chars(number, number + sizeof number, width).ptr);
    header += ' ';
    header.append(number, std::to_chars(number, number + sizeof number, height).ptr);
    header += '\n';
    if (magic != '1' && magic != '4')
        header += "255\n";
    out.PutText(header);
}

} // namespace

char TPpmGraphic::MagicDigit() const
{
    const bool binary = FMode != kAsciiMode;
    switch (ImageFormat()) {
    case ifBlackWhite:
        return binary ? '4' : '1';
    case ifGray16:
    case ifGray256:
        return binary ? '5' : '2';
    default:
        return binary ? '6' : '3';
    }
}

bool TPpmGraphic::CanLoad(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t magic[2] = {0, 0};
    const int64_t got = stream.Read(magic, 2);
    stream.SetPosition(start);
    return got == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
}

void TPpmGraphic::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty PNM image");
    const char magic = MagicDigit();
    TPnmOutput out(stream);
    WriteHeader(out, magic, Width(), Height());
    TSampleWriter samples(*this, out, magic);
    ResetProgress();
    for (int y = 0; y < Height(); ++y) {
        samples.WriteRow(y);
        ProgressPercent(y + 1, 0, Height());
    }
    if (magic <= '3')
        out.PutByte('\n');
    out.Flush();
}

void WritePixmapFrom32(const TBitmap32& image, uint8_t mode, TStream& stream)
{
    if (image.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty PNM image");
    const char magic = mode != TPpmGraphic::kAsciiMode ? '6' : '3';
    TPnmOutput out(stream);
    WriteHeader(out, magic, image.Width(), image.Height());
    std::vector<uint8_t> rgb(static_cast<size_t>(image.Width()) * 3);
    for (int y = 0; y < image.Height(); ++y) {
        const TColor32* in = image.ScanLine(y);
        uint8_t* sample = rgb.data();
        for (int x = 0; x < image.Width(); ++x, sample += 3) {
            sample[0] = RedComponent(in[x]);
            sample[1] = GreenComponent(in[x]);
            sample[2] = BlueComponent(in[x]);
        }
        if (magic == '6') {
            out.PutBytes(rgb.data(), rgb.size());
        } else {
            for (uint8_t value : rgb)
                out.PutNumber(value);
        }
    }
    if (magic == '3')
        out.PutByte('\n');
    out.Flush();
}
