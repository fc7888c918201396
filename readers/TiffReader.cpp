#include "TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TTIFFGraphic, TReaderGraphic)

namespace {

const char* const kFormatName = "TIF/TIFF";
const char* const kReadError = "Stream read error in TIF/TIFF file.";
constexpr size_t kMaxMessageLength = 1000;
// What libtiff may need at once besides the pixels: directories, codec state,
// one strip or tile of a small image.
constexpr uint64_t kAllocationSlack = uint64_t{16} << 20;
// The widest pixel the reader accepts: four 16-bit samples.
constexpr uint64_t kMaxBytesPerPixel = 8;

std::string InvalidFormatMessage()
{
    return Format("Cannot load image. Invalid or unexpected %s image format.", kFormatName);
}

[[noreturn]] void RaiseNotSupported(const std::string& what)
{
    throw EInvalidGraphic(Format("Cannot load image. %s not supported for %s files.", what.c_str(), kFormatName));
}

// ---- libtiff's client I/O over the memory source ----

TTiffMemorySource& Source(thandle_t handle)
{
    return *static_cast<TTiffMemorySource*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<tmsize_t>(Source(handle).Read(buffer, static_cast<uint64_t>(count)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

// libtiff passes backward offsets as wrapped 64-bit values.
toff_t SeekProc(thandle_t handle, toff_t offset, int origin)
{
    return Source(handle).Seek(static_cast<int64_t>(offset), origin);
}

int CloseProc(thandle_t handle)
{
    Source(handle).Rewind();
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return Source(handle).Size();
}

// The block is already in memory, so libtiff may read it in place. It only
// reads a mapped file (strips whose bits need reversing are copied first).
// Reading through ReadProc instead would also work, but libtiff 4.5's RGBA
// reader then refuses tiled images with separate planes.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
    TTiffMemorySource& source = Source(handle);
    *base = const_cast<uint8_t*>(source.Data());
    *size = source.Size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// ---- messages ----

// The first error since the last clear, formatted and bounded.
struct TTiffMessages {
    std::string Error;
};

int RecordError(TIFF*, void* userData, const char*, const char* format, va_list args)
{
    auto& messages = *static_cast<TTiffMessages*>(userData);
    if (messages.Error.empty()) {
        char text[kMaxMessageLength + 1];
        std::vsnprintf(text, sizeof text, format, args);
        // Messages that name the file start with its name, which is empty here.
        const char* start = text;
        while (std::strncmp(start, ": ", 2) == 0)
            start += 2;
        messages.Error = start;
    }
    return 1; // handled: libtiff's global handler stays silent
}

// Warnings (unknown tags, odd but readable values) change nothing we do.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// ---- properties ----

TCompressionKind CompressionKind(uint16_t compression, uint32_t group3Options)
{
    switch (compression) {
    case 1: return ckNone;
    case 2: return ckHuffmanRLE;
    case 3: return (group3Options & 1) != 0 ? ckFax3_2D : ckFax3;
    case 4: return ckFax4;
    case 5: return ckLZW;
    case 6: return ckOldJPEG;
    case 7: return ckJPEG;
    case 8:
    case 32946: return ckDeflate;
    case 32766: return ckNeXT;
    case 32771: return ckRLEW;
    case 32773: return ckPackBits;
    case 32809: return ckThunderScan;
    case 32895: return ckIT8CTPad;
    case 32896: return ckIT8LW;
    case 32897: return ckIT8MP;
    case 32898: return ckIT8BL;
    case 32908: return ckPixarFilm;
    case 32909: return ckPixarLog;
    case 32947: return ckDCS;
    case 34661: return ckJBIG;
    default: return ckUnknown;
    }
}

TColorModel ColorModelOf(uint16_t photometric, uint16_t samplesPerPixel)
{
    switch (photometric) {
    case 0:
    case 1: return cmGray;
    case 2: return samplesPerPixel > 3 ? cmRGBA : cmRGB;
    case 3: return cmIndexed;
    case 5: return cmCMYK;
    case 6: return cmYCbCr;
    case 8: return cmCIELab;
    case 10: return cmITULab;
    case 32844: return cmLogL;
    case 32845: return cmLogLuv;
    default: return cmUnknown;
    }
}

// The sample layout at full width; the properties record keeps bytes.
struct TSampleLayout {
    uint16_t BitsPerSample = 1;
    uint16_t SamplesPerPixel = 1;
    uint16_t SampleFormat = SAMPLEFORMAT_UINT;
};

TSampleLayout ReadLayout(TIFF* tif)
{
    TSampleLayout layout;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.BitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.SamplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.SampleFormat);
    return layout;
}

uint8_t ClampToByte(uint32_t value)
{
    return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
}

void FillProperties(TIFF* tif, uint32_t imageCount, TImageProperties& p)
{
    p.Version = 42;
    p.ImageCount = imageCount;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    p.Width = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
    p.Height = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    p.Orientation = orientation;
    const TSampleLayout layout = ReadLayout(tif);
    p.SamplesPerPixel = ClampToByte(layout.SamplesPerPixel);
    p.BitsPerSample = ClampToByte(layout.BitsPerSample);
    p.BitsPerPixel = ClampToByte(uint32_t{layout.BitsPerSample} * layout.SamplesPerPixel);
    if (TIFFIsTiled(tif))
        p.Flags |= ofTiled;

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount == 1 &&
        extraTypes != nullptr)
        p.HasAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;

    uint16_t compression = COMPRESSION_NONE;
    uint32_t group3Options = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3Options);
    p.Compression = CompressionKind(compression, group3Options);

    uint16_t photometric = 0xFFFF;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0) {
        p.ColorModel = ColorModelOf(photometric, layout.SamplesPerPixel);
        if (photometric == PHOTOMETRIC_MINISWHITE)
            p.Flags |= ofMinIsWhite;
    }

