#include "Jp2Codec.h"

#include "Jp2CodeStream.h"

#include <openjpeg.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The encoder's result when OpenJPEG fails; the program reports it as
// "Error writing image file: 6".
constexpr int kEncoderFailed = 6;

const uint8_t kJp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
const uint8_t kCodeStreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};

void Quiet(const char*, void*) {}

struct TCodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImage = std::unique_ptr<opj_image_t, TImageDeleter>;

void SilenceCodec(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// ---- streams over memory ----

struct TReadBuffer {
    const uint8_t* Data;
    size_t Size;
    size_t Position;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* in = static_cast<TReadBuffer*>(user);
    if (in->Position >= in->Size)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, in->Size - in->Position);
    std::memcpy(buffer, in->Data + in->Position, n);
    in->Position += n;
    return n;
}

OPJ_OFF_T SkipRead(OPJ_OFF_T count, void* user)
{
    auto* in = static_cast<TReadBuffer*>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(static_cast<size_t>(-count), in->Position);
        in->Position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const size_t forward = std::min<size_t>(static_cast<size_t>(count), in->Size - in->Position);
    in->Position += forward;
    return static_cast<OPJ_OFF_T>(forward);
}

OPJ_BOOL SeekRead(OPJ_OFF_T offset, void* user)
{
    auto* in = static_cast<TReadBuffer*>(user);
    if (offset < 0 || static_cast<uint64_t>(offset) > in->Size)
        return OPJ_FALSE;
    in->Position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

struct TWriteBuffer {
    std::vector<uint8_t>* Out;
    size_t Position;
};

OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<TWriteBuffer*>(user);
    if (out->Position + count > out->Out->size())
        out->Out->resize(out->Position + count);
    std::memcpy(out->Out->data() + out->Position, buffer, count);
    out->Position += count;
    return count;
}

OPJ_OFF_T SkipWrite(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<TWriteBuffer*>(user);
    if (count < 0 && static_cast<size_t>(-count) > out->Position)
        return -1;
    out->Position = static_cast<size_t>(static_cast<OPJ_OFF_T>(out->Position) + count);
    if (out->Position > out->Out->size())
        out->Out->resize(out->Position);
    return count;
}

OPJ_BOOL SeekWrite(OPJ_OFF_T offset, void* user)
{
    auto* out = static_cast<TWriteBuffer*>(user);
    if (offset < 0)
        return OPJ_FALSE;
    out->Position = static_cast<size_t>(offset);
    if (out->Position > out->Out->size())
        out->Out->resize(out->Position);
    return OPJ_TRUE;
}

// A file the encoder writes straight into, which remembers the system's
// reason for the first failure.
struct TFileOutput {
    std::FILE* File;
    int Error;
};

void NoteFailure(TFileOutput& out)
{
    if (out.Error == 0)
        out.Error = errno != 0 ? errno : EIO;
}

OPJ_SIZE_T FileWriteBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<TFileOutput*>(user);
    errno = 0;
    if (std::fwrite(buffer, 1, count, out->File) != count) {
        NoteFailure(*out);
        return static_cast<OPJ_SIZE_T>(-1);
    }
    return count;
}

OPJ_OFF_T FileSkip(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<TFileOutput*>(user);
    errno = 0;
    if (::fseeko(out->File, static_cast<off_t>(count), SEEK_CUR) != 0) {
        NoteFailure(*out);
        return -1;
    }
    return count;
}

OPJ_BOOL FileSeek(OPJ_OFF_T offset, void* user)
{
    auto* out = static_cast<TFileOutput*>(user);
    errno = 0;
    if (::fseeko(out->File, static_cast<off_t>(offset), SEEK_SET) != 0) {
        NoteFailure(*out);
        return OPJ_FALSE;
    }
    return OPJ_TRUE;
}

