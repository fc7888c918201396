#include "JpegAdapter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "Bitmap32.h"
#include "Canvas.h"
#include "ImageLimits.h"
#include "JpegSession.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TJPEGImage, TGraphic)

// A block of rows handed to libjpeg for compression.
struct TJpegPixels {
    const uint8_t* First = nullptr;
    ptrdiff_t Stride = 0; // bytes from one row to the next
    int Width = 0;
    int Height = 0;
    J_COLOR_SPACE Space = JCS_EXT_BGR;
    int Components = 3;
};

namespace {

// libjpeg's progress callbacks come once per row group; the event fires at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
// The most rows one jpeg_read_scanlines call may fill (libjpeg asks for at most 4).
constexpr int kMaxRowGroup = 16;

const TPalette& GreyPalette()
{
    static const TPalette palette = [] {
        TPalette grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        return grey;
    }();
    return palette;
}

TJpegPixels PixelsOf(const TBitmap& bitmap)
{
    TJpegPixels pixels;
    pixels.First = bitmap.ScanLine(0);
    pixels.Stride = static_cast<ptrdiff_t>(bitmap.RowStride());
    pixels.Width = bitmap.Width();
    pixels.Height = bitmap.Height();
    if (bitmap.PixelFormat() == pf32bit) {
        pixels.Space = JCS_EXT_BGRX;
        pixels.Components = 4;
    }
    return pixels;
}

bool HandsOverDirectly(TPixelFormat format)
{
    return format == pf24bit || format == pf32bit || format == pfDevice;
}

// What a decode asks of libjpeg; plain values, so that they may live across a jump.
struct TDecodeSettings {
    unsigned ScaleDenom = 1;
    bool Smoothing = true;
    bool Grayscale = false;
    bool Fast = false;
    bool ThirtyTwoBits = false;
};

void ApplyDecodeSettings(jpeg_decompress_struct& info, const TDecodeSettings& settings)
{
    info.scale_num = 1;
    info.scale_denom = settings.ScaleDenom;
    info.do_block_smoothing = settings.Smoothing ? TRUE : FALSE;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK; // libjpeg turns YCCK into CMYK; we turn CMYK into RGB
    else if (settings.Grayscale || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    else
        info.out_color_space = settings.ThirtyTwoBits ? JCS_EXT_BGRX : JCS_EXT_BGR;
    if (settings.Fast) {
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
}

TPixelFormat DecodedFormat(const jpeg_decompress_struct& info)
{
    switch (info.out_color_space) {
    case JCS_GRAYSCALE:
        return pf8bit;
    case JCS_CMYK:
    case JCS_EXT_BGRX:
        return pf32bit;
    default:
        return pf24bit;
    }
}

// CMYK as libjpeg delivers it, converted in place to blue, green, red and an
// opaque fourth byte. Adobe's encoders store the samples inverted (255 is no
// ink), so red = C * K / 255 and so on, as libjpeg's own tools convert them.
void ConvertCmykRow(uint8_t* row, unsigned width, bool inverted)
{
    const unsigned flip = inverted ? 0 : 255;
    for (unsigned x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0] ^ flip, m = row[1] ^ flip, y = row[2] ^ flip, k = row[3] ^ flip;
        row[0] = static_cast<uint8_t>((y * k + 127) / 255);
        row[1] = static_cast<uint8_t>((m * k + 127) / 255);
        row[2] = static_cast<uint8_t>((c * k + 127) / 255);
        row[3] = 255;
    }
}

} // namespace

// libjpeg's progress monitor, forwarding to the graphic's progress event and
// guarding against files with endless scans. Exceptions from the event are
// caught here and raised again once libjpeg has been left.
struct TJPEGImage::TProgressState {
    jpeg_progress_mgr Pub; // first: libjpeg hands back a pointer to it
    const TJPEGImage* Owner = nullptr;
    bool Started = false;
    std::chrono::steady_clock::time_point LastTime;
    int LastPercent = -1;
    int LastPass = 0;
    int LastRow = 0;
    std::exception_ptr Pending;
    bool Aborted = false; // Pending is an EAbort

