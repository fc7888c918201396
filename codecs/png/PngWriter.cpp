// Writing: filling the picture from a bitmap, the file layout, the row
// encoders, the filter choice and the deflate stream cut into IDAT chunks.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "PngCodec.h"
#include "PngCrc.h"
#include "Stream.h"

// ---- filling from a bitmap ----

namespace {

// Builds the chunk list of an assigned image and returns its header, ready
// for the pixels.
TChunkIHDR& StartAssignedImage(TPNGPicture& png, int width, int height, int bitsPerPixel, bool transparent)
{
    // Clearing first drops every chunk of the previous picture. The chunks are added in file order
    // (IHDR, then PLTE for depths below 16, tRNS when transparent, IDAT, IEND), which is the order
    // SaveToStream writes them.
    png.ClearChunks();
    auto& list = png.ChunkList();
    list.Add(NewChunk<TChunkIHDR>(png));
    if (bitsPerPixel < 16)
        list.Add(NewChunk<TChunkPLTE>(png));
    if (transparent)
        list.Add(NewChunk<TChunktRNS>(png));
    list.Add(NewChunk<TChunkIDAT>(png));
    list.Add(NewChunk<TChunkIEND>(png));

    TChunkIHDR& header = png.HeaderChunk();
    header.Width = static_cast<uint32_t>(width);
    // A negative height, as a bottom-up bitmap gives it, is stored as its size: -480 becomes 480.
    header.Height = static_cast<uint32_t>(height < 0 ? -height : height);
    // Depths of 16 and above become 8-bit truecolour (type 2), and lower depths become palette
    // images (type 3). So 8 bpp gives depth 8, type 3, and 32 bpp gives depth 8, type 2.
    header.BitDepth = static_cast<uint8_t>(bitsPerPixel < 16 ? bitsPerPixel : 8);
    header.ColorType = bitsPerPixel < 16 ? 3 : 2;
    header.CompressionMethod = 0;
    header.FilterMethod = 0;
    header.InterlaceMethod = 0;
    // Storage is allocated only after every header field is set, and before any row is filled.
    header.AllocateImage();
    // The lookup finds no PLTE chunk for truecolour images. A palette holds 2^bits entries: 4 bpp
    // gives 16.
    if (auto* plte = list.ItemFromClass<TChunkPLTE>())
        plte->Count = 1 << bitsPerPixel;
    return header;
}

void FinishAssignedImage(TPNGPicture& png, bool transparent, TColor transparentColor)
{
    // The tRNS chunk exists exactly when transparent is set, because StartAssignedImage added it
    // under the same flag.
    if (transparent)
        png.ChunkList().ItemFromClass<TChunktRNS>()->SetTransparentColor(static_cast<uint32_t>(transparentColor));
}

// Writes three bytes per pixel in blue, green, red order and drops alpha. out must hold width * 3
// bytes.
void StoreBgrRow(const TColor32* pixels, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const TColor32 c = pixels[x];
        out[0] = BlueComponent(c);
        out[1] = GreenComponent(c);
        out[2] = RedComponent(c);
        out += 3;
    }
}

} // namespace

void TPNGPicture::AssignBitmapHandle(const TBitmap& bitmap, bool transparent, TColor transparentColor)
{
    const int bitsPerPixel = bitmap.BitsPerPixel();
    TChunkIHDR& header = StartAssignedImage(*this, bitmap.Width(), bitmap.Height(), bitsPerPixel, transparent);
    TPngImage& image = header.Image;
    if (bitsPerPixel < 16) {
        const TPalette& palette = bitmap.Palette();
        // Copies only as many entries as both tables hold, so a 16-entry palette fills the first
        // 16 slots and leaves the rest as allocated.
        for (size_t i = 0; i < palette.size() && i < image.ColorTable.size(); ++i)
            image.ColorTable[i] = TRGBQuad{palette[i].Blue, palette[i].Green, palette[i].Red, 0};
        // Copying the smaller of the two strides keeps either row from overrunning.
        const size_t rowBytes = std::min(bitmap.RowStride(), image.Stride);
        for (int y = 0; y < bitmap.Height(); ++y)
            std::memcpy(image.Row(y), bitmap.ScanLine(y), rowBytes);
    } else {
        // One 32-bit row buffer is reused for every row. ReadRow32 converts any bitmap of 16 bpp
        // or more to the same layout.
        std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
        for (int y = 0; y < bitmap.Height(); ++y) {
            bitmap.ReadRow32(y, row.data());
            StoreBgrRow(row.data(), bitmap.Width(), image.Row(y));
        }
    }
    FinishAssignedImage(*this, transparent, transparentColor);
}