// An OpenJPEG stream over callbacks on user: one that reads (the length
// bytes of an input) or one that writes.
TOpjStream CallbackStream(void* user, bool input, OPJ_SIZE_T (*transfer)(void*, OPJ_SIZE_T, void*),
                          opj_stream_skip_fn skip, opj_stream_seek_fn seek, OPJ_UINT64 length = 0)
{
    TOpjStream stream(opj_stream_create(65536, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream)
        return stream;
    if (input) {
        opj_stream_set_read_function(stream.get(), transfer);
        opj_stream_set_user_data_length(stream.get(), length);
    } else {
        opj_stream_set_write_function(stream.get(), transfer);
    }
    opj_stream_set_skip_function(stream.get(), skip);
    opj_stream_set_seek_function(stream.get(), seek);
    opj_stream_set_user_data(stream.get(), user, nullptr);
    return stream;
}

TOpjStream FileStream(TFileOutput& out)
{
    return CallbackStream(&out, false, FileWriteBytes, FileSkip, FileSeek);
}

TOpjStream ReadStream(TReadBuffer& in)
{
    return CallbackStream(&in, true, ReadBytes, SkipRead, SeekRead, in.Size);
}

TOpjStream WriteStream(TWriteBuffer& out)
{
    return CallbackStream(&out, false, WriteBytes, SkipWrite, SeekWrite);
}

// ---- decoding ----

bool StartsWith(const uint8_t* data, size_t size, const uint8_t* prefix, size_t length)
{
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// One component's samples on the output grid, which is the first
// component's (as opj_decompress writes it): the sample under each output
// column and row (a component sampled more coarsely is repeated), and its
// value scaled to 0..255.
class TComponentReader {
public:
    TComponentReader(const opj_image_comp_t& grid, const opj_image_comp_t& component)
        : FComponent(component), FColumns(grid.w), FRows(grid.h)
    {
        for (uint32_t x = 0; x < grid.w; ++x)
            FColumns[x] = SampleIndex((uint64_t{grid.x0} + x) * grid.dx, component.dx, component.x0, component.w);
        for (uint32_t y = 0; y < grid.h; ++y)
            FRows[y] = SampleIndex((uint64_t{grid.y0} + y) * grid.dy, component.dy, component.y0, component.h);
        const uint32_t top = (uint32_t{1} << component.prec) - 1;
        FOffset = component.sgnd ? int32_t(1) << (component.prec - 1) : 0;
        FTop = static_cast<int32_t>(top);
        FScale.resize(size_t{top} + 1);
        for (uint32_t v = 0; v <= top; ++v)
            FScale[v] = static_cast<uint8_t>((uint64_t{v} * 255 + top / 2) / top);
    }

    // The raw sample under output pixel x of a row, made unsigned and clamped.
    int32_t Sample(uint32_t x, const OPJ_INT32* row) const { return Clamp(row[FColumns[x]] + FOffset); }
    const OPJ_INT32* Row(uint32_t y) const { return FComponent.data + size_t{FRows[y]} * FComponent.w; }
    uint8_t Scaled(int32_t sample) const { return FScale[static_cast<size_t>(Clamp(sample))]; }
    int32_t Top() const { return FTop; }

private:
    // The sample of a component at image position position.
    static uint32_t SampleIndex(uint64_t position, uint32_t step, uint32_t first, uint32_t count)
    {
        const uint64_t index = position / step;
        const uint64_t relative = index > first ? index - first : 0;
        return static_cast<uint32_t>(std::min<uint64_t>(relative, count - 1));
    }
    int32_t Clamp(int32_t v) const { return v < 0 ? 0 : (v > FTop ? FTop : v); }

    const opj_image_comp_t& FComponent;
    std::vector<uint32_t> FColumns;
    std::vector<uint32_t> FRows;
    std::vector<uint8_t> FScale;
    int32_t FOffset = 0;
    int32_t FTop = 255;
};

bool ComponentsUsable(const opj_image_t& image, uint32_t width, uint32_t height)
{
    for (uint32_t c = 0; c < image.numcomps; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 ||
            comp.prec < 1 || comp.prec > 16)
            return false;
        // A component never holds more samples than the image grid has points.
        if (comp.w > width || comp.h > height)
            return false;
    }
    return true;
}

void YccToBgr(int32_t y, int32_t cb, int32_t cr, int32_t top, const TComponentReader& scale, uint8_t* out)
{
    auto clamp = [top](double v) { return static_cast<int32_t>(std::min<double>(std::max(v, 0.0), top)); };
    const int32_t half = (top + 1) / 2;
    const double u = cb - half, v = cr - half;
    out[2] = scale.Scaled(clamp(y + 1.402 * v));
    out[1] = scale.Scaled(clamp(y - 0.344136 * u - 0.714136 * v));
    out[0] = scale.Scaled(clamp(y + 1.772 * u));
}

// The rows of pixels of pixelBytes: blue, green, red from three colour
// components, or grey from the first; with four bytes, alpha from the
// component alpha names.
void FillRows(const opj_image_t& image, uint32_t width, uint32_t height, bool colour, int pixelBytes,
              uint32_t alpha, uint8_t* pixels)
{
    const TComponentReader r(image.comps[0], image.comps[0]);
    const TComponentReader g(image.comps[0], image.comps[colour ? 1 : 0]);
    const TComponentReader b(image.comps[0], image.comps[colour ? 2 : 0]);
    const TComponentReader a(image.comps[0], image.comps[pixelBytes == 4 ? alpha : 0]);
    const bool ycc = colour && image.color_space == OPJ_CLRSPC_SYCC;
    // Premultiplied samples are made straight, the only alpha the program keeps.
    const bool premultiplied = pixelBytes == 4 && image.comps[alpha].alpha == 2;
    for (uint32_t y = 0; y < height; ++y) {
        const OPJ_INT32 *rowR = r.Row(y), *rowG = g.Row(y), *rowB = b.Row(y), *rowA = a.Row(y);
        uint8_t* out = pixels + size_t{y} * width * static_cast<uint32_t>(pixelBytes);
        for (uint32_t x = 0; x < width; ++x, out += pixelBytes) {
            if (pixelBytes == 1) {
                out[0] = r.Scaled(r.Sample(x, rowR));
                continue;
            }
            if (ycc) {
                YccToBgr(r.Sample(x, rowR), g.Sample(x, rowG), b.Sample(x, rowB), r.Top(), r, out);
            } else {
                out[0] = b.Scaled(b.Sample(x, rowB));
                out[1] = g.Scaled(g.Sample(x, rowG));
                out[2] = r.Scaled(r.Sample(x, rowR));
            }
            if (pixelBytes < 4)
                continue;
            out[3] = a.Scaled(a.Sample(x, rowA));
            if (premultiplied)
                for (int c = 0; c < 3; ++c)
                    out[c] = out[3] == 0 ? 0 : static_cast<uint8_t>(std::min(255, (out[c] * 255 + out[3] / 2) / out[3]));
        }
    }
}

// The size a refused load reports, as the file declares it.
int Refuse(int result, uint64_t width, uint64_t height, TImageContainer* container)
{
    container->Width = static_cast<int32_t>(static_cast<uint32_t>(width));
    container->Height = static_cast<int32_t>(static_cast<uint32_t>(height));
    return result;
}

// What OpenJPEG would be asked to do, judged from the code stream's header
// before it starts: it allocates the whole image and every tile's code
// blocks and precincts up front and cannot be stopped from outside, so a few
// bytes declaring them would hold it for many seconds and gigabytes. Within
// maxPixels, it gets 9 bytes a pixel of the limit (and 64 MB) for its samples
// of four bytes and our rows, and one code block or precinct visit for every
// 256 pixels of the limit (and 65536): a picture at the limit coded with
// 64 x 64 blocks needs 131,000. Every tile has at least one tile-part, whose
// SOT marker segment and SOD marker take 14 bytes, which bounds the tiles by
// the file's size. A code stream whose packets are all empty has no image
// data to decode, and fails as a file cut short before its first scan does.
int CheckDeclaredImage(const uint8_t* data, size_t size, bool jp2, uint64_t maxPixels, TImageContainer* container)
{
    const uint64_t workLimit = maxPixels / 256 + 65536;
    TCodeStreamFacts facts;
    if (!ReadCodeStreamFacts(data, size, jp2, workLimit, facts))
        return RASTIVA_PLUGIN_BAD_DATA;
    if (facts.Width * facts.Height > maxPixels)
        return Refuse(RASTIVA_PLUGIN_TOO_LARGE, facts.Width, facts.Height, container);
    if (facts.Tiles > size / 14)
        return RASTIVA_PLUGIN_BAD_DATA;
    if (facts.Components > 4)
        return RASTIVA_PLUGIN_UNSUPPORTED_PIXELS;
    // Our rows: grey, blue-green-red, or those and alpha in four bytes.
    const uint64_t rowBytes = facts.Components == 2 || facts.Components == 4 ? 4 : facts.Components == 3 ? 3 : 1;
    const uint64_t memory = 4 * facts.Samples + facts.Width * facts.Height * rowBytes;
    if (memory > 9 * maxPixels + (uint64_t{64} << 20) || facts.WorkUnits > workLimit)
        return Refuse(RASTIVA_PLUGIN_TOO_MUCH_WORK, facts.Width, facts.Height, container);
    if (!facts.HasImageData)
        return RASTIVA_PLUGIN_NO_IMAGE_DATA;
    return RASTIVA_PLUGIN_OK;
}

int DecodedImage(const uint8_t* data, size_t size, uint64_t maxPixels, TImage& image, TImageContainer* container)
{
    OPJ_CODEC_FORMAT format;
    if (StartsWith(data, size, kJp2Signature, sizeof(kJp2Signature)))
        format = OPJ_CODEC_JP2;
    else if (StartsWith(data, size, kCodeStreamStart, sizeof(kCodeStreamStart)))
        format = OPJ_CODEC_J2K;
    else
        return RASTIVA_PLUGIN_BAD_DATA;
    if (const int checked = CheckDeclaredImage(data, size, format == OPJ_CODEC_JP2, maxPixels, container);
        checked != RASTIVA_PLUGIN_OK)
        return checked;
    TCodec codec(opj_create_decompress(format));
    if (!codec)
        return RASTIVA_PLUGIN_BAD_DATA;
    SilenceCodec(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return RASTIVA_PLUGIN_BAD_DATA;
    TReadBuffer in{data, size, 0};
    TOpjStream stream = ReadStream(in);
    opj_image_t* header = nullptr;
    if (!stream || !opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return RASTIVA_PLUGIN_BAD_DATA;
    }
    image.reset(header);
    if (image->x1 <= image->x0 || image->y1 <= image->y0)
        return RASTIVA_PLUGIN_BAD_DATA;
    const uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
    if (width * height > maxPixels)
        return Refuse(RASTIVA_PLUGIN_TOO_LARGE, width, height, container);
    if (image->numcomps < 1 || image->numcomps > 4 || image->color_space == OPJ_CLRSPC_CMYK ||
        image->color_space == OPJ_CLRSPC_EYCC)
        return RASTIVA_PLUGIN_UNSUPPORTED_PIXELS;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return RASTIVA_PLUGIN_BAD_DATA;
    return RASTIVA_PLUGIN_OK;
}

int FillContainer(const opj_image_t& image, TImageContainer* container)
{
    if (image.numcomps < 1 || !ComponentsUsable(image, image.x1 - image.x0, image.y1 - image.y0))
        return RASTIVA_PLUGIN_BAD_DATA;
    const uint32_t width = image.comps[0].w, height = image.comps[0].h;
    const bool colour = image.numcomps >= 3 && image.color_space != OPJ_CLRSPC_GRAY;
    // A component after the colour ones is alpha, as opj_decompress takes it.
    const uint32_t alpha = colour ? 3 : 1;
    const bool hasAlpha = image.numcomps == alpha + 1;
    const int pixelBytes = hasAlpha ? 4 : colour ? 3 : 1;
    const size_t rowBytes = size_t{width} * static_cast<size_t>(pixelBytes);
    auto* pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
    if (pixels == nullptr)
        return RASTIVA_PLUGIN_BAD_DATA;
    FillRows(image, width, height, colour, pixelBytes, alpha, pixels);
    container->Width = static_cast<int32_t>(width);
    container->Height = static_cast<int32_t>(height);
    container->BytesPerLine = static_cast<int32_t>(rowBytes);
    container->PixelFormat = hasAlpha ? RASTIVA_LAYOUT_BGRA32 : colour ? RASTIVA_LAYOUT_BGR24 : RASTIVA_LAYOUT_INDEXED8;
    container->PixelData = pixels;
    container->PaletteData = nullptr;
    return RASTIVA_PLUGIN_OK;
}

// ---- encoding ----

bool IsGreyPalette(const uint8_t* palette)
{
    if (palette == nullptr)
        return true;
    for (int i = 0; i < 256; ++i)
        if (palette[i * 3] != palette[i * 3 + 1] || palette[i * 3] != palette[i * 3 + 2])
            return false;
    return true;
}

// Whether the container's image is coded as one grey component.
bool IsGrey(const TImageContainer& container)
{
    return (container.PixelFormat & 0x0F) == 1 && IsGreyPalette(container.PaletteData);
}

// The container's samples from column x0 and row y0 on, width by height,
// into the planes of red, green and blue (or grey, the first alone), rows
// packed.
template <class Sample>
void CopySamples(const TImageContainer& container, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height,
                 Sample* red, Sample* green, Sample* blue)
{
    const bool indexed = (container.PixelFormat & 0x0F) == 1;
    const uint8_t* palette = container.PaletteData;
    const bool grey = IsGrey(container);
    const auto* rows = static_cast<const uint8_t*>(container.PixelData);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in =
            rows + size_t{y0 + y} * static_cast<size_t>(container.BytesPerLine) + size_t{x0} * (indexed ? 1 : 3);
        const size_t at = size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            if (grey) {
                red[at + x] = palette ? palette[in[x] * 3] : in[x];
                continue;
            }
            const uint8_t* rgb = indexed ? palette + in[x] * 3 : nullptr;
            red[at + x] = indexed ? rgb[0] : in[x * 3 + 2];
            green[at + x] = indexed ? rgb[1] : in[x * 3 + 1];
            blue[at + x] = indexed ? rgb[2] : in[x * 3];
        }
    }
}

