// Reading: the chunk loop, the compressed image data spread over IDAT
// chunks, unfiltering, Adam7 and the conversion of rows into the image.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "PngCodec.h"
#include "PngCrc.h"
#include "Stream.h"

namespace {

// Compares exactly four bytes, case included. The name needs no terminator, and the case of each
// letter carries the chunk's properties.
bool IsType(const TChunkName& name, const char* text)
{
    return std::memcmp(name.data(), text, 4) == 0;
}

} // namespace

void TPNGPicture::LoadFromStream(TStream& stream)
{
    // Clearing first resets the gamma tables as well, so nothing from an earlier picture survives
    // into the new one.
    ClearChunks();
    uint8_t signature[8];
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kPngSignature.data(), 8) != 0)
        throw EPNGInvalidFileHeader(pngmsg::InvalidFileHeader);

    bool idatRead = false;
    for (;;) {
        uint8_t head[8];
        // Each chunk begins with an 8-byte head: a big-endian length followed by the four-byte
        // type.
        if (stream.Read(head, 8) != 8)
            throw EPngUnexpectedEnd(pngmsg::UnexpectedEnd);
        const uint32_t length = LoadU32BE(head);
        const TChunkName type = {static_cast<char>(head[4]), static_cast<char>(head[5]), static_cast<char>(head[6]),
                                 static_cast<char>(head[7])};
        const bool isHeader = IsType(type, "IHDR");
        if (FChunkList.Count() == 0 && !isHeader)
            throw EPNGIHDRNotFirst(pngmsg::IHDRNotFirst);
        // A second header would re-create the image under chunks that
        // describe the first one.
        if (FChunkList.Count() != 0 && isHeader)
            throw EPngInvalidIHDR(pngmsg::InvalidIHDR);
        const bool isData = IsType(type, "IDAT");
        // cHRM chunks, and any IDAT after the first one, are skipped as length data bytes plus 4
        // CRC bytes. The first IDAT's ReadFrom already consumes every following IDAT chunk that
        // the zlib stream spans.
        if (IsType(type, "cHRM") || (isData && idatRead)) {
            stream.Seek(static_cast<int64_t>(length) + 4, TSeekOrigin::soCurrent);
            continue;
        }
        std::unique_ptr<TChunk> chunk = CreateRegisteredChunk(type, *this);
        if (!chunk) {
            // Bit 0x20 of the first type byte (a lowercase letter) marks an ancillary chunk. An
            // unknown critical chunk stops the load, while an unknown ancillary chunk is kept as a
            // plain TChunk.
            if ((static_cast<uint8_t>(type[0]) & 0x20) == 0)
                throw EPNGUnknownCriticalChunk(pngmsg::UnknownCriticalChunk);
            chunk = std::make_unique<TChunk>(*this);
        }
        TChunk& added = *chunk;
        // The chunk is listed before it reads itself, so IDAT's ReadFrom can reach the header at
        // item 0 through its owner. The reference kept above stays valid after the move.
        FChunkList.Add(std::move(chunk));
        added.ReadFrom(stream, type, length);
        idatRead = idatRead || isData;
        // A stream that ends before IEND fails on the next head read with EPngUnexpectedEnd.
        if (IsType(type, "IEND"))
            break;
    }
    if (!idatRead)
        throw EPNGNoImageData(pngmsg::NoImageData);
}

void TPNGPicture::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    // The buffered reader lets the many small head and CRC reads avoid going straight to the file.
    TBufferedReadStream stream(file);
    LoadFromStream(stream);
}

namespace {

// The zlib stream of the image data, read across as many IDAT chunks as it
// spans, with each chunk's CRC checked as its end is passed.
class TIdatInflater {
public:
    // LoadFromStream has already read the first chunk's head, so only its length is passed in. The
    // running CRC starts with the type name because a PNG chunk's CRC covers its type and its
    // data.
    TIdatInflater(TStream& stream, uint32_t firstLength)
        : FStream(stream), FRemaining(firstLength), FBuffer(kBufferSize)
    {
        const int result = inflateInit(&FZ);
        if (result != Z_OK)
            RaiseInflateError(result);
        FCrc = PngCrcUpdate(PngCrcStart(), "IDAT", 4);
    }
    ~TIdatInflater() { inflateEnd(&FZ); }
    TIdatInflater(const TIdatInflater&) = delete;
    TIdatInflater& operator=(const TIdatInflater&) = delete;