    TProgressState(const TJPEGImage& owner, j_common_ptr info) : Pub{}, Owner(&owner)
    {
        Pub.progress_monitor = Monitor;
        info->progress = &Pub;
    }

    static void Monitor(j_common_ptr info)
    {
        auto* state = reinterpret_cast<TProgressState*>(info->progress);
        if (info->is_decompressor)
            CheckScans(*reinterpret_cast<j_decompress_ptr>(info));
        if (state->Owner->OnProgress && !state->Report(info))
            StopJpeg(info, kJpegAbortedByCallback);
    }

    // The bounds of CheckJpegWork again, as the scans arrive, with the limit
    // the decompressor was made for.
    static void CheckScans(jpeg_decompress_struct& info)
    {
        const auto scans = static_cast<uint64_t>(std::max(info.input_scan_number, 0));
        const uint64_t limit = reinterpret_cast<const TJpegErrorManager*>(info.err)->PixelLimit;
        if (const int overrun = JpegWorkOverrun(scans, info.image_width, info.image_height, limit))
            StopJpeg(reinterpret_cast<j_common_ptr>(&info), overrun);
    }

    // Returns false when the event raised.
    bool Report(j_common_ptr info)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!Started) {
            Started = true;
            LastTime = now;
            return true;
        }
        if (now - LastTime < kProgressInterval)
            return true;
        LastTime = now;
        const int percent = Percent(Pub);
        if (percent == LastPercent)
            return true;
        LastPercent = percent;
        const TRect rows = RowsSinceLastReport(info);
        try {
            Owner->ReportProgress(TProgressStage::psRunning, percent, rows.Height() > 3, rows);
        } catch (const EAbort&) {
            Pending = std::current_exception();
            Aborted = true;
        } catch (...) {
            Pending = std::current_exception();
        }
        return !Pending;
    }

    static int Percent(const jpeg_progress_mgr& p)
    {
        if (p.pass_limit <= 0 || p.total_passes <= 0)
            return 0;
        const double done =
            static_cast<double>(p.pass_counter) / static_cast<double>(p.pass_limit) + p.completed_passes;
        return static_cast<int>(std::lround(done * 100.0 / p.total_passes));
    }

    TRect RowsSinceLastReport(j_common_ptr info)
    {
        if (!info->is_decompressor)
            return TRect{};
        const auto* d = reinterpret_cast<j_decompress_ptr>(info);
        const int width = static_cast<int>(d->output_width);
        // When a new pass began, the rest of the old one is what changed.
        const bool newPass = Pub.completed_passes != LastPass;
        const int row = static_cast<int>(newPass ? d->output_height : d->output_scanline);
        const TRect rect = Rect(0, std::min(LastRow, row), width, row);
        LastPass = Pub.completed_passes;
        LastRow = newPass ? 0 : row;
        return rect;
    }
};

TJPEGImage::TJPEGImage() : FImageData(std::make_shared<TJPEGData>()) {}

TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const
{
    if (FBitmap)
        return FBitmap->Width();
    if (FScale == TJPEGScale::jsFullSize || FImageData->Bytes.empty())
        return FImageData->Width;
    CalcScaledSize();
    return FScaledWidth;
}

int TJPEGImage::Height() const
{
    if (FBitmap)
        return FBitmap->Height();
    if (FScale == TJPEGScale::jsFullSize || FImageData->Bytes.empty())
        return FImageData->Height;
    CalcScaledSize();
    return FScaledHeight;
}

void TJPEGImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

bool TJPEGImage::Empty() const
{
    return !FImageData->HasStream && (!FBitmap || FBitmap->Empty());
}

void TJPEGImage::DropBitmap()
{
    FBitmap.reset();
}

void TJPEGImage::SetSmoothing(bool value)
{
    if (value == FSmoothing)
        return;
    DropBitmap();
    FSmoothing = value;
}

void TJPEGImage::SetGrayscale(bool value)
{
    if (value == FGrayscale)
        return;
    DropBitmap();
    FGrayscale = value;
}