void TPNGPicture::AssignBitmapHandle(const TBitmap32& bitmap, bool transparent, TColor transparentColor)
{
    // The working bitmap is 32-bit: it becomes 24-bit truecolour, its alpha dropped.
    TChunkIHDR& header = StartAssignedImage(*this, bitmap.Width(), bitmap.Height(), 32, transparent);
    for (int y = 0; y < bitmap.Height(); ++y)
        StoreBgrRow(bitmap.ScanLine(y), bitmap.Width(), header.Image.Row(y));
    FinishAssignedImage(*this, transparent, transparentColor);
}

void TPNGPicture::SaveToStream(TStream& stream)
{
    // The signature comes first, then each chunk in list order. WriteTo's result is not checked.
    stream.WriteBuffer(kPngSignature.data(), kPngSignature.size());
    for (size_t i = 0; i < FChunkList.Count(); ++i)
        FChunkList.Item(i)->WriteTo(stream);
}

// ---- image data ----

namespace {

// One PNG row of the pass's pixels, in file sample order.
class TRowEncoder {
public:
    // Keeps references only, so the header and the gamma table must outlive the encoder.
    TRowEncoder(const TChunkIHDR& header, const std::array<uint8_t, 256>& inverseGamma)
        : FHeader(header), FInverse(inverseGamma)
    {
    }