// The image's components, without samples when tiled (opj_write_tile brings
// them tile by tile), else filled from the container's rows.
TImage ImageFromContainer(const TImageContainer& container, bool tiled)
{
    const bool grey = IsGrey(container);
    const uint32_t components = grey ? 1 : 3;
    const uint32_t width = static_cast<uint32_t>(container.Width), height = static_cast<uint32_t>(container.Height);
    opj_image_cmptparm_t parameters[3];
    std::memset(parameters, 0, sizeof(parameters));
    for (opj_image_cmptparm_t& p : parameters) {
        p.dx = p.dy = 1;
        p.w = width;
        p.h = height;
        p.prec = 8;
    }
    const OPJ_COLOR_SPACE space = grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;
    TImage image(tiled ? opj_image_tile_create(components, parameters, space)
                       : opj_image_create(components, parameters, space));
    if (!image)
        return image;
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    if (!tiled)
        CopySamples(container, 0, 0, width, height, image->comps[0].data, grey ? nullptr : image->comps[1].data,
                    grey ? nullptr : image->comps[2].data);
    return image;
}

int Resolutions(int32_t width, int32_t height)
{
    // Each level halves the image; the smallest must keep a pixel.
    int levels = 1;
    for (int32_t side = std::min(width, height); side > 1 && levels < 6; side /= 2)
        ++levels;
    return levels;
}