void TJPEGImage::SetPixelFormat(TPixelFormat value)
{
    if (value != pf24bit && value != pf32bit)
        throw EInvalidGraphicOperation("A JPEG image decodes to 24 or 32 bits per pixel");
    if (value == FPixelFormat)
        return;
    if (FImageData->HasStream)
        DropBitmap();
    FPixelFormat = value;
}

void TJPEGImage::SetPerformance(TJPEGPerformance value)
{
    if (value == FPerformance)
        return;
    if (FImageData->HasStream)
        DropBitmap();
    FPerformance = value;
}

void TJPEGImage::SetScale(TJPEGScale value)
{
    if (value == FScale)
        return;
    if (FImageData->HasStream)
        DropBitmap();
    FScale = value;
    FNeedRecalc = true;
}

void TJPEGImage::SetInvertedCMYK(bool value)
{
    if (value == FInvertedCMYK)
        return;
    if (FImageData->HasStream && FImageData->IsCMYK)
        DropBitmap();
    FInvertedCMYK = value;
}

void TJPEGImage::LoadFromStream(TStream& stream)
{
    LoadBytes(stream.ReadAllUncleared());
}

void TJPEGImage::LoadFromFile(const std::string& fileName)
{
    // The image keeps the file's bytes, so they are read straight into it.
    LoadBytes(ReadFileBuffer(fileName));
}

void TJPEGImage::LoadBytes(TByteBuffer bytes)
{
    auto data = std::make_shared<TJPEGData>();
    data->HasStream = true;
    data->Bytes = std::move(bytes);
    FImageData = data;
    DropBitmap();
    FNeedRecalc = true;
    ReadHeader(*data);
}

void TJPEGImage::ReadHeader(TJPEGData& data)
{
    if (data.Bytes.empty())
        return;
    TJpegDecompressor jpeg(PixelLimit());
    BindJpegSource(&jpeg.Info, jpeg.Source, data.Bytes.data(), data.Bytes.size());
    auto readHeader = [&jpeg] { jpeg_read_header(&jpeg.Info, TRUE); };
    if (!RunGuarded(jpeg.Err, readHeader))
        RaiseJpegError(jpeg.Err, nullptr);
    CheckImageSize(jpeg.Info.image_width, jpeg.Info.image_height, PixelLimit());
    data.Width = static_cast<int>(jpeg.Info.image_width);
    data.Height = static_cast<int>(jpeg.Info.image_height);
    data.Grayscale = jpeg.Info.jpeg_color_space == JCS_GRAYSCALE;
    data.IsCMYK = jpeg.Info.out_color_space == JCS_CMYK && jpeg.Info.num_components == 4;
    FProgressiveEncoding = jpeg_has_multiple_scans(&jpeg.Info) != FALSE;
    // Each scan costs a pass over the image: refuse an endless script now,
    // not after minutes of decoding.
    if (FProgressiveEncoding)
        CheckJpegWork(CountJpegScans(data.Bytes.data(), data.Bytes.size()), jpeg.Info.image_width,
                      jpeg.Info.image_height, PixelLimit());
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    Compress();
    const TByteBuffer& bytes = FImageData->Bytes;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TJPEGImage::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
        FImageData = jpeg->FImageData;
        FBitmap = jpeg->FBitmap ? std::make_unique<TBitmap>(*jpeg->FBitmap) : nullptr;
        FNeedRecalc = true;
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        FImageData = std::make_shared<TJPEGData>();
        FBitmap = std::make_unique<TBitmap>(*bitmap);
        return;
    }
    TGraphic::Assign(source);
}

bool TJPEGImage::AssignTo(TGraphic& dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        bitmap->Assign(DecodedBitmap());
        return true;
    }
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&dest)) {
        jpeg->Assign(*this);
        return true;
    }
    return false;
}

const TBitmap* TJPEGImage::DecodedRows() const
{
    return Empty() ? nullptr : &DecodedBitmap();
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (Empty())
        return;
    canvas.StretchDraw(rect, DecodedBitmap());
}