    // Encodes `pixels` pixels taken from columns startColumn, startColumn + columnStep, and so on.
    // For example, start 1, step 2 and 3 pixels reads columns 1, 3 and 5.
    void Encode(int y, int startColumn, int columnStep, uint32_t pixels, uint8_t* out) const
    {
        const uint8_t* row = FHeader.Image.Row(y);
        // The alpha plane stores one byte per pixel and Width bytes per row, so row y starts at y
        // * Width.
        const uint8_t* alpha = FHeader.HasAlphaPlane()
                                   ? FHeader.Image.AlphaPlane.data() + static_cast<size_t>(y) * FHeader.Width
                                   : nullptr;
        // A 16-bit sample is the stored 8-bit value as its high byte with a zero low byte: 200
        // gives 0xC8 0x00.
        const bool wide = FHeader.BitDepth == 16;
        switch (FHeader.ColorType) {
        case 0:
            if (wide) {
                for (uint32_t k = 0; k < pixels; ++k) {
                    out[k * 2] = row[startColumn + k * columnStep];
                    out[k * 2 + 1] = 0;
                }
                return;
            }
            // Grey of 8 bits or fewer is packed exactly like palette indices.
            [[fallthrough]];
        case 3:
            EncodePacked(row, startColumn, columnStep, pixels, out);
            return;
        case 2:
        case 6: {
            // Stored rows hold three bytes per pixel in B, G, R order. The samples are put back in
            // R, G, B order through the inverse gamma table, while alpha is not mapped. The fourth
            // slot is 255 when there is no alpha plane, and it is read only when there are 4
            // channels.
            const int channels = FHeader.ColorType == 6 ? 4 : 3;
            const int sampleBytes = wide ? 2 : 1;
            for (uint32_t k = 0; k < pixels; ++k) {
                const uint32_t x = startColumn + k * columnStep;
                const uint8_t* p = row + x * 3;
                uint8_t samples[4] = {FInverse[p[2]], FInverse[p[1]], FInverse[p[0]], alpha ? alpha[x] : uint8_t{255}};
                // Each pixel takes channels * sampleBytes bytes: 8 for type 6 at 16 bits, 3 for
                // type 2 at 8 bits.
                uint8_t* o = out + static_cast<size_t>(k) * channels * sampleBytes;
                for (int c = 0; c < channels; ++c) {
                    o[c * sampleBytes] = samples[c];
                    if (wide)
                        o[c * 2 + 1] = 0;
                }
            }
            return;
        }
        case 4:
            // Grey with alpha takes its grey from the row at one byte per pixel and its alpha from
            // the plane.
            for (uint32_t k = 0; k < pixels; ++k) {
                const uint32_t x = startColumn + k * columnStep;
                if (wide) {
                    out[k * 4] = row[x];
                    out[k * 4 + 1] = 0;
                    out[k * 4 + 2] = alpha[x];
                    out[k * 4 + 3] = 0;
                } else {
                    out[k * 2] = row[x];
                    out[k * 2 + 1] = alpha[x];
                }
            }
            return;
        // Any other colour type writes nothing into out.
        default:
            return;
        }
    }

private:
    // Indices and grey samples of 1, 4 and 8 bits, packed most significant first.
    void EncodePacked(const uint8_t* row, int startColumn, int columnStep, uint32_t pixels, uint8_t* out) const
    {
        const int depth = FHeader.Image.BitsPerPixel;
        // The byte count is rounded up: 5 pixels at 4 bits are 20 bits, which gives 3 bytes.
        const size_t bytes = (static_cast<size_t>(pixels) * depth + 7) / 8;
        // A full row with no skipped columns already has file packing, so it is copied whole.
        if (startColumn == 0 && columnStep == 1) {
            std::memcpy(out, row, bytes);
            return;
        }
        // Zeroed because each pixel is ORed into place.
        std::memset(out, 0, bytes);
        const int perByte = 8 / depth;
        const int mask = (1 << depth) - 1;
        for (uint32_t k = 0; k < pixels; ++k) {
            const uint32_t x = startColumn + k * columnStep;
            // Example at depth 4 (two pixels per byte): x = 3 is read from byte 1 with shift 8 -
            // 4*2 = 0, the low nibble. With k = 0 it lands in the high nibble of out[0].
            const int value = (row[x / perByte] >> (8 - depth * (x % perByte + 1))) & mask;
            out[k / perByte] |= static_cast<uint8_t>(value << (8 - depth * (k % perByte + 1)));
        }
    }

    const TChunkIHDR& FHeader;
    const std::array<uint8_t, 256>& FInverse;
};

// Returns whichever of left a, above b or upper-left c is nearest to a + b - c, with ties going to
// a, then b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is returned.
uint8_t PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    if (pb <= pc)
        return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// x is the current raw row, p the previous raw row, and d the byte distance to the same sample of
// the pixel to the left. Bytes within the first d use 0 for left and upper-left. Results wrap
// modulo 256.
void ApplyFilter(TPngFilter type, const uint8_t* x, const uint8_t* p, size_t rowBytes, size_t d, uint8_t* out)
{
    switch (type) {
    case pfSub:
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<uint8_t>(x[i] - (i >= d ? x[i - d] : 0));
        break;
    case pfUp:
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<uint8_t>(x[i] - p[i]);
        break;
    case pfAverage:
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<uint8_t>(x[i] - ((i >= d ? x[i - d] : 0) + p[i]) / 2);
        break;
    case pfPaeth:
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= d ? x[i - d] : 0;
            const int c = i >= d ? p[i - d] : 0;
            out[i] = static_cast<uint8_t>(x[i] - PaethPredictor(a, p[i], c));
        }
        break;
    case pfNone:
        std::memcpy(out, x, rowBytes);
        break;
    }
}

// Runs of equal bytes compress well: count positions that repeat one of
// the two bytes before them.
size_t FilterScore(const uint8_t* row, size_t rowBytes)
{
    size_t score = 0;
    // Starts at 2, so rows shorter than three bytes score 0.
    for (size_t k = 2; k < rowBytes; ++k)
        score += (row[k] == row[k - 1] || row[k] == row[k - 2]) ? 1 : 0;
    return score;
}