    // Inflates up to size bytes into out; fewer when the data runs out.
    size_t Read(uint8_t* out, size_t size)
    {
        FZ.next_out = out;
        FZ.avail_out = static_cast<uInt>(size);
        // Each pass either moves into the next IDAT chunk, refills the input buffer or inflates,
        // until out is full.
        while (FZ.avail_out > 0) {
            // Reaching this point means the zlib stream ended while the image still wants bytes.
            if (FStreamEnded) // the zlib stream is complete, yet the image wants more
                throw EPNGMissingMultipleIDAT(pngmsg::MissingMultipleIDAT);
            // A chunk that is fully consumed, including a zero-length one, leads straight to the
            // next chunk head.
            if (FRemaining == 0 && FZ.avail_in == 0)
                NextChunk();
            // A refill that fails means the stream gave no more bytes, so the short count is
            // returned.
            if (FZ.avail_in == 0 && !FillInput())
                break;
            const int result = inflate(&FZ, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                FStreamEnded = true;
            else if (result != Z_OK)
                RaiseInflateError(result); // negative results, and a dictionary no PNG may ask for
        }
        return size - FZ.avail_out;
    }

    // Passes the rest of the current chunk and checks its CRC.
    void Finish()
    {
        // Bytes of the chunk that the image did not need still go through FillInput so that they
        // join the CRC; they are then dropped by zeroing avail_in.
        while (FRemaining > 0 && FillInput())
            FZ.avail_in = 0;
        // The stream is left just past this chunk's CRC, where LoadFromStream reads the next chunk
        // head.
        CheckCrc();
    }

private:
    static constexpr uInt kBufferSize = 65535;

    bool FillInput()
    {
        // A read never passes the end of the current chunk or exceeds the buffer, and 65535 fits
        // zlib's uInt.
        const auto want = static_cast<int64_t>(std::min<uint32_t>(FRemaining, kBufferSize));
        const int64_t got = want > 0 ? FStream.Read(FBuffer.data(), want) : 0;
        if (got <= 0)
            return false;
        FCrc = PngCrcUpdate(FCrc, FBuffer.data(), static_cast<size_t>(got));
        FRemaining -= static_cast<uint32_t>(got);
        FZ.next_in = FBuffer.data();
        FZ.avail_in = static_cast<uInt>(got);
        return true;
    }

    void CheckCrc()
    {
        uint8_t stored[4];
        // The stored CRC is big-endian and is compared with the finished value of the running
        // register.
        if (FStream.Read(stored, 4) != 4 || LoadU32BE(stored) != PngCrcFinish(FCrc))
            throw EPngInvalidCRC(pngmsg::InvalidCRC);
    }

    void NextChunk()
    {
        CheckCrc();
        uint8_t head[8];
        if (FStream.Read(head, 8) != 8)
            throw EPngUnexpectedEnd(pngmsg::UnexpectedEnd);
        // A chunk of any other type in the middle of the image data means image data is missing.
        if (std::memcmp(head + 4, "IDAT", 4) != 0)
            throw EPNGMissingMultipleIDAT(pngmsg::MissingMultipleIDAT);
        FRemaining = LoadU32BE(head);
        // The CRC restarts with the type name for the new chunk.
        FCrc = PngCrcUpdate(PngCrcStart(), "IDAT", 4);
    }

    TStream& FStream;
    uint32_t FRemaining;
    std::vector<uint8_t> FBuffer;
    z_stream FZ{};
    uint32_t FCrc = 0;
    bool FStreamEnded = false;
};

// The Paeth predictor of left a, above b and upper left c, without branches.
inline uint8_t PaethPredictor(int a, int b, int c)
{
    // Ties go to a, then b, then c. With a = 10, b = 20 and c = 15, pa = 5, pb = 5 and pc = 0, so
    // c = 15 is chosen.
    const int pa = std::abs(b - c);     // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);     // |p - b|
    const int pc = std::abs(a + b - 2 * c); // |p - c|
    const int ab = pa <= pb ? a : b;
    const int pab = pa <= pb ? pa : pb;
    return static_cast<uint8_t>(pab <= pc ? ab : c);
}

// The first d bytes of a row have no left neighbour (0); the loops treat
// them apart so that the rest runs without a test per byte.
void Unfilter(uint8_t type, uint8_t* x, const uint8_t* p, size_t rowBytes, size_t d)
{
    // Capping the head at rowBytes keeps the first loops inside rows shorter than one pixel
    // distance.
    const size_t head = std::min(d, rowBytes);
    switch (type) {
    case 1:
        // Sub leaves the first d bytes unchanged, since their left neighbour counts as 0.
        for (size_t i = d; i < rowBytes; ++i)
            x[i] = static_cast<uint8_t>(x[i] + x[i - d]);
        break;
    case 2:
        // Up needs no split: on the first row of a pass p is all zeros.
        for (size_t i = 0; i < rowBytes; ++i)
            x[i] = static_cast<uint8_t>(x[i] + p[i]);
        break;
    case 3:
        for (size_t i = 0; i < head; ++i)
            x[i] = static_cast<uint8_t>(x[i] + (p[i] >> 1));
        // The sum is taken in int before the shift, so 200 + 100 gives 150 and not a wrapped byte.
        for (size_t i = d; i < rowBytes; ++i)
            x[i] = static_cast<uint8_t>(x[i] + ((x[i - d] + p[i]) >> 1));
        break;
    case 4:
        for (size_t i = 0; i < head; ++i)
            x[i] = static_cast<uint8_t>(x[i] + p[i]); // the predictor of (0, b, 0) is b
        for (size_t i = d; i < rowBytes; ++i)
            x[i] = static_cast<uint8_t>(x[i] + PaethPredictor(x[i - d], p[i], p[i - d]));
        break;
    default:
        break; // None, and unknown types, leave the row as it is
    }
}

// Places decoded PNG rows into the image.
class TRowConverter {
public:
    TRowConverter(TChunkIHDR& header, const std::array<uint8_t, 256>& gamma) : FHeader(header), FGamma(gamma) {}