void TJPEGImage::Compress()
{
    if (FImageData->HasStream)
        return;
    if (!FBitmap || FBitmap->Empty()) {
        CompressPixels(TJpegPixels{});
        return;
    }
    if (HandsOverDirectly(FBitmap->PixelFormat())) {
        CompressPixels(PixelsOf(*FBitmap));
        return;
    }
    // Indexed and 16-bit pixels are not a layout libjpeg takes.
    TBitmap rgb(*FBitmap);
    rgb.SetPixelFormat(pf24bit);
    CompressPixels(PixelsOf(rgb));
}

void TJPEGImage::CompressFrom(const TBitmap32& source)
{
    static_assert(std::endian::native == std::endian::little, "TColor32 must lie in memory as B, G, R, A");
    DropBitmap();
    TJpegPixels pixels;
    if (!source.Empty()) {
        pixels.First = reinterpret_cast<const uint8_t*>(source.Bits());
        pixels.Stride = static_cast<ptrdiff_t>(source.Width()) * 4;
        pixels.Width = source.Width();
        pixels.Height = source.Height();
        pixels.Space = JCS_EXT_BGRX;
        pixels.Components = 4;
    }
    CompressPixels(pixels);
}

void TJPEGImage::CompressPixels(const TJpegPixels& pixels)
{
    auto data = std::make_shared<TJPEGData>();
    data->HasStream = true;
    FImageData = data;
    if (pixels.Width <= 0 || pixels.Height <= 0)
        return; // nothing to compress: an empty file
    data->Width = pixels.Width;
    data->Height = pixels.Height;
    data->Grayscale = FGrayscale;

    TJpegCompressor jpeg;
    TProgressState progress(*this, reinterpret_cast<j_common_ptr>(&jpeg.Info));
    BindJpegDestination(&jpeg.Info, jpeg.Dest, data->Bytes);
    jpeg.Info.image_width = static_cast<JDIMENSION>(pixels.Width);
    jpeg.Info.image_height = static_cast<JDIMENSION>(pixels.Height);
    jpeg.Info.input_components = pixels.Components;
    jpeg.Info.in_color_space = pixels.Space;
    const int quality = FCompressionQuality;
    const bool grayscale = FGrayscale;
    const bool progressive = FProgressiveEncoding;
    auto compress = [&] {
        jpeg_set_defaults(&jpeg.Info);
        jpeg_set_quality(&jpeg.Info, quality, TRUE);
        if (grayscale)
            jpeg_set_colorspace(&jpeg.Info, JCS_GRAYSCALE);
        if (progressive)
            jpeg_simple_progression(&jpeg.Info);
        jpeg_start_compress(&jpeg.Info, TRUE);
        while (jpeg.Info.next_scanline < jpeg.Info.image_height) {
            // A one-row image never looks at the stride, so no second row is read.
            JSAMPROW row = const_cast<JSAMPROW>(pixels.First + pixels.Stride * jpeg.Info.next_scanline);
            jpeg_write_scanlines(&jpeg.Info, &row, 1);
        }
        jpeg_finish_compress(&jpeg.Info);
    };
    ReportProgress(TProgressStage::psStarting, 0, false, TRect{});
    const bool done = RunGuarded(jpeg.Err, compress);
    ReportProgress(TProgressStage::psEnding, done ? 100 : 0, false, TRect{});
    if (done)
        return;
    if (progress.Aborted) {
        FImageData = std::make_shared<TJPEGData>(); // a stopped compression leaves no data
        return;
    }
    RaiseJpegError(jpeg.Err, progress.Pending);
}

const TBitmap& TJPEGImage::DecodedBitmap() const
{
    if (!FBitmap)
        Decode();
    return *FBitmap;
}

// Where decoded rows go. Size is called once the library has started on the
// data, Row gives the memory libjpeg writes row y into, and Finish turns a
// filled row into the destination's pixels. Stopped says a decode ended early.
struct TJpegRowSink {
    virtual ~TJpegRowSink() = default;
    virtual void Size(const jpeg_decompress_struct& info) = 0;
    virtual uint8_t* Row(int y) = 0;
    virtual void Finish(int y, uint8_t* row, unsigned width) = 0;
    virtual void Stopped(int rowsDone) = 0;
};

