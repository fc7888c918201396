#include "PcxWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "LittleEndianBuffer.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TPcxGraphic, TDibGraphic)

namespace {

constexpr int kMaxField = 65535;
constexpr uint8_t kPaletteBlockMark = 12;
constexpr size_t kOutputChunk = 64 * 1024;

// Bits per plane and number of planes of each image depth.
struct TPcxLayout {
    int BitsPerPlane;
    int Planes;
    size_t DataBytes;  // bytes a plane line needs for the pixels
    size_t PlaneBytes; // B: DataBytes rounded up to even
};

TPcxLayout LayoutFor(int bitsPerPixel, int width)
{
    TPcxLayout layout{};
    layout.BitsPerPlane = bitsPerPixel == 24 ? 8 : bitsPerPixel;
    layout.Planes = bitsPerPixel == 24 ? 3 : 1;
    layout.DataBytes = (static_cast<size_t>(layout.BitsPerPlane) * static_cast<size_t>(width) + 7) / 8;
    layout.PlaneBytes = layout.DataBytes + (layout.DataBytes & 1);
    return layout;
}

// Brightness of a palette entry, as PCX readers judge which of two colours is the "set" one.
int Brightness(const TPaletteEntry& e) { return 30 * e.Red + 60 * e.Green + 10 * e.Blue; }

// Collects encoded lines and hands them to the stream in large pieces,
// turning a short write into the writer's error.
class TPcxOutput {
public:
    explicit TPcxOutput(TStream& stream) : FStream(stream) { FBuffer.reserve(kOutputChunk); }
    void Append(const uint8_t* data, size_t count)
    {
        FBuffer.insert(FBuffer.end(), data, data + count);
        if (FBuffer.size() >= kOutputChunk)
            Flush();
    }
    // Run-length encodes a plane line straight into the buffer.
    void AppendEncoded(const uint8_t* line, size_t count)
    {
        const size_t start = FBuffer.size();
        FBuffer.resize(start + 2 * count);
        FBuffer.resize(start + PcxEncodeLine(line, count, FBuffer.data() + start));
        if (FBuffer.size() >= kOutputChunk)
            Flush();
    }
    void Flush()
    {
        if (FBuffer.empty())
            return;
        const auto count = static_cast<int64_t>(FBuffer.size());
        int64_t written = 0;
        try {
            written = FStream.Write(FBuffer.data(), count);
        } catch (const EStreamError&) {
            written = -1;
        }
        if (written != count)
            throw EGbmError("gbm_write failed.");
        FBuffer.clear();
    }

private:
    TStream& FStream;
    std::vector<uint8_t> FBuffer;
};

void CheckWritable(const TPcxGraphic& image, const TPcxLayout& layout)
{
    if (image.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty PCX image");
    if (image.Width() > kMaxField || image.Height() > kMaxField || layout.PlaneBytes > kMaxField)
        throw EInvalidGraphicOperation(
            Format("The image is too large for a PCX file (%d x %d; at most 65535 x 65535 pixels and 65535 bytes "
                   "a plane line)",
                   image.Width(), image.Height()));
}

void AppendHeader(TPcxOutput& out, const TPcxGraphic& image, const TPcxLayout& layout)
{
    TLittleEndianBuffer header;
    header.U8(10); // ZSoft
    header.U8(5);  // version 3.0 and later, with a 256-colour palette possible
    header.U8(1);  // run-length encoding
    header.U8(static_cast<uint8_t>(layout.BitsPerPlane));
    header.U16(0);
    header.U16(0);
    header.U16(static_cast<uint16_t>(image.Width() - 1));
    header.U16(static_cast<uint16_t>(image.Height() - 1));
    header.U16(static_cast<uint16_t>(std::clamp(image.HorzDpi(), 0, kMaxField)));
    header.U16(static_cast<uint16_t>(std::clamp(image.VertDpi(), 0, kMaxField)));
    // 4-bit images carry their colours here. For 1-bit images a set bit is
    // always the brighter colour, and black, white says so: ImageMagick reads
    // an all-zero palette here as white on black.
    TPalette palette(16);
    if (layout.BitsPerPlane == 4)
        std::copy_n(image.LogPalette().begin(), std::min<size_t>(16, image.LogPalette().size()), palette.begin());
    else if (layout.BitsPerPlane == 1)
        palette[1] = TPaletteEntry{255, 255, 255, 0};
    for (const TPaletteEntry& e : palette) {
        header.U8(e.Red);
        header.U8(e.Green);
        header.U8(e.Blue);
    }
    header.U8(0);
    header.U8(static_cast<uint8_t>(layout.Planes));
    header.U16(static_cast<uint16_t>(layout.PlaneBytes));
    header.U16(1); // colour or black and white palette
    for (int i = 0; i < 58; ++i)
        header.U8(0);
    out.Append(header.Bytes().data(), header.Size());
}

void AppendPaletteBlock(TPcxOutput& out, const TPalette& palette)
{
    std::vector<uint8_t> block(769, 0);
    block[0] = kPaletteBlockMark;
    for (size_t i = 0; i < std::min<size_t>(palette.size(), 256); ++i) {
        block[1 + i * 3] = palette[i].Red;
        block[2 + i * 3] = palette[i].Green;
        block[3 + i * 3] = palette[i].Blue;
    }
    out.Append(block.data(), block.size());
}

// Fills line (PlaneBytes long) with row y of an indexed image: the pixel
// bytes, inverted when asked, and zeros past the last pixel.
void FillIndexedLine(const TPcxGraphic& image, int y, const TPcxLayout& layout, bool invert, uint8_t* line)
{
    std::memcpy(line, image.RowPointer(y), layout.DataBytes);
    if (invert)
        for (size_t i = 0; i < layout.DataBytes; ++i)
            line[i] = static_cast<uint8_t>(~line[i]);
    const size_t usedBits = static_cast<size_t>(layout.BitsPerPlane) * static_cast<size_t>(image.Width());
    if (usedBits % 8 != 0)
        line[layout.DataBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - usedBits % 8));
    std::memset(line + layout.DataBytes, 0, layout.PlaneBytes - layout.DataBytes);
}

// Fills the three plane lines (red, green, blue, PlaneBytes each) of row y of a true colour image.
void FillTrueColorLines(const TPcxGraphic& image, int y, const TPcxLayout& layout, uint8_t* lines)
{
    uint8_t* red = lines;
    uint8_t* green = lines + layout.PlaneBytes;
    uint8_t* blue = lines + 2 * layout.PlaneBytes;
    const uint8_t* pixel = image.RowPointer(y);
    const int width = image.Width();
    for (int x = 0; x < width; ++x, pixel += 3) {
        blue[x] = pixel[0];
        green[x] = pixel[1];
        red[x] = pixel[2];
    }
    for (uint8_t* plane : {red, green, blue})
        std::memset(plane + layout.DataBytes, 0, layout.PlaneBytes - layout.DataBytes);
}

} // namespace