    void Convert(const uint8_t* src, uint32_t y, uint32_t startColumn, uint32_t columnStep, uint32_t pixels)
    {
        TPngImage& image = FHeader.Image;
        uint8_t* row = image.Row(static_cast<int>(y));
        uint8_t* alpha =
            FHeader.HasAlphaPlane() ? image.AlphaPlane.data() + static_cast<size_t>(y) * FHeader.Width : nullptr;
        const uint8_t depth = FHeader.BitDepth;
        const size_t sampleBytes = depth == 16 ? 2 : 1;
        switch (FHeader.ColorType) {
        case 0:
        case 3:
            if (depth == 16) {
                // For 16-bit grey or index samples, only the first, high byte of each big-endian
                // pair is kept.
                for (uint32_t k = 0; k < pixels; ++k)
                    row[startColumn + k * columnStep] = src[k * 2];
            } else if (depth != 2 && columnStep == 1) {
                std::memcpy(row, src, (static_cast<size_t>(pixels) * depth + 7) / 8);
            } else {
                PlacePacked(src, row, startColumn, columnStep, pixels);
            }
            return;
        case 2:
        case 6: {
            // 16-bit RGBA pixels take 8 bytes, with red, green, blue and alpha at offsets 0, 2, 4
            // and 6, and only those high bytes are used.
            const size_t pixelBytes = sampleBytes * (FHeader.ColorType == 6 ? 4 : 3);
            for (uint32_t k = 0; k < pixels; ++k) {
                const uint8_t* s = src + k * pixelBytes;
                const uint32_t x = startColumn + k * columnStep;
                uint8_t* d = row + static_cast<size_t>(x) * 3;
                // The image stores blue, green, red, each through the gamma table, while alpha is
                // taken without gamma.
                d[0] = FGamma[s[2 * sampleBytes]];
                d[1] = FGamma[s[sampleBytes]];
                d[2] = FGamma[s[0]];
                if (alpha)
                    alpha[x] = s[3 * sampleBytes];
            }
            return;
        }
        // Grey with alpha keeps its grey as an index into the gamma-mapped ramp of FillGreyRamp,
        // and its alpha goes to the plane that colour type 4 always has.
        case 4:
            for (uint32_t k = 0; k < pixels; ++k) {
                const uint8_t* s = src + k * 2 * sampleBytes;
                const uint32_t x = startColumn + k * columnStep;
                row[x] = s[0];
                alpha[x] = s[sampleBytes];
            }
            return;
        default:
            return;
        }
    }

private:
    // Sub-byte samples, each to its column; 2-bit samples widen to 4 bits
    // (indices keep their value, grey v becomes 5v on the 16-step ramp).
    void PlacePacked(const uint8_t* src, uint8_t* row, uint32_t startColumn, uint32_t columnStep, uint32_t pixels)
    {
        const int depth = FHeader.BitDepth;
        const int dibDepth = FHeader.Image.BitsPerPixel;
        const int perByte = 8 / depth;
        const int dibPerByte = 8 / dibDepth;
        const int mask = (1 << depth) - 1;
        const int dibMask = (1 << dibDepth) - 1;
        // 2-bit grey v is scaled to 5v. On the 16-entry ramp 5v lands on 85v, so grey 3 becomes
        // index 15 with level 255.
        const int scale = (depth == 2 && FHeader.ColorType == 0) ? 5 : 1;
        for (uint32_t k = 0; k < pixels; ++k) {
            // Source samples are read most significant first: at depth 2, sample k = 1 is bits 5-4
            // of byte 0.
            const int value = ((src[k / perByte] >> (8 - depth * (k % perByte + 1))) & mask) * scale;
            const uint32_t x = startColumn + k * columnStep;
            const int shift = 8 - dibDepth * (x % dibPerByte + 1);
            uint8_t& target = row[x / dibPerByte];
            // Only this pixel's bits are replaced, so pixels from other Adam7 passes that share
            // the byte survive.
            target = static_cast<uint8_t>((target & ~(dibMask << shift)) | (value << shift));
        }
    }

