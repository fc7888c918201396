/*
 * Writes a TTiffGraphic's image through libtiff into a TStream. SaveToStream and AppendToStream
 * reach WriteTiff, which builds a TTiffWriter: it opens a TTiffHandle whose client procs route
 * libtiff's I/O to the stream, sets the coding, text, geometry and pixel tags, writes the rows one
 * scanline at a time and finishes by flushing the directory. Stream exceptions are caught in the
 * procs, kept in TStreamClient and rethrown by Fail. libtiff's messages are kept per handle in
 * TTiffMessages. The user tags are registered once through a tag extender, and are merged only
 * into handles opened while a TUserTagScope is alive on the same thread.
 */
#include "TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <vector>

#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TTiffGraphic, TDibGraphic)

namespace {

// Caps the kept text of both stream exceptions and libtiff messages; RecordFirst's buffer adds one
// byte for the terminator.
constexpr size_t kMaxMessageLength = 500;
// Counting directories needs little memory; a damaged file gets no more.
constexpr tmsize_t kMaxReadAllocation = tmsize_t{64} << 20;
// With JPEG this replaces the image's own FRowsPerStrip in WriteCodingTags.
constexpr uint32_t kJpegRowsPerStrip = 8;
// Size given to TIFFWriteBufferSetup in WriteRows.
constexpr size_t kCodedBufferBytes = 1 << 20;
const char* const kDefaultSoftware = "Rastiva";

// ---- the user tags ----

// libtiff keeps pointers to the descriptions and their names, so both live
// for the whole process.
char gUserTagNames[kCustomTiffTagCount][16];
// Filled once by InstallUserTags: every entry is a variable-length ASCII custom field whose name
// points into gUserTagNames.
TIFFFieldInfo gUserTagInfo[kCustomTiffTagCount];
// The extender that was installed before this one, called after ours so its tags still apply.
TIFFExtendProc gPreviousExtender = nullptr;
// The user tags are merged only into the handles this writer opens, so TIFF
// files read elsewhere in the process see libtiff's own tag set.
thread_local int tWritingDepth = 0;

// libtiff calls this for every handle it opens in the process; the merge happens only inside a
// TUserTagScope on this thread, and the earlier extender is always chained.
void ExtendWithUserTags(TIFF* tif)
{
    if (tWritingDepth > 0)
        TIFFMergeFieldInfo(tif, gUserTagInfo, kCustomTiffTagCount);
    if (gPreviousExtender != nullptr)
        gPreviousExtender(tif);
}

bool InstallUserTags()
{
    // A function-local static is initialised once, even with concurrent callers, so later calls
    // (such as the constructor's) only return the cached value.
    static const bool installed = [] {
        for (int i = 0; i < kCustomTiffTagCount; ++i) {
            // snprintf truncates within the 16 bytes, so a long index cannot overrun a name.
            std::snprintf(gUserTagNames[i], sizeof gUserTagNames[i], "UserTag%d", i + 1);
            TIFFFieldInfo& info = gUserTagInfo[i];
            // Tags are numbered consecutively from kFirstCustomTiffTag, the same numbering
            // WriteTextTags uses for FCustomTags[i].
            info.field_tag = kFirstCustomTiffTag + static_cast<uint32_t>(i);
            info.field_readcount = TIFF_VARIABLE;
            info.field_writecount = TIFF_VARIABLE;
            info.field_type = TIFF_ASCII;
            info.field_bit = FIELD_CUSTOM;
            info.field_oktochange = 1;
            info.field_passcount = 0;
            info.field_name = gUserTagNames[i];
        }
        // TIFFSetTagExtender returns the previous extender, which is kept for chaining.
        gPreviousExtender = TIFFSetTagExtender(ExtendWithUserTags);
        return true;
    }();
    return installed;
}

// Installed while the program starts, before any thread opens a TIFF.
[[maybe_unused]] const bool kUserTagsInstalled = InstallUserTags();

// Counts rather than flags, so nested writes on one thread keep the tags until the outermost scope
// ends; copying is deleted so every increment has exactly one decrement.
class TUserTagScope {
public:
    TUserTagScope() { ++tWritingDepth; }
    ~TUserTagScope() { --tWritingDepth; }
    TUserTagScope(const TUserTagScope&) = delete;
    TUserTagScope& operator=(const TUserTagScope&) = delete;
};

// ---- libtiff's client I/O over a TStream ----

struct TStreamClient {
    TStream& Stream;
    std::string Failure;         // the first exception the stream raised
    std::exception_ptr Raised;   // and that exception itself