// Filters rows and chooses each row's filter type; every output row starts
// with its filter byte.
class TRowFilter {
public:
    // Bit t of the set selects filter type t, and type t also indexes its buffer. Only the
    // selected types get a buffer, plus None always. Each buffer is rowBytes + 1 bytes, with the
    // filter byte at index 0.
    TRowFilter(uint8_t filterSet, size_t rowBytes) : FSet(filterSet)
    {
        for (int t = pfSub; t <= pfPaeth; ++t)
            if (FSet & (1u << t))
                FOutput[t].assign(rowBytes + 1, 0);
        FOutput[pfNone].assign(rowBytes + 1, 0);
    }

    // Filters x against p (raw previous row), returns the chosen output.
    const uint8_t* Filter(const uint8_t* x, const uint8_t* p, size_t rowBytes, size_t d)
    {
        TPngFilter chosen = pfNone;
        // An empty set, or a set holding only None, writes the row unfiltered without scoring.
        if (FSet != 0 && FSet != FilterBit(pfNone)) {
            size_t best = 0;
            // x & (x - 1) clears the lowest set bit, so the result is zero exactly when one bit is
            // set: 0b0100 gives 0. A single type is used without scoring.
            const bool single = (FSet & (FSet - 1)) == 0;
            for (int t = pfNone; t <= pfPaeth; ++t) {
                if (!(FSet & (1u << t)))
                    continue;
                const auto type = static_cast<TPngFilter>(t);
                ApplyFilter(type, x, p, rowBytes, d, FOutput[t].data() + 1);
                if (single) {
                    chosen = type;
                    break;
                }
                const size_t score = FilterScore(FOutput[t].data() + 1, rowBytes);
                // Only a strictly higher score wins, so ties keep the earlier type. If every
                // candidate scores 0, chosen stays None and the row is written unfiltered even
                // when None is not in the set.
                if (score > best) {
                    best = score;
                    chosen = type;
                }
            }
        }
        if (chosen == pfNone)
            ApplyFilter(pfNone, x, p, rowBytes, d, FOutput[pfNone].data() + 1);
        // The returned pointer covers rowBytes + 1 bytes. It stays valid until the next Filter
        // call overwrites that buffer.
        FOutput[chosen][0] = static_cast<uint8_t>(chosen);
        return FOutput[chosen].data();
    }

private:
    uint8_t FSet;
    std::array<std::vector<uint8_t>, 5> FOutput;
};

// The deflate stream of the image data, written out as IDAT chunks of
// exactly 65535 bytes and one last shorter one.
class TIdatDeflater {
public:
    // The buffer is exactly one full IDAT chunk of data.
    TIdatDeflater(TStream& stream, int level) : FStream(stream), FBuffer(kBufferSize)
    {
        const int result = deflateInit(&FZ, level);
        if (result != Z_OK)
            RaiseDeflateError(result);
        // Set only after deflateInit succeeds, so the destructor never ends a stream that was
        // never started.
        FOpen = true;
        ResetOutput();
    }
    // Ends the stream when Finish was not reached, for example when a write or encode threw
    // partway through.
    ~TIdatDeflater()
    {
        if (FOpen)
            deflateEnd(&FZ);
    }
    TIdatDeflater(const TIdatDeflater&) = delete;
    TIdatDeflater& operator=(const TIdatDeflater&) = delete;

    void Feed(const uint8_t* data, size_t size)
    {
        FZ.next_in = const_cast<Bytef*>(data);
        FZ.avail_in = static_cast<uInt>(size);
        // deflate may stop when output fills. The full 65535-byte buffer is then written as one
        // chunk, and the loop continues until all input is consumed. Partial output waits for more
        // input or for Finish.
        while (FZ.avail_in > 0) {
            const int result = deflate(&FZ, Z_NO_FLUSH);
            if (result != Z_OK)
                RaiseDeflateError(result);
            if (FZ.avail_out == 0)
                WriteBuffer();
        }
    }