    TChunkIHDR& FHeader;
    const std::array<uint8_t, 256>& FGamma;
};

void FillGreyRamp(TChunkIHDR& header, const std::array<uint8_t, 256>& gamma)
{
    const int levels = 1 << header.Image.BitsPerPixel;
    for (int k = 0; k < levels; ++k) {
        // Entry k is the gamma value of k * 255 / (levels - 1), rounded. At 4 bits, entry 5 is
        // gamma[85].
        const uint8_t v = gamma[static_cast<int>(std::lround(k * 255.0 / (levels - 1)))];
        header.Image.ColorTable[k] = TRGBQuad{v, v, v, 0};
    }
}

} // namespace

bool TChunkIDAT::ReadFrom(TStream& stream, const TChunkName& type, uint32_t length)
{
    SetName(type);
    TPNGPicture& owner = OwnerImage();
    TChunkIHDR& header = owner.HeaderChunk();
    // The grey ramp is built before any row, since grey pixels are stored as indices into it.
    if (header.ColorType == 0 || header.ColorType == 4)
        FillGreyRamp(header, owner.GammaTable());

    const TRowLayout layout = owner.RowLayout();
    TIdatInflater source(stream, length);
    TRowConverter converter(header, owner.GammaTable());
    // Each buffer holds the filter byte followed by one row. After each row the buffers are
    // swapped, so the row just decoded becomes the one above.
    std::vector<uint8_t> previous(layout.RowBytes + 1, 0);
    std::vector<uint8_t> current(layout.RowBytes + 1, 0);

    // Returns false when the data ran out; the rows not reached stay zero.
    auto decodeRows = [&](uint32_t startRow, uint32_t rowStep, uint32_t startColumn, uint32_t columnStep,
                          uint32_t pixels) {
        const size_t rowBytes = PngRowBytes(header.ColorType, header.BitDepth, pixels);
        // Passes with no pixels per row, such as pass 2 of a 1-pixel-wide image, have no bytes in
        // the stream at all, not even filter bytes.
        if (rowBytes == 0)
            return true;
        // The row above the first row of each pass counts as zeros.
        std::fill(previous.begin(), previous.end(), 0);
        for (uint32_t y = startRow; y < header.Height; y += rowStep) {
            if (source.Read(current.data(), rowBytes + 1) != rowBytes + 1)
                return false;
            // The first byte is the filter type. Skipping the first byte of previous passes
            // Unfilter only its pixel bytes.
            Unfilter(current[0], current.data() + 1, previous.data() + 1, rowBytes, layout.FilterDistance);
            converter.Convert(current.data() + 1, y, startColumn, columnStep, pixels);
            std::swap(current, previous);
        }
        return true;
    };

    if (owner.InterlaceMethod() == 1) {
        for (const TAdam7Pass& pass : kAdam7Passes)
            if (!decodeRows(pass.StartRow, pass.RowStep, pass.StartColumn, pass.ColumnStep,
                            PassColumns(pass, header.Width)))
                break;
    } else {
        decodeRows(0, 1, 0, 1, header.Width);
    }
    // Passes the rest of the last IDAT chunk read, such as zlib's trailing bytes, and checks that
    // chunk's CRC.
    source.Finish();
    return true;
}