size_t PcxEncodeLine(const uint8_t* line, size_t count, uint8_t* out)
{
    size_t written = 0;
    for (size_t i = 0; i < count;) {
        const uint8_t value = line[i];
        size_t run = 1;
        while (run < 63 && i + run < count && line[i + run] == value)
            ++run;
        if (run > 1 || value >= 0xC0)
            out[written++] = static_cast<uint8_t>(0xC0 | run);
        out[written++] = value;
        i += run;
    }
    return written;
}

void TPcxGraphic::SaveToStream(TStream& stream)
{
    const TPcxLayout layout = Empty() ? TPcxLayout{} : LayoutFor(BitsPerPixel(), Width());
    CheckWritable(*this, layout);
    const size_t lineBytes = layout.PlaneBytes * static_cast<size_t>(layout.Planes);
    std::vector<uint8_t> lines(lineBytes);
    // Set bits of a 1-bit file mean the brighter colour.
    const bool invert = BitsPerPixel() == 1 && LogPalette().size() >= 2 &&
                        Brightness(LogPalette()[1]) < Brightness(LogPalette()[0]);

    TPcxOutput out(stream);
    ResetProgress();
    ProgressPercent(0, 0, Height());
    AppendHeader(out, *this, layout);
    for (int y = 0; y < Height(); ++y) {
        if (layout.Planes == 3)
            FillTrueColorLines(*this, y, layout, lines.data());
        else
            FillIndexedLine(*this, y, layout, invert, lines.data());
        for (int plane = 0; plane < layout.Planes; ++plane)
            out.AppendEncoded(lines.data() + static_cast<size_t>(plane) * layout.PlaneBytes, layout.PlaneBytes);
        ProgressPercent(y + 1, 0, Height());
    }
    if (BitsPerPixel() == 8)
        AppendPaletteBlock(out, LogPalette());
    out.Flush();
    ProgressPercent(1, 0, 1);
}