    // Only the first failure is kept, so Fail reports the original cause rather than a later
    // consequence.
    void Record(const char* what)
    {
        if (!Failure.empty())
            return;
        Failure = std::string(what).substr(0, kMaxMessageLength);
        // Record is called from inside a catch block, so current_exception yields the exception
        // being handled.
        Raised = std::current_exception();
    }
};

TStreamClient& Client(thandle_t handle)
{
    return *static_cast<TStreamClient*>(handle);
}

// The stream's exceptions stop here: libtiff sees a failed transfer.
template <class Action> auto Guarded(thandle_t handle, auto failed, Action action) noexcept
{
    // noexcept because exceptions must not unwind through libtiff's C frames; on any exception the
    // failure is recorded and the failed value (-1 or 0) is returned.
    try {
        return action(Client(handle).Stream);
    } catch (const std::exception& e) {
        Client(handle).Record(e.what());
    } catch (...) {
        Client(handle).Record("Stream error");
    }
    return failed;
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    // A zero or negative count returns 0 without touching the stream.
    if (count <= 0)
        return 0;
    return Guarded(handle, tmsize_t{-1},
                   [&](TStream& s) { return static_cast<tmsize_t>(s.Read(buffer, static_cast<int64_t>(count))); });
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count)
{
    if (count <= 0)
        return 0;
    return Guarded(handle, tmsize_t{-1},
                   [&](TStream& s) { return static_cast<tmsize_t>(s.Write(buffer, static_cast<int64_t>(count))); });
}

// libtiff passes backward offsets as wrapped 64-bit values.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    // Any whence other than SEEK_CUR or SEEK_END is treated as an offset from the beginning.
    const TSeekOrigin origin = whence == SEEK_CUR   ? TSeekOrigin::soCurrent
                               : whence == SEEK_END ? TSeekOrigin::soEnd
                                                    : TSeekOrigin::soBeginning;
    return Guarded(handle, static_cast<toff_t>(-1),
                   [&](TStream& s) { return static_cast<toff_t>(s.Seek(static_cast<int64_t>(offset), origin)); });
}

// A stream that raises reports size 0.
toff_t SizeProc(thandle_t handle)
{
    return Guarded(handle, toff_t{0}, [](TStream& s) { return static_cast<toff_t>(s.Size()); });
}

// The stream belongs to the caller and stays open after TIFFClose.
int CloseProc(thandle_t)
{
    return 0;
}

// Returning 0 declines memory mapping, so libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// ---- messages ----

struct TTiffMessages {
    std::string Error;   // the first error since the last clear
    std::string Warning; // the first warning since the last clear
};

// Keeps only the first message until ClearMessages; vsnprintf truncates longer text to
// kMaxMessageLength characters.
void RecordFirst(std::string& into, const char* format, va_list args)
{
    if (!into.empty())
        return;
    char text[kMaxMessageLength + 1];
    std::vsnprintf(text, sizeof text, format, args);
    // Messages that name the file start with its name, which is empty here.
    const char* start = text;
    // Removes every leading ": " pair, so ": : bad strip" becomes "bad strip".
    while (std::strncmp(start, ": ", 2) == 0)
        start += 2;
    into = start;
}

int RecordError(TIFF*, void* userData, const char*, const char* format, va_list args)
{
    RecordFirst(static_cast<TTiffMessages*>(userData)->Error, format, args);
    // The same value is returned by RecordWarning for warnings.
    return 1; // handled: libtiff's global handler stays silent
}

int RecordWarning(TIFF*, void* userData, const char*, const char* format, va_list args)
{
    RecordFirst(static_cast<TTiffMessages*>(userData)->Warning, format, args);
    return 1;
}

// Deleter so the options are released with TIFFOpenOptionsFree when the handle goes away.
struct TOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// ---- one open libtiff handle over a stream ----