// Pictures above this many pixels are coded in tiles of kTileSide, which
// OpenJPEG takes one at a time: a single tile would have it hold the whole
// picture twice in four bytes a sample besides our rows, beyond 2 GB for a
// picture at the default pixel limit. Smaller pictures stay one tile, as
// they always were.
constexpr uint64_t kUntiledPixels = uint64_t{4096} * 4096;
constexpr uint32_t kTileSide = 512;

template <class MakeStream>
int Encode(const TImageContainer& container, bool codeStream, const TJp2Quality& quality, MakeStream&& makeStream)
{
    const int lowBits = container.PixelFormat & 0x0F;
    const bool indexed = lowBits == 1 && container.PixelFormat != RASTIVA_LAYOUT_GREY16;
    if (!indexed && container.PixelFormat != RASTIVA_LAYOUT_BGR24)
        return RASTIVA_PLUGIN_UNSUPPORTED_PIXELS;
    if (container.Width <= 0 || container.Height <= 0 || container.PixelData == nullptr ||
        static_cast<int64_t>(container.BytesPerLine) < int64_t{container.Width} * (indexed ? 1 : 3))
        return RASTIVA_PLUGIN_BAD_DATA;
    try {
        const uint32_t width = static_cast<uint32_t>(container.Width);
        const uint32_t height = static_cast<uint32_t>(container.Height);
        const bool tiled = uint64_t{width} * height > kUntiledPixels;
        TImage image = ImageFromContainer(container, tiled);
        if (!image)
            return kEncoderFailed;
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        parameters.tcp_numlayers = 1;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = quality.Lossless ? 0.0f : static_cast<float>(quality.Ratio);
        parameters.irreversible = quality.Lossless ? 0 : 1;
        parameters.tcp_mct = image->numcomps == 3 ? 1 : 0;
        const uint32_t tileWidth = tiled ? std::min(width, kTileSide) : width;
        const uint32_t tileHeight = tiled ? std::min(height, kTileSide) : height;
        parameters.numresolution = Resolutions(static_cast<int32_t>(tileWidth), static_cast<int32_t>(tileHeight));
        if (tiled) {
            parameters.tile_size_on = OPJ_TRUE;
            parameters.cp_tx0 = parameters.cp_ty0 = 0;
            parameters.cp_tdx = static_cast<int>(tileWidth);
            parameters.cp_tdy = static_cast<int>(tileHeight);
        }
        TCodec codec(opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
        if (!codec)
            return kEncoderFailed;
        SilenceCodec(codec.get());
        TOpjStream stream = makeStream();
        if (!stream || !opj_setup_encoder(codec.get(), &parameters, image.get()) ||
            !opj_start_compress(codec.get(), image.get(), stream.get()))
            return kEncoderFailed;
        if (!tiled) {
            if (!opj_encode(codec.get(), stream.get()))
                return kEncoderFailed;
        } else {
            const uint32_t components = image->numcomps;
            std::vector<uint8_t> samples(size_t{tileWidth} * tileHeight * components);
            uint32_t index = 0;
            for (uint32_t y0 = 0; y0 < height; y0 += tileHeight)
                for (uint32_t x0 = 0; x0 < width; x0 += tileWidth, ++index) {
                    const uint32_t w = std::min(tileWidth, width - x0), h = std::min(tileHeight, height - y0);
                    const size_t plane = size_t{w} * h;
                    uint8_t* red = samples.data();
                    CopySamples(container, x0, y0, w, h, red, components == 3 ? red + plane : nullptr,
                                components == 3 ? red + 2 * plane : nullptr);
                    if (!opj_write_tile(codec.get(), index, samples.data(),
                                        static_cast<OPJ_UINT32>(plane * components), stream.get()))
                        return kEncoderFailed;
                }
        }
        if (!opj_end_compress(codec.get(), stream.get()))
            return kEncoderFailed;
        return RASTIVA_PLUGIN_OK;
    } catch (const std::bad_alloc&) {
        return kEncoderFailed;
    }
}

} // namespace