    float xResolution = 0, yResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    p.XResolution = xResolution * scale;
    p.YResolution = yResolution * scale;

    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_LSB2MSB)
        p.Flags |= ofReversedBits;
}

// What libtiff may allocate at once: directory data cannot need much more
// than the file holds, and a strip or tile never more than the whole image
// (which the pixel limit bounds) decoded.
uint64_t AllocationBound(uint64_t fileSize, uint64_t imageBytes, uint64_t pixelLimit)
{
    const uint64_t largestImage = pixelLimit * kMaxBytesPerPixel;
    return kAllocationSlack + 4 * fileSize + std::min(imageBytes, largestImage);
}

// Called once the pixels are within the limit, so the product cannot overflow.
uint64_t DecodedImageBytes(const TImageProperties& p)
{
    const uint64_t pixels = static_cast<uint64_t>(p.Width) * static_cast<uint64_t>(p.Height);
    return pixels * ((uint64_t{p.BitsPerSample} * p.SamplesPerPixel + 7) / 8);
}

// Whether the strips or tiles of an uncompressed image hold enough bytes for
// it, so that a short file fails before the bitmap is allocated. Subsampled
// YCbCr is smaller than its pixels and is left to libtiff.
bool UncompressedDataCanFill(TIFF* tif, const TImageProperties& p, uint64_t fileSize)
{
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (compression != COMPRESSION_NONE || p.ColorModel == cmYCbCr)
        return true;
    const uint64_t width = static_cast<uint64_t>(p.Width), height = static_cast<uint64_t>(p.Height);
    const uint64_t needed = planar == PLANARCONFIG_SEPARATE
                                ? p.SamplesPerPixel * ((width * p.BitsPerSample + 7) / 8) * height
                                : (width * p.BitsPerSample * p.SamplesPerPixel + 7) / 8 * height;
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t available = 0;
    for (uint32_t i = 0; i < count && available < needed; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), size = TIFFGetStrileByteCount(tif, i);
        if (offset < fileSize)
            available += std::min(size, fileSize - offset);
    }
    return available >= needed;
}