namespace {

// The decoded bitmap of DecodedBitmap: the library's own layout, grey as 8 bits.
struct TBitmapSink : TJpegRowSink {
    explicit TBitmapSink(bool inverted) : Inverted(inverted) {}
    void Size(const jpeg_decompress_struct& info) override
    {
        Bitmap->SetPixelFormat(DecodedFormat(info));
        Bitmap->SetSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
        if (Bitmap->PixelFormat() == pf8bit)
            Bitmap->SetPalette(GreyPalette());
        Cmyk = info.out_color_space == JCS_CMYK;
    }
    uint8_t* Row(int y) override { return Bitmap->ScanLine(y); }
    void Finish(int, uint8_t* row, unsigned width) override
    {
        if (Cmyk)
            ConvertCmykRow(row, width, Inverted);
    }
    void Stopped(int) override {} // the bitmap started zeroed

    std::unique_ptr<TBitmap> Bitmap = std::make_unique<TBitmap>();
    bool Inverted;
    bool Cmyk = false;
};

// The working bitmap's rows, written in place: colour comes as B, G, R and a
// filler of 255, CMYK is turned into that in place, and grey goes through one
// row of scratch. Each gives the pixels the 8-, 24- or 32-bit decoded bitmap
// would have given once read as 32 bits.
struct TBitmap32Sink : TJpegRowSink {
    TBitmap32Sink(TBitmap32& dest, bool inverted) : Dest(dest), Inverted(inverted) {}
    void Size(const jpeg_decompress_struct& info) override
    {
        Dest.SetSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
        Cmyk = info.out_color_space == JCS_CMYK;
        Grey = info.out_color_space == JCS_GRAYSCALE;
        if (Grey)
            Scratch.resize(static_cast<size_t>(info.output_width) * kMaxRowGroup);
    }
    uint8_t* Row(int y) override
    {
        if (Grey)
            return Scratch.data() + static_cast<size_t>(y % kMaxRowGroup) * static_cast<size_t>(Dest.Width());
        return reinterpret_cast<uint8_t*>(Dest.ScanLine(y));
    }
    void Finish(int y, uint8_t* row, unsigned width) override
    {
        if (Cmyk) {
            ConvertCmykRow(row, width, Inverted);
        } else if (Grey) {
            TColor32* out = Dest.ScanLine(y);
            for (unsigned x = 0; x < width; ++x)
                out[x] = 0xFF000000u | (TColor32{row[x]} * 0x010101u);
        }
    }
    // What the zeroed decoded bitmap leaves in the rows a stopped decode never reached.
    void Stopped(int rowsDone) override
    {
        const TColor32 blank = Cmyk ? 0u : 0xFF000000u;
        for (int y = std::max(rowsDone, 0); y < Dest.Height(); ++y)
            std::fill_n(Dest.ScanLine(y), Dest.Width(), blank);
    }

    TBitmap32& Dest;
    bool Inverted;
    bool Cmyk = false;
    bool Grey = false;
    std::vector<uint8_t> Scratch;
};

} // namespace

void TJPEGImage::Decode() const
{
    TBitmapSink sink(FInvertedCMYK);
    DecodeTo(sink, FPixelFormat == pf32bit);
    FBitmap = std::move(sink.Bitmap);
}

bool TJPEGImage::DecodeInto(TBitmap32& dest) const
{
    static_assert(std::endian::native == std::endian::little, "TColor32 must lie in memory as B, G, R, A");
    if (FBitmap || Empty())
        return false;
    TBitmap32Sink sink(dest, FInvertedCMYK);
    DecodeTo(sink, true);
    return true;
}

