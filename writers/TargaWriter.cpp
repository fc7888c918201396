#include "TargaWriter.h"

#include <vector>

#include "Bitmap32.h"
#include "Exceptions.h"
#include "LittleEndianBuffer.h"
#include "Stream.h"
#include "TargaRleEncoder.h"

namespace {

constexpr uint8_t kTopFirst = 0x20;  // descriptor bit 5: the first stored row is the top row
constexpr uint8_t kAlphaBits = 0x08; // descriptor bits 0-3: alpha bits per pixel
constexpr int kMaxDimension = 65535;

void CheckTargaSize(int width, int height)
{
    if (width > kMaxDimension || height > kMaxDimension)
        throw EInvalidGraphicOperation(Format("The image is too large for a Targa file (%d x %d; at most 65535 x 65535)",
                                              width, height));
}

// The encoder of format's rows (8, 15, 24 or 32 bits).
TTargaRLEEncoder EncoderFor(const TBitmap& format)
{
    return TTargaRLEEncoder(format.BitsPerPixel());
}

// The header of an RLE file of format's rows (8, 15, 24 or 32 bits), top row
// first, with the 256-entry colour map of an 8-bit one.
std::vector<uint8_t> TargaHeader(const TBitmap& format, int height)
{
    const size_t pixelBytes = EncoderFor(format).PixelBytes();
    const bool mapped = pixelBytes == 1;
    TLittleEndianBuffer header;
    header.U8(0);
    header.U8(mapped ? 1 : 0);
    header.U8(mapped ? 9 : 10);
    header.U16(0);
    header.U16(mapped ? 256 : 0);
    header.U8(mapped ? 24 : 0);
    header.U16(0);
    header.U16(0);
    header.U16(static_cast<uint16_t>(format.Width()));
    header.U16(static_cast<uint16_t>(height));
    header.U8(static_cast<uint8_t>(pixelBytes * 8));
    header.U8(kTopFirst | (pixelBytes == 4 ? kAlphaBits : 0));
    std::vector<uint8_t> out = header.Bytes();
    if (mapped) {
        const TPalette& palette = format.Palette();
        for (size_t i = 0; i < 256; ++i) {
            const TPaletteEntry e = i < palette.size() ? palette[i] : TPaletteEntry{};
            out.insert(out.end(), {e.Blue, e.Green, e.Red});
        }
    }
    return out;
}

// Writes header, then height RLE-packed rows of format's width and depth:
// packRow(y, encoder, packed) packs row y into packed and returns the bytes
// it took. The stream gathers the rows into large writes.
template <class PackRow>
void WriteTargaRows(TStream& stream, const std::vector<uint8_t>& header, const TBitmap& format, int height,
                    PackRow packRow)
{
    const TTargaRLEEncoder encoder = EncoderFor(format);
    const size_t rowBytes = static_cast<size_t>(format.Width()) * encoder.PixelBytes();
    std::vector<uint8_t> packed(2 * rowBytes + 2);
    stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    for (int y = 0; y < height; ++y) {
        const size_t written = packRow(y, encoder, std::span<uint8_t>(packed));
        stream.WriteBuffer(packed.data(), static_cast<int64_t>(written));
    }
}

} // namespace

void TTargaGraphic::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty Targa image");
    CheckTargaSize(Width(), Height());
    // 1- and 4-bit images go out as 8-bit, 5-6-5 ones as 5-5-5: on a copy, so
    // that saving leaves this bitmap as it is.
    const TPixelFormat format = PixelFormat();
    TBitmap converted;
    const TBitmap* image = this;
    if (format != pf8bit && format != pf15bit && format != pf24bit && format != pf32bit) {
        converted = *this;
        converted.SetPixelFormat(format == pf1bit || format == pf4bit ? pf8bit
                                 : format == pf16bit                  ? pf15bit
                                                                      : pf32bit);
        image = &converted;
    }
    TRect rect = Rect(0, 0, Width(), 1);
    Progress(TProgressStage::psStarting, 0, false, rect, "Preparing...");
    const std::vector<uint8_t> header = TargaHeader(*image, image->Height());
    Progress(TProgressStage::psEnding, 100, true, rect, "");
    Progress(TProgressStage::psStarting, 0, false, rect, "Transfering...");
    WriteTargaRows(stream, header, *image, image->Height(),
                   [&](int y, const TTargaRLEEncoder& encoder, std::span<uint8_t> packed) {
                       Progress(TProgressStage::psRunning, 0, false, rect, "");
                       rect = Rect(rect.Left, rect.Top + 1, rect.Right, rect.Bottom + 1);
                       const size_t width = static_cast<size_t>(image->Width());
                       return encoder.EncodeRow(
                           std::span<const uint8_t>(image->ScanLine(y), width * encoder.PixelBytes()), width, packed);
                   });
    Progress(TProgressStage::psEnding, 100, true, rect, "");
}

void WriteTargaFrom32(const TBitmap32& image, TPixelFormat format, bool opaque, TStream& stream)
{
    if (format != pf24bit && format != pf32bit)
        throw EInvalidGraphicOperation("Rows are converted only to 24 or 32 bits per pixel");
    if (image.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty Targa image");
    CheckTargaSize(image.Width(), image.Height());
    // One row of the stored format converts each row as a whole bitmap would.
    TBitmap row;
    row.SetPixelFormat(format);
    row.SetSize(image.Width(), 1);
    const std::vector<uint8_t> header = TargaHeader(row, image.Height());
    const size_t width = static_cast<size_t>(image.Width());
    WriteTargaRows(stream, header, row, image.Height(),
                   [&](int y, const TTargaRLEEncoder& encoder, std::span<uint8_t> packed) {
                       if (format == pf24bit)
                           return encoder.EncodeRow32(std::span<const uint32_t>(image.ScanLine(y), width), packed);
                       row.WriteRow32(0, image.ScanLine(y));
                       uint8_t* pixels = row.ScanLine(0);
                       if (opaque)
                           MakeOpaque(pixels, width);
                       return encoder.EncodeRow(std::span<const uint8_t>(pixels, width * 4), width, packed);
                   });
}