bool StartsAtBottom(uint16_t orientation)
{
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

bool StartsAtRight(uint16_t orientation)
{
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
           orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

// Reverses the order of the pixels of a 1-, 4- or 8-bit row.
void MirrorRow(uint8_t* row, int width, int bits)
{
    if (bits == 8) {
        std::reverse(row, row + width);
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const auto shift = [&](int i) { return 8 - bits * (i % perByte + 1); };
    const auto get = [&](int i) { return (row[i / perByte] >> shift(i)) & mask; };
    const auto set = [&](int i, unsigned v) {
        uint8_t& byte = row[i / perByte];
        byte = static_cast<uint8_t>((byte & ~(mask << shift(i))) | (v << shift(i)));
    };
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        const unsigned l = get(left);
        set(left, get(right));
        set(right, l);
    }
}

// ---- libtiff's RGBA reader ----

// libtiff's raster word: red in the low byte, alpha in the high one.
constexpr uint32_t PackRaster(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

inline uint32_t To8Bits(uint8_t v)
{
    return v;
}

inline uint32_t To8Bits(uint16_t v)
{
    return (uint32_t{v} * 255 + 32767) / 65535;
}

// The colour of one pixel from its first sample or three; min-is-white grey inverted.
template <class Sample> uint32_t PackStraight(const TIFFRGBAImage* image, const Sample* r, const Sample* g,
                                              const Sample* b, const Sample* a)
{
    uint32_t red = To8Bits(*r), green = To8Bits(*g), blue = To8Bits(*b);
    if (image->photometric == PHOTOMETRIC_MINISWHITE)
        red = green = blue = 255 - red;
    return PackRaster(red, green, blue, To8Bits(*a));
}

bool IsGreyPhotometric(uint16_t photometric)
{
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
}

// Stores grey or RGB pixels with their alpha as the file has it. libtiff's
// own routines premultiply unassociated alpha for some layouts and drop it
// for others; these keep every layout alike, and associated alpha is undone
// once afterwards.
template <class Sample>
void PutStraightContig(TIFFRGBAImage* image, uint32_t* target, uint32_t, uint32_t, uint32_t width, uint32_t height,
                       int32_t fromSkew, int32_t toSkew, unsigned char* source)
{
    const int samples = image->samplesperpixel;
    const int colours = IsGreyPhotometric(image->photometric) ? 1 : 3;
    const int greenAt = colours == 1 ? 0 : 1, blueAt = colours == 1 ? 0 : 2;
    const Sample* s = reinterpret_cast<const Sample*>(source);
    for (; height > 0; --height) {
        for (uint32_t x = width; x > 0; --x) {
            *target++ = PackStraight(image, s, s + greenAt, s + blueAt, s + colours);
            s += samples;
        }
        target += toSkew;
        s += static_cast<ptrdiff_t>(fromSkew) * samples;
    }
}

template <class Sample>
void PutStraightSeparate(TIFFRGBAImage* image, uint32_t* target, uint32_t, uint32_t, uint32_t width,
                         uint32_t height, int32_t fromSkew, int32_t toSkew, unsigned char* red, unsigned char* green,
                         unsigned char* blue, unsigned char* alpha)
{
    const Sample* r = reinterpret_cast<const Sample*>(red);
    const Sample* g = reinterpret_cast<const Sample*>(green);
    const Sample* b = reinterpret_cast<const Sample*>(blue);
    const Sample* a = reinterpret_cast<const Sample*>(alpha);
    for (; height > 0; --height) {
        for (uint32_t x = width; x > 0; --x)
            *target++ = PackStraight(image, r++, g++, b++, a++);
        r += fromSkew;
        g += fromSkew;
        b += fromSkew;
        a += fromSkew;
        target += toSkew;
    }
}

// Takes over storing pixels for grey and RGB images of 8 or 16 bits with an
// alpha sample; false leaves libtiff's routines in place.
bool UseStraightAlpha(TIFFRGBAImage& image)
{
    const bool grey = IsGreyPhotometric(image.photometric);
    if (image.alpha == 0 || (!grey && image.photometric != PHOTOMETRIC_RGB) ||
        image.samplesperpixel < (grey ? 2 : 4) || (image.bitspersample != 8 && image.bitspersample != 16))
        return false;
    const bool wide = image.bitspersample == 16;
    if (image.isContig)
        image.put.contig = wide ? &PutStraightContig<uint16_t> : &PutStraightContig<uint8_t>;
    else
        image.put.separate = wide ? &PutStraightSeparate<uint16_t> : &PutStraightSeparate<uint8_t>;
    return true;
}

// Raster words to the bitmap's blue, green, red, alpha bytes, in place.
void RasterToBgra(uint8_t* pixels, size_t count, bool keepAlpha)
{
    const uint32_t opaque = keepAlpha ? 0 : 0xFF000000u;
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        uint32_t word;
        std::memcpy(&word, pixels, 4);
        word |= opaque;
        pixels[0] = static_cast<uint8_t>(word >> 16);
        pixels[1] = static_cast<uint8_t>(word >> 8);
        pixels[2] = static_cast<uint8_t>(word);
        pixels[3] = static_cast<uint8_t>(word >> 24);
    }
}

// Colours stored multiplied by their alpha back to plain colours.
void Unpremultiply(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned a = pixels[3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            pixels[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (pixels[c] * 255u + a / 2) / a));
    }
}

struct TRgbaImageEnd {
    TIFFRGBAImage* Image;
    ~TRgbaImageEnd() { TIFFRGBAImageEnd(Image); }
};

} // namespace