    void Finish()
    {
        // Z_FINISH is repeated while it returns Z_OK (output full) until it reports Z_STREAM_END.
        for (;;) {
            const int result = deflate(&FZ, Z_FINISH);
            if (result == Z_STREAM_END)
                break;
            if (result != Z_OK)
                RaiseDeflateError(result);
            if (FZ.avail_out == 0)
                WriteBuffer();
        }
        // Writes the last, shorter chunk, including a buffer that filled exactly on Z_STREAM_END.
        // When no bytes are pending, no empty chunk is written.
        if (FZ.avail_out < kBufferSize)
            WriteBuffer();
        // Cleared before deflateEnd so the destructor never ends the stream twice, even if
        // deflateEnd fails and raises.
        FOpen = false;
        const int result = deflateEnd(&FZ);
        if (result != Z_OK)
            RaiseDeflateError(result);
    }

private:
    static constexpr uInt kBufferSize = 65535;

    void ResetOutput()
    {
        FZ.next_out = FBuffer.data();
        FZ.avail_out = kBufferSize;
    }

    void WriteBuffer()
    {
        // A chunk is a 4-byte big-endian length, the type, the data, and a CRC over the type and
        // data.
        const uint32_t used = kBufferSize - FZ.avail_out;
        uint8_t head[8];
        PutU32BE(head, used);
        std::memcpy(head + 4, "IDAT", 4);
        uint8_t tail[4];
        PutU32BE(tail, PngCrcFinish(PngCrcUpdate(PngCrcUpdate(PngCrcStart(), "IDAT", 4), FBuffer.data(), used)));
        FStream.WriteBuffer(head, 8);
        FStream.WriteBuffer(FBuffer.data(), used);
        FStream.WriteBuffer(tail, 4);
        ResetOutput();
    }

    TStream& FStream;
    z_stream FZ{};
    bool FOpen = false;
    std::vector<uint8_t> FBuffer;
};

} // namespace

bool TChunkIDAT::WriteTo(TStream& stream)
{
    TPNGPicture& owner = OwnerImage();
    const TChunkIHDR& header = owner.HeaderChunk();
    const TRowLayout layout = owner.RowLayout();
    std::vector<uint8_t> current(layout.RowBytes + 1, 0);
    std::vector<uint8_t> previous(layout.RowBytes + 1, 0);
    TRowFilter filter(owner.FilterSet(), layout.RowBytes);
    const TRowEncoder encoder(header, owner.InverseGammaTable());
    TIdatDeflater deflater(stream, owner.CompressionLevel());

    // Encodes one pass: rows startRow, startRow + rowStep, and so on, each holding `pixels`
    // columns.
    auto encodeRows = [&](int startRow, int rowStep, int startColumn, int columnStep, uint32_t pixels) {
        const size_t rowBytes = PngRowBytes(header.ColorType, header.BitDepth, pixels);
        // An empty pass, such as a small image with an Adam7 pass that has no columns, contributes
        // no rows and no filter bytes.
        if (rowBytes == 0)
            return;
        // The first row of each pass is filtered against zeros, as it has no previous row.
        std::fill(previous.begin(), previous.end(), 0);
        for (uint32_t y = startRow; y < header.Height; y += rowStep) {
            encoder.Encode(static_cast<int>(y), startColumn, columnStep, pixels, current.data());
            const uint8_t* out = filter.Filter(current.data(), previous.data(), rowBytes, layout.FilterDistance);
            deflater.Feed(out, rowBytes + 1);
            // Swapping makes this row's raw bytes the next row's previous row without copying.
            // Encode then overwrites the old buffer.
            std::swap(current, previous);
        }
    };

    // With interlacing, the seven Adam7 passes are encoded in order into one deflate stream.
    if (owner.InterlaceMethod() == 1) {
        for (const TAdam7Pass& pass : kAdam7Passes)
            encodeRows(pass.StartRow, pass.RowStep, pass.StartColumn, pass.ColumnStep, PassColumns(pass, header.Width));
    } else {
        encodeRows(0, 1, 0, 1, header.Width);
    }
    // Finish is called once, after all rows. If an exception leaves earlier, the deflater's
    // destructor ends the stream instead.
    deflater.Finish();
    return true;
}