class TTiffHandle {
public:
    // mode "w" writes, "a" appends a directory, "r" reads. A handle that
    // libtiff could not open has Get() == nullptr.
    TTiffHandle(TStream& stream, const char* mode) : FClient{stream, {}, {}}, FOptions(TIFFOpenOptionsAlloc())
    {
        // Raised before anything is opened, so no handle needs closing.
        if (!FOptions)
            throw EOutOfMemory("Out of memory");
        TIFFOpenOptionsSetErrorHandlerExtR(FOptions.get(), RecordError, &FMessages);
        TIFFOpenOptionsSetWarningHandlerExtR(FOptions.get(), RecordWarning, &FMessages);
        // The allocation cap applies only to reading handles, such as the one ImageCount opens;
        // writing handles are not limited.
        if (mode[0] == 'r')
            TIFFOpenOptionsSetMaxSingleMemAlloc(FOptions.get(), kMaxReadAllocation);
        // libtiff keeps &FClient as its client handle, so a TTiffHandle must not move; copying is
        // deleted for that reason.
        FTiff = TIFFClientOpenExt("", mode, &FClient, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, FOptions.get());
    }
    // Runs before the members are destroyed, so FClient still exists while TIFFClose uses it;
    // skipped after Finish, which has already closed.
    ~TTiffHandle()
    {
        if (FTiff != nullptr)
            TIFFClose(FTiff);
    }
    TTiffHandle(const TTiffHandle&) = delete;
    TTiffHandle& operator=(const TTiffHandle&) = delete;

    TIFF* Get() const { return FTiff; }

    // Each libtiff call is preceded by this, so Fail reports messages from that call only.
    void ClearMessages()
    {
        FMessages.Error.clear();
        FMessages.Warning.clear();
    }

    // Raises what the stream raised (a full disk reads as for every other
    // format), else ETiffError with what failed and, when there is one, why.
    [[noreturn]] void Fail(const std::string& what) const
    {
        // A stream exception wins; otherwise the stream's text, then libtiff's error, then its
        // warning give the reason.
        if (FClient.Raised)
            std::rethrow_exception(FClient.Raised);
        const std::string& why = !FClient.Failure.empty()   ? FClient.Failure
                                 : !FMessages.Error.empty() ? FMessages.Error
                                                            : FMessages.Warning;
        // For example "ETiffError TIFFClose (reason)", or without the parenthesis when no reason
        // was kept.
        throw ETiffError("ETiffError " + what + (why.empty() ? "" : " (" + why + ")"));
    }

    // Writes what libtiff still holds (the directory) and closes the handle;
    // raises when any of it failed.
    void Finish()
    {
        ClearMessages();
        // The flush writes the directory; the handle is closed and nulled before checking, so the
        // destructor never closes it twice and a failure during flush or close is still reported.
        const int flushed = TIFFFlush(FTiff);
        TIFFClose(FTiff);
        FTiff = nullptr;
        if (flushed != 1 || !FClient.Failure.empty())
            Fail("TIFFClose");
    }

private:
    TStreamClient FClient;
    TTiffMessages FMessages;
    std::unique_ptr<TIFFOpenOptions, TOptionsFree> FOptions;
    TIFF* FTiff = nullptr;
};

uint16_t CompressionTag(uint8_t compression)
{
    // Any value not listed, tcNone included, writes uncompressed.
    switch (compression) {
    case tcPackbits:
        return COMPRESSION_PACKBITS;
    case tcCcittGroup3_1D:
    case tcCcittGroup3_2D:
        return COMPRESSION_CCITTFAX3;
    case tcCcittGroup4:
        return COMPRESSION_CCITTFAX4;
    case tcZLib:
        return COMPRESSION_DEFLATE; // 32946, the older of the two deflate codes
    case tcJpeg:
        return COMPRESSION_JPEG;
    default:
        return COMPRESSION_NONE;
    }
}

bool IsCcitt(uint8_t compression)
{
    return compression == tcCcittGroup3_1D || compression == tcCcittGroup3_2D || compression == tcCcittGroup4;
}

// An index past the palette's end counts as black, luminance 0.
uint8_t EntryLuminance(const TPalette& palette, size_t index)
{
    if (index >= palette.size())
        return 0;
    const TPaletteEntry& e = palette[index];
    return DibLuminance(e.Red, e.Green, e.Blue);
}

} // namespace

// ---------------------------------------------------------------------------

const char* TiffCompressionName(uint8_t compression)
{
    static const char* const names[] = {"None", "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D", "CCITT Group 4",
                                        "ZLib", "JPEG"};
    // Values above tcJpeg give "Unknown" instead of indexing past the table.
    return compression <= tcJpeg ? names[compression] : "Unknown";
}

bool TiffCompressionAllowed(uint8_t imageFormat, uint8_t compression)
{
    // CCITT codings need a black-and-white image, JPEG needs 256 greys or true colour; None,
    // Packbits and ZLib take any format up to ifTrueColor.
    if (compression > tcJpeg)
        return false;
    if (IsCcitt(compression))
        return imageFormat == ifBlackWhite;
    if (compression == tcJpeg)
        return imageFormat == ifGray256 || imageFormat == ifTrueColor;
    return imageFormat <= ifTrueColor;
}