// ---- the memory source ----

uint64_t TTiffMemorySource::Read(void* buffer, uint64_t count)
{
    const uint64_t copied = std::min(count, Size() - FPosition);
    if (copied > 0)
        std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(copied));
    FPosition += copied;
    return copied;
}

uint64_t TTiffMemorySource::Seek(int64_t offset, int origin)
{
    const int64_t base = origin == SEEK_CUR ? static_cast<int64_t>(FPosition)
                         : origin == SEEK_END ? static_cast<int64_t>(Size())
                                              : 0;
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        target = offset < 0 ? 0 : static_cast<int64_t>(Size());
    FPosition = static_cast<uint64_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(Size())));
    return FPosition;
}

// ---- one open libtiff handle over a block ----

class TTIFFGraphic::TTiffFile {
public:
    TTiffFile(std::span<const uint8_t> data, uint64_t maxAllocation)
        : FSource(data), FOptions(TIFFOpenOptionsAlloc()), FMaxAllocation(maxAllocation)
    {
        if (!FOptions)
            throw EOutOfMemory("Out of memory");
        TIFFOpenOptionsSetErrorHandlerExtR(FOptions.get(), RecordError, &FMessages);
        TIFFOpenOptionsSetWarningHandlerExtR(FOptions.get(), IgnoreWarning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(FOptions.get(), static_cast<tmsize_t>(maxAllocation));
        FTiff = TIFFClientOpenExt("", "r", &FSource, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, FOptions.get());
    }
    ~TTiffFile()
    {
        if (FTiff != nullptr)
            TIFFClose(FTiff);
    }
    TTiffFile(const TTiffFile&) = delete;
    TTiffFile& operator=(const TTiffFile&) = delete;

    TIFF* Handle() const { return FTiff; }
    bool IsOpen() const { return FTiff != nullptr; }
    bool HasError() const { return !FMessages.Error.empty(); }
    uint64_t MaxAllocation() const { return FMaxAllocation; }
    void ClearError() { FMessages.Error.clear(); }

    // Raises libtiff's recorded error, or fallback when it gave none.
    [[noreturn]] void Fail(const std::string& fallback) const
    {
        throw EInvalidGraphic(HasError() ? FMessages.Error : fallback);
    }

    // Images past the last keep the first, as libtiff leaves it.
    void SelectImage(int index, uint32_t count)
    {
        if (index <= 0 || static_cast<uint32_t>(index) >= count)
            return;
        ClearError();
        if (!TIFFSetDirectory(FTiff, static_cast<tdir_t>(index)))
            Fail(InvalidFormatMessage());
    }

private:
    TTiffMemorySource FSource;
    TTiffMessages FMessages;
    std::unique_ptr<TIFFOpenOptions, TOptionsFree> FOptions;
    uint64_t FMaxAllocation;
    TIFF* FTiff = nullptr;
};

// ---- the reader ----

bool TTIFFGraphic::ProbeMemory(std::span<const uint8_t> data)
{
    if (data.size() <= 8)
        return false;
    const bool little = data[0] == 'I' && data[1] == 'I';
    const bool big = data[0] == 'M' && data[1] == 'M';
    if (!little && !big)
        return false;
    const uint16_t version = little ? LoadU16LE(&data[2]) : LoadU16BE(&data[2]);
    const uint32_t firstDirectory = little ? LoadU32LE(&data[4]) : LoadU32BE(&data[4]);
    return version == 42 && firstDirectory < data.size();
}

bool TTIFFGraphic::ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex)
{
    if (!TReaderGraphic::ReadPropertiesFromMemory(data, imageIndex))
        return false;
    TTiffFile file(data, AllocationBound(data.size(), 0, PixelLimit()));
    if (!file.IsOpen()) {
        if (file.HasError())
            file.Fail("");
        return false;
    }
    const uint32_t count = TIFFNumberOfDirectories(file.Handle());
    file.SelectImage(imageIndex, count);
    FillProperties(file.Handle(), count, FImageProperties);
    return true;
}