TJp2Quality Jp2QualityFromOptions(const char* options)
{
    TJp2Quality quality;
    if (options == nullptr)
        return quality;
    const char* at = std::strstr(options, "rate=");
    if (at == nullptr)
        return quality;
    at += 5;
    double rate = 0;
    const auto parsed = std::from_chars(at, at + std::strlen(at), rate);
    if (parsed.ec != std::errc() || !std::isfinite(rate))
        return quality;
    const long level = std::lround(std::clamp(rate * 1000.0, 0.0, 100.0));
    if (level >= 100)
        return quality;
    quality.Lossless = false;
    const double loss = 100.0 - static_cast<double>(level);
    quality.Ratio = 1.0 + loss * loss / 40.0;
    return quality;
}

uint64_t Jp2PixelLimitFromOptions(const char* options, uint64_t ceiling)
{
    const char* at = options != nullptr ? std::strstr(options, "maxpixels=") : nullptr;
    if (at == nullptr)
        return ceiling;
    at += 10;
    uint64_t limit = 0;
    const auto parsed = std::from_chars(at, at + std::strlen(at), limit);
    if (parsed.ec != std::errc() || limit == 0)
        return ceiling;
    return std::min(limit, ceiling);
}

int DecodeJp2(const uint8_t* data, size_t size, uint64_t maxPixels, TImageContainer* container)
{
    try {
        TImage image;
        const int result = DecodedImage(data, size, maxPixels, image, container);
        if (result != RASTIVA_PLUGIN_OK)
            return result;
        return FillContainer(*image, container);
    } catch (const std::bad_alloc&) {
        return RASTIVA_PLUGIN_BAD_DATA;
    }
}

void FreeJp2Image(TImageContainer* container)
{
    std::free(container->PixelData);
    std::free(container->PaletteData);
    container->PixelData = nullptr;
    container->PaletteData = nullptr;
}

int EncodeJp2(const TImageContainer& container, bool codeStream, const TJp2Quality& quality,
              std::vector<uint8_t>& out)
{
    out.clear();
    TWriteBuffer buffer{&out, 0};
    return Encode(container, codeStream, quality, [&] { return WriteStream(buffer); });
}

int EncodeJp2ToFile(const TImageContainer& container, bool codeStream, const TJp2Quality& quality, std::FILE* file)
{
    TFileOutput output{file, 0};
    const int result = Encode(container, codeStream, quality, [&] { return FileStream(output); });
    if (output.Error != 0) {
        errno = output.Error;
        return RASTIVA_PLUGIN_WRITE_FAILED;
    }
    return result;
}