void TJPEGImage::DecodeTo(TJpegRowSink& sink, bool thirtyTwoBits) const
{
    const TJPEGData& data = *FImageData;
    TJpegDecompressor jpeg(PixelLimit());
    BindJpegSource(&jpeg.Info, jpeg.Source, data.Bytes.data(), data.Bytes.size());
    TDecodeSettings settings;
    settings.ScaleDenom = 1u << static_cast<unsigned>(FScale);
    settings.Smoothing = FSmoothing;
    settings.Grayscale = FGrayscale;
    settings.Fast = FPerformance == TJPEGPerformance::jpBestSpeed;
    settings.ThirtyTwoBits = thirtyTwoBits;
    auto readHeader = [&] {
        jpeg_read_header(&jpeg.Info, TRUE);
        ApplyDecodeSettings(jpeg.Info, settings);
        jpeg_calc_output_dimensions(&jpeg.Info);
    };
    if (!RunGuarded(jpeg.Err, readHeader))
        RaiseJpegError(jpeg.Err, nullptr);
    // The library sizes its own buffers from the full image, whatever the scale.
    CheckImageSize(jpeg.Info.image_width, jpeg.Info.image_height, PixelLimit());

    TProgressState progress(*this, reinterpret_cast<j_common_ptr>(&jpeg.Info));
    ReportProgress(TProgressStage::psStarting, 0, false, TRect{});
    // The destination is sized once the library has started on the data (all
    // of it, for a progressive file): a header alone costs no image's memory.
    auto start = [&] { jpeg_start_decompress(&jpeg.Info); };
    bool done = RunGuarded(jpeg.Err, start);
    if (done)
        sink.Size(jpeg.Info);
    auto decode = [&] {
        JSAMPROW rows[kMaxRowGroup];
        while (jpeg.Info.output_scanline < jpeg.Info.output_height) {
            const JDIMENSION first = jpeg.Info.output_scanline;
            const JDIMENSION wanted =
                std::min({static_cast<JDIMENSION>(std::max(jpeg.Info.rec_outbuf_height, 1)),
                          static_cast<JDIMENSION>(kMaxRowGroup), jpeg.Info.output_height - first});
            for (JDIMENSION i = 0; i < wanted; ++i)
                rows[i] = sink.Row(static_cast<int>(first + i));
            const JDIMENSION got = jpeg_read_scanlines(&jpeg.Info, rows, wanted);
            for (JDIMENSION i = 0; i < got; ++i)
                sink.Finish(static_cast<int>(first + i), rows[i], jpeg.Info.output_width);
        }
        jpeg_finish_decompress(&jpeg.Info);
    };
    done = done && RunGuarded(jpeg.Err, decode);
    ReportProgress(TProgressStage::psEnding, done ? 100 : 0, false, TRect{});
    if (!done && !progress.Aborted)
        RaiseJpegError(jpeg.Err, progress.Pending);
    // A stopped decode keeps the rows it has.
    if (!done)
        sink.Stopped(static_cast<int>(jpeg.Info.output_scanline));
}

void TJPEGImage::CalcScaledSize() const
{
    if (!FNeedRecalc)
        return;
    const TJPEGData& data = *FImageData;
    TJpegDecompressor jpeg(PixelLimit());
    BindJpegSource(&jpeg.Info, jpeg.Source, data.Bytes.data(), data.Bytes.size());
    TDecodeSettings settings;
    settings.ScaleDenom = 1u << static_cast<unsigned>(FScale);
    auto calc = [&] {
        jpeg_read_header(&jpeg.Info, TRUE);
        ApplyDecodeSettings(jpeg.Info, settings);
        jpeg_calc_output_dimensions(&jpeg.Info);
    };
    if (!RunGuarded(jpeg.Err, calc))
        RaiseJpegError(jpeg.Err, nullptr);
    FScaledWidth = static_cast<int>(jpeg.Info.output_width);
    FScaledHeight = static_cast<int>(jpeg.Info.output_height);
    FNeedRecalc = false;
}

void TJPEGImage::ReportProgress(TProgressStage stage, int percent, bool redraw, const TRect& rect) const
{
    // Progress is an event of the graphic, not a change of the image.
    const_cast<TJPEGImage*>(this)->Progress(stage, percent, redraw, rect, "");
}