void TTIFFGraphic::LoadMemory(std::span<const uint8_t> data, int imageIndex)
{
    TReaderGraphic::LoadMemory(data, imageIndex);
    LoadTiff(data, imageIndex);
}

void TTIFFGraphic::LoadTiff(std::span<const uint8_t> data, int imageIndex)
{
    if (!TTIFFGraphic::ReadPropertiesFromMemory(data, imageIndex))
        RaiseInvalidFormat(kFormatName);
    const TImageProperties& p = FImageProperties;
    InitProgress(p.Width, 1);
    try {
        StartProgressSection(0, "");
        StartProgressSection(1, "Preparing...");
        CheckImageSize(p.Width, p.Height, PixelLimit());
        if (p.BitsPerSample > 8 && p.BitsPerSample < 16)
            RaiseNotSupported(Format("%u bits per sample", unsigned{p.BitsPerSample}));
        // The pixels are now known to be within the limit: libtiff may
        // allocate what this image needs and no more.
        TTiffFile file(data, AllocationBound(data.size(), DecodedImageBytes(p), PixelLimit()));
        if (!file.IsOpen())
            file.Fail(InvalidFormatMessage());
        file.SelectImage(imageIndex, p.ImageCount);
        if (!UncompressedDataCanFill(file.Handle(), p, data.size()))
            throw EInvalidGraphic(kReadError);
        EndProgressSection(false);
        const bool oneSample = p.SamplesPerPixel == 1 && (p.ColorModel == cmGray || p.ColorModel == cmIndexed);
        if (oneSample)
            LoadOneSampleRows(file);
        else
            LoadThroughRgba(file);
        EndProgressSection(false);
    } catch (...) {
        ReleaseProgress();
        throw;
    }
}

// ---- one sample per pixel: strips or tiles through the colour manager ----