std::string TiffDateTime(long long unixSeconds)
{
    const time_t seconds = static_cast<time_t>(unixSeconds);
    std::tm local{};
    // Local time, written as year:month:day hour:minute:second with zero-padded fields.
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// ---- writing one image ----

class TTiffGraphic::TTiffWriter {
public:
    TTiffWriter(TTiffGraphic& image, TStream& stream, const char* mode) : FImage(image), FHandle(stream, mode)
    {
        // Fail throws, so FTiff is set only for a handle that opened.
        if (FHandle.Get() == nullptr)
            FHandle.Fail("TIFFOpen");
        FTiff = FHandle.Get();
    }

    void Write()
    {
        // All tags are set before the first scanline, as libtiff needs the layout fixed before
        // data; Finish then writes the directory.
        WriteCodingTags();
        WriteTextTags();
        WriteGeometryTags();
        WritePixelTags();
        WriteRows();
        FHandle.Finish();
    }

private:
    void SetInt(uint32_t tag, uint32_t value)
    {
        // Each setter clears the messages first and, on failure, reports the tag number in the
        // message.
        FHandle.ClearMessages();
        if (TIFFSetField(FTiff, tag, value) != 1)
            FHandle.Fail(Format("TIFFSetIntField: Tag = %u", tag));
    }
    void SetFloat(uint32_t tag, double value)
    {
        FHandle.ClearMessages();
        if (TIFFSetField(FTiff, tag, value) != 1)
            FHandle.Fail(Format("TIFFSetFloatField: Tag = %u", tag));
    }
    void SetText(uint32_t tag, const std::string& value)
    {
        FHandle.ClearMessages();
        if (TIFFSetField(FTiff, tag, value.c_str()) != 1)
            FHandle.Fail(Format("TIFFSetField: Tag = %u", tag));
    }

    void WriteCodingTags()
    {
        const uint8_t compression = FImage.FCompression;
        const uint32_t rowsPerStrip = compression == tcJpeg ? kJpegRowsPerStrip : FImage.FRowsPerStrip;
        // Zero leaves the strip height to libtiff's default.
        if (rowsPerStrip > 0)
            SetInt(TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        SetInt(TIFFTAG_COMPRESSION, CompressionTag(compression));
        if (compression == tcCcittGroup3_1D || compression == tcCcittGroup3_2D)
            SetInt(TIFFTAG_GROUP3OPTIONS, compression == tcCcittGroup3_2D ? GROUP3OPT_2DENCODING : 0);
        if (compression == tcJpeg)
            TIFFSetField(FTiff, TIFFTAG_JPEGQUALITY, static_cast<int>(FImage.FJpegQuality));
        SetInt(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    }

    void WriteTextTags()
    {
        // Tag kFirstCustomTiffTag + i carries FCustomTags[i], written only when enabled.
        for (int i = 0; i < kCustomTiffTagCount; ++i)
            if (FImage.FCustomTags[i].WriteEnabled)
                SetText(kFirstCustomTiffTag + static_cast<uint32_t>(i), FImage.FCustomTags[i].TagValue);
        const TTiffTextTags& t = FImage.FTextTags;
        // Software and DateTime always get a value; every other empty text tag is left out.
        const std::string software = t.Software.empty() ? kDefaultSoftware : t.Software;
        const std::string dateTime = t.DateTime.empty() ? TiffDateTime(std::time(nullptr)) : t.DateTime;
        const std::pair<uint32_t, const std::string*> tags[] = {
            {TIFFTAG_DOCUMENTNAME, &t.DocumentName},
            {TIFFTAG_IMAGEDESCRIPTION, &t.ImageDescription},
            {TIFFTAG_MAKE, &t.Make},
            {TIFFTAG_MODEL, &t.Model},
            {TIFFTAG_PAGENAME, &t.PageName},
            {TIFFTAG_SOFTWARE, &software},
            {TIFFTAG_DATETIME, &dateTime},
            {TIFFTAG_ARTIST, &t.Artist},
            {TIFFTAG_HOSTCOMPUTER, &t.HostComputer},
        };
        for (const auto& [tag, value] : tags)
            if (!value->empty())
                SetText(tag, *value);
    }

    void WriteGeometryTags()
    {
        // The dpi values are stored as resolution per inch.
        SetInt(TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        SetFloat(TIFFTAG_XRESOLUTION, FImage.HorzDpi());
        SetFloat(TIFFTAG_YRESOLUTION, FImage.VertDpi());
        SetInt(TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(FImage.Width()));
        SetInt(TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(FImage.Height()));
    }

    void WritePixelTags()
    {
        const uint8_t format = FImage.ImageFormat();
        const bool trueColor = format == ifTrueColor;
        // True colour is three 8-bit samples; every other format is one sample of the image's bit
        // depth.
        SetInt(TIFFTAG_BITSPERSAMPLE, trueColor ? 8 : static_cast<uint32_t>(FImage.BitsPerPixel()));
        SetInt(TIFFTAG_SAMPLESPERPIXEL, trueColor ? 3 : 1);
        uint32_t photometric = PHOTOMETRIC_MINISBLACK;
        if (trueColor)
            photometric = PHOTOMETRIC_RGB;
        else if (format == ifColor16 || format == ifColor256)
            photometric = PHOTOMETRIC_PALETTE;
        else if (format == ifBlackWhite && IsCcitt(FImage.FCompression))
            photometric = PHOTOMETRIC_MINISWHITE;
        SetInt(TIFFTAG_PHOTOMETRIC, photometric);
        if (photometric == PHOTOMETRIC_PALETTE)
            WriteColorMap();
    }

    // 16-bit entries scaled by 257, so that every decoder gets 255 back from
    // 255; entries the palette does not have are black.
    void WriteColorMap()
    {
        // One entry per possible index: 16 for a 4-bit image, 256 for an 8-bit one.
        const size_t count = size_t{1} << FImage.BitsPerPixel();
        std::vector<uint16_t> red(count), green(count), blue(count);
        const TPalette& palette = FImage.LogPalette();
        for (size_t i = 0; i < std::min(count, palette.size()); ++i) {
            // For example 255 * 257 = 65535 and 128 * 257 = 32896.
            red[i] = static_cast<uint16_t>(palette[i].Red * 257);
            green[i] = static_cast<uint16_t>(palette[i].Green * 257);
            blue[i] = static_cast<uint16_t>(palette[i].Blue * 257);
        }
        FHandle.ClearMessages();
        if (TIFFSetField(FTiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) != 1)
            FHandle.Fail("TIFFSetColormap");
    }

    // A 1-bit row is stored inverted when the palette's sense differs from
    // the photometric one: white is zero with the CCITT codings, black
    // otherwise.
    bool InvertBits() const
    {
        if (FImage.ImageFormat() != ifBlackWhite)
            return false;
        const TPalette& palette = FImage.LogPalette();
        // With a CCITT coding zero must be white, otherwise black; for example a palette of white
        // then black with Group 4 gives zeroIsBlack false, so rows are not inverted.
        const bool zeroIsBlack = EntryLuminance(palette, 0) <= EntryLuminance(palette, 1);
        return IsCcitt(FImage.FCompression) == zeroIsBlack;
    }

    void WriteRows()
    {
        const int width = FImage.Width(), height = FImage.Height();
        const bool trueColor = FImage.ImageFormat() == ifTrueColor;
        const bool invert = InvertBits();
        // Bits rounded up to whole bytes: a 1-bit row of width 10 takes 2 bytes, a 24-bit one 30.
        const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(FImage.BitsPerPixel()) + 7) / 8;
        // libtiff may change the row it is given, so it gets a copy.
        std::vector<uint8_t> row(rowBytes);
        // libtiff would otherwise hold a whole strip, the whole image by
        // default, before writing it; it appends to the strip as this fills.
        FHandle.ClearMessages();
        if (TIFFWriteBufferSetup(FTiff, nullptr, static_cast<tmsize_t>(kCodedBufferBytes)) != 1)
            FHandle.Fail("TIFFWriteBufferSetup");
        for (int y = 0; y < height; ++y) {
            const uint8_t* source = FImage.RowPointer(y);
            if (trueColor)
                SwapRedAndBlue(source, row.data(), width);
            else if (invert)
                std::transform(source, source + rowBytes, row.begin(), [](uint8_t b) { return uint8_t(~b); });
            else
                std::memcpy(row.data(), source, rowBytes);
            FHandle.ClearMessages();
            // Rows go in order from 0 with sample plane 0, as the contiguous planar configuration
            // needs.
            if (TIFFWriteScanline(FTiff, row.data(), static_cast<uint32_t>(y), 0) != 1)
                FHandle.Fail("TIFFWriteScanLine");
            FImage.ProgressPercent(y + 1, 0, height);
        }
    }

    static void SwapRedAndBlue(const uint8_t* bgr, uint8_t* rgb, int width)
    {
        for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
    }

    TTiffGraphic& FImage;
    TTiffHandle FHandle;
    TIFF* FTiff = nullptr;
};

// ---------------------------------------------------------------------------

TTiffGraphic::TTiffGraphic()
{
    // Makes sure the extender exists for this object even when called before the static above; the
    // first user tag is enabled for reading and writing by default.
    InstallUserTags();
    FCustomTags[0].ReadEnabled = true;
    FCustomTags[0].WriteEnabled = true;
}

void TTiffGraphic::NewImage(int width, int height, uint8_t imageFormat, const TPalette* palette, int horzDpi,
                            int vertDpi)
{
    TDibGraphic::NewImage(width, height, imageFormat, palette, horzDpi, vertDpi);
    // A new image defaults to CCITT Group 4 when black and white and to Packbits otherwise.
    FCompression = imageFormat == ifBlackWhite ? tcCcittGroup4 : tcPackbits;
}

void TTiffGraphic::SetCompression(uint8_t value)
{
    // On failure the previous compression is kept.
    if (!TiffCompressionAllowed(ImageFormat(), value))
        throw EDibGraphicError(Format("%s compression not supported with %s images", TiffCompressionName(value),
                                      ImageFormatName(ImageFormat())));
    FCompression = value;
}

void TTiffGraphic::Assign(const TGraphic& source)
{
    TDibGraphic::Assign(source);
    // Only a TIFF source has a strip height to copy; other sources leave FRowsPerStrip as it was.
    if (const auto* tiff = dynamic_cast<const TTiffGraphic*>(&source))
        FRowsPerStrip = tiff->FRowsPerStrip;
}

bool TTiffGraphic::CanLoad(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t header[4] = {};
    const int64_t got = stream.Read(header, sizeof header);
    stream.SetPosition(start);
    if (got != static_cast<int64_t>(sizeof header))
        return false;
    // "II" is a little-endian file and "MM" a big-endian one, each followed by 42 in that byte
    // order.
    return (header[0] == 'I' && header[1] == 'I' && header[2] == 42 && header[3] == 0) ||
           (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 42);
}

int TTiffGraphic::ImageCount(TStream& stream)
{
    const int64_t start = stream.Position();
    int count = 0;
    // Counting always starts at the stream's beginning; the position is restored afterwards and 0
    // is returned when libtiff cannot open it.
    stream.SetPosition(0);
    {
        TTiffHandle handle(stream, "r");
        if (handle.Get() != nullptr)
            count = static_cast<int>(TIFFNumberOfDirectories(handle.Get()));
    }
    stream.SetPosition(start);
    return count;
}

void TTiffGraphic::SaveToStream(TStream& stream)
{
    // Only an empty stream at position 0 is written directly.
    if (stream.Position() == 0 && stream.Size() == 0) {
        WriteTiff(stream, "w");
        return;
    }
    // libtiff's offsets count from the file's start, so a TIFF placed further
    // on is built on its own first; so is one that overwrites a stream's
    // content, which libtiff would otherwise follow with its strips.
    TMemoryStream file;
    WriteTiff(file, "w");
    // The finished file is copied at the stream's current position in one write.
    stream.WriteBuffer(file.Memory(), file.Size());
}

void TTiffGraphic::AppendToStream(TStream& stream)
{
    // An empty stream has no directory to append to, so a plain save is made.
    if (stream.Size() == 0) {
        SaveToStream(stream);
        return;
    }
    // Append mode reads the existing file from its start, then adds a new directory.
    stream.SetPosition(0);
    WriteTiff(stream, "a");
}

void TTiffGraphic::WriteTiff(TStream& stream, const char* mode)
{
    // Raised before anything is written.
    if (Empty())
        throw EDibGraphicError("There is no image to write");
    // The image format may have changed since the compression was chosen.
    SetCompression(FCompression);
    ResetProgress();
    ProgressPercent(0, 0, 100);
    // Declared before the writer so the tags stay merged until the writer, and with it the handle,
    // is destroyed.
    TUserTagScope userTags;
    TTiffWriter writer(*this, stream, mode);
    writer.Write();
    ProgressPercent(100, 0, 100);
}