void TTIFFGraphic::LoadOneSampleRows(TTiffFile& file)
{
    const TImageProperties& p = FImageProperties;
    const TSampleLayout layout = ReadLayout(file.Handle());
    const unsigned bits = layout.BitsPerSample;
    const bool indexed = p.ColorModel == cmIndexed;
    if (layout.SampleFormat == SAMPLEFORMAT_IEEEFP)
        RaiseNotSupported("Floating point samples");
    if (indexed && bits != 1 && bits != 2 && bits != 4 && bits != 8)
        RaiseNotSupported(Format("%u-bit palette", bits));
    if (bits == 0 || (bits > 8 && bits != 16))
        RaiseNotSupported(Format("%u bits per sample", bits));

    // 2- and 3-bit samples widen to the 4-bit bitmap, 5 to 16 bits reduce to
    // the 8-bit one.
    const uint8_t targetBits = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    FColorManager.SetSourceColorModel(indexed ? cmIndexed : cmGray);
    FColorManager.SetTargetColorModel(indexed ? cmIndexed : cmGray);
    FColorManager.SetSourceSamplesPerPixel(1);
    FColorManager.SetTargetSamplesPerPixel(1);
    FColorManager.SetSourceBitsPerSample(static_cast<uint8_t>(bits));
    FColorManager.SetTargetBitsPerSample(targetBits);
    // libtiff hands 16-bit samples over in the machine's byte order.
    FColorManager.SetSourceOptions(std::endian::native == std::endian::big ? cvSwapBytes : 0);
    SetPixelFormat(FColorManager.PixelFormatFor(TColorSide::csTarget));
    if (indexed)
        PrepareIndexedBitmap(file);
    else
        SetPalette(FColorManager.BuildGrayPalette((p.Flags & ofMinIsWhite) != 0));
    SetSize(p.Width, p.Height);

    StartProgressSection(0, "Loading data...");
    if ((p.Flags & ofTiled) != 0)
        ReadTiles(file);
    else
        ReadStrips(file);
    EndProgressSection(true);
}

// The colour map's three planes of 16-bit values; a map whose values all stay
// below 256 was written with 8-bit values and is scaled up.
void TTIFFGraphic::PrepareIndexedBitmap(TTiffFile& file)
{
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(file.Handle(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        SetPalette(FColorManager.BuildGrayPalette(false));
        return;
    }
    const size_t count = size_t{1} << FColorManager.SourceBitsPerSample();
    std::vector<uint16_t> planes[3] = {{red, red + count}, {green, green + count}, {blue, blue + count}};
    const bool eightBit = std::all_of(std::begin(planes), std::end(planes), [](const std::vector<uint16_t>& plane) {
        return std::all_of(plane.begin(), plane.end(), [](uint16_t v) { return v < 256; });
    });
    if (eightBit)
        for (std::vector<uint16_t>& plane : planes)
            for (uint16_t& v : plane)
                v = static_cast<uint16_t>(v * 257);
    std::span<const uint8_t> data[3];
    for (int i = 0; i < 3; ++i)
        data[i] = {reinterpret_cast<const uint8_t*>(planes[i].data()), count * 2};
    SetPalette(FColorManager.BuildColorPalette(data, pdPlanes16, count, false));
}

// Row r of the file into its scan line: bottom-origin files fill from the
// last line up, right-origin ones are mirrored, as libtiff's RGBA reader
// does for the other layouts.
void TTIFFGraphic::StoreRow(const uint8_t* source, uint32_t row)
{
    const uint16_t orientation = FImageProperties.Orientation;
    const int y = StartsAtBottom(orientation) ? Height() - 1 - static_cast<int>(row) : static_cast<int>(row);
    uint8_t* line = ScanLine(y);
    FColorManager.ConvertLine(source, line, static_cast<size_t>(Width()));
    if (StartsAtRight(orientation))
        MirrorRow(line, Width(), BitsPerPixel());
}

void TTIFFGraphic::ReadStrips(TTiffFile& file)
{
    TIFF* tif = file.Handle();
    const uint32_t height = static_cast<uint32_t>(Height());
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        RaiseInvalidFormat(kFormatName);
    rowsPerStrip = std::min(rowsPerStrip, height);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    const size_t rowBytes = CheckedRowBytes(Width(), FColorManager.SourceBitsPerSample());
    if (scanline <= 0 || static_cast<size_t>(scanline) < rowBytes)
        file.Fail(InvalidFormatMessage());
    const size_t stride = static_cast<size_t>(scanline);
    std::vector<uint8_t> strip(CheckedMul(rowsPerStrip, stride));
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - row);
        const tmsize_t wanted = static_cast<tmsize_t>(rows * stride);
        file.ClearError();
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), strip.data(), wanted) < wanted)
            file.Fail(kReadError);
        for (uint32_t i = 0; i < rows; ++i)
            StoreRow(strip.data() + i * stride, row + i);
        StepProgress(100.0f * static_cast<float>(rows) / static_cast<float>(height), 0, static_cast<int>(rows), true);
    }
}

// Tiles of one band side by side make its rows; the last column of tiles is
// cut at the image's right edge.
void TTIFFGraphic::ReadTiles(TTiffFile& file)
{
    TIFF* tif = file.Handle();
    const uint32_t width = static_cast<uint32_t>(Width()), height = static_cast<uint32_t>(Height());
    const unsigned bits = FColorManager.SourceBitsPerSample();
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    if (tileWidth == 0 || tileLength == 0 || (uint64_t{tileWidth} * bits) % 8 != 0)
        RaiseInvalidFormat(kFormatName);
    const tmsize_t tileSize = TIFFTileSize(tif), tileRowSize = TIFFTileRowSize(tif);
    const uint64_t tileRowBytes = uint64_t{tileWidth} * bits / 8;
    if (tileSize <= 0 || static_cast<uint64_t>(tileSize) > file.MaxAllocation() ||
        static_cast<uint64_t>(tileRowSize) != tileRowBytes ||
        tileRowBytes * std::min(tileLength, height) > static_cast<uint64_t>(tileSize))
        file.Fail(InvalidFormatMessage());
    const size_t lineBytes = CheckedRowBytes(width, static_cast<int>(bits));
    const uint32_t bandRows = std::min(tileLength, height);
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    std::vector<uint8_t> band(CheckedMul(bandRows, lineBytes));
    for (uint64_t row = 0; row < height; row += tileLength) {
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(tileLength, height - row));
        for (uint64_t x = 0; x < width; x += tileWidth) {
            file.ClearError();
            const ttile_t index = TIFFComputeTile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(row), 0, 0);
            if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < static_cast<tmsize_t>(rows * tileRowBytes))
                file.Fail(kReadError);
            const size_t offset = static_cast<size_t>(x * bits / 8);
            const size_t bytes = std::min<size_t>(static_cast<size_t>(tileRowBytes), lineBytes - offset);
            for (uint32_t i = 0; i < rows; ++i)
                std::memcpy(band.data() + i * lineBytes + offset, tile.data() + i * tileRowBytes, bytes);
        }
        for (uint32_t i = 0; i < rows; ++i)
            StoreRow(band.data() + i * lineBytes, static_cast<uint32_t>(row) + i);
        StepProgress(100.0f * static_cast<float>(rows) / static_cast<float>(height), 0, static_cast<int>(rows), true);
    }
}

// ---- every other layout: libtiff's RGBA reader into the 32-bit bitmap ----

void TTIFFGraphic::LoadThroughRgba(TTiffFile& file)
{
    TIFF* tif = file.Handle();
    char message[1024] = "";
    file.ClearError();
    if (!TIFFRGBAImageOK(tif, message))
        throw EInvalidGraphic(message[0] != '\0' ? std::string(message) : InvalidFormatMessage());
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 1, message))
        throw EInvalidGraphic(message[0] != '\0' ? std::string(message) : InvalidFormatMessage());
    const TRgbaImageEnd end{&image};
    // Rows top first, as the bitmap keeps them.
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool keepAlpha = FImageProperties.HasAlpha && UseStraightAlpha(image);

    SetPixelFormat(pf32bit);
    SetSize(FImageProperties.Width, FImageProperties.Height);
    const size_t pixels = static_cast<size_t>(Width()) * static_cast<size_t>(Height());
    if (RowStride() != static_cast<size_t>(Width()) * 4)
        throw EInvalidGraphicOperation("32-bit rows are expected to be unpadded");
    StartProgressSection(0, "Loading data...");
    // The bitmap's rows are one block of raster words: libtiff decodes
    // straight into them and the words become bytes in place.
    uint8_t* bits = ScanLine(0);
    file.ClearError();
    if (!TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(bits), static_cast<uint32_t>(Width()),
                          static_cast<uint32_t>(Height())))
        file.Fail(kReadError);
    RasterToBgra(bits, pixels, keepAlpha);
    if (keepAlpha && image.alpha == EXTRASAMPLE_ASSOCALPHA)
        Unpremultiply(bits, pixels);
    EndProgressSection(true);
}
