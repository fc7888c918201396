/*
 * Connects libjpeg to this program's error handling and in-memory buffers. libjpeg errors store
 * their message code and text in a TJpegErrorManager and longjmp back to its Jump point;
 * RaiseJpegError then turns them into an EJPEG, or rethrows a pending C++ exception first. A
 * growing byte buffer receives compressed output, and a fixed memory block feeds decompression,
 * failing on truncation unless only the end marker is missing. CountJpegScans and CheckJpegWork
 * measure decode cost from the raw bytes and refuse files with too many scans or too many
 * scan-by-pixel passes. The compressor and decompressor wrappers create their libjpeg object under
 * the guard and destroy it in their destructors.
 */
#include "JpegSession.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "Exceptions.h"
#include "ImageLimits.h"
#include "JpegAdapter.h"

namespace {

// Installed as error_exit. Text is filled only when msg_code lies inside libjpeg's own message
// table; other codes leave it empty. It never returns, so Jump must be set before any libjpeg
// call.
void JumpOnError(j_common_ptr info)
{
    auto* err = reinterpret_cast<TJpegErrorManager*>(info->err);
    err->Text[0] = '\0';
    if (err->Pub.msg_code > 0 && err->Pub.msg_code <= err->Pub.last_jpeg_message)
        (*err->Pub.format_message)(info, err->Text);
    std::longjmp(err->Jump, 1);
}

// The warnings that mean the coded data is damaged or cut short: the library
// would fill what is missing with grey and carry on.
bool MeansDamagedData(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Trace messages and harmless warnings (stray bytes between segments, an
// unknown JFIF version) are counted by libjpeg and otherwise ignored.
void HandleMessage(j_common_ptr info, int level)
{
    // A negative level is a warning; level 0 and above are trace messages and are dropped.
    if (level >= 0)
        return;
    info->err->num_warnings++;
    // Only a decompressor turns damaged-data warnings into errors, so a corrupt or cut-short file
    // fails instead of decoding to grey.
    if (info->is_decompressor && MeansDamagedData(info->err->msg_code))
        (*info->err->error_exit)(info);
}

// Installed as output_message, so libjpeg prints nothing.
void PrintNothing(j_common_ptr) {}

void ResetErrors(j_common_ptr info)
{
    // Clears the warning count and code so one image's messages do not carry over to the next.
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// ---- destination ----

constexpr size_t kFirstOutputBlock = 64 * 1024;

// Reports failure as false instead of throwing, because an exception must not unwind through
// libjpeg's C frames; callers turn false into ERREXIT.
bool GrowOutput(TJpegVectorDestination& dest, size_t newSize)
{
    try {
        dest.Out->resize(newSize);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

void InitDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegVectorDestination*>(info->dest);
    dest->Out->clear();
    if (!GrowOutput(*dest, kFirstOutputBlock))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    // The pointers are taken after resizing, because a resize may move the data.
    dest->Pub.next_output_byte = dest->Out->data();
    dest->Pub.free_in_buffer = dest->Out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    // libjpeg calls this only when the whole buffer is full.
    auto* dest = reinterpret_cast<TJpegVectorDestination*>(info->dest);
    // The buffer doubles: a full 65536-byte buffer becomes 131072 bytes, with writing resumed at
    // offset 65536 and 65536 bytes free.
    const size_t used = dest->Out->size();
    if (!GrowOutput(*dest, used * 2))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    dest->Pub.next_output_byte = dest->Out->data() + used;
    dest->Pub.free_in_buffer = dest->Out->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegVectorDestination*>(info->dest);
    // Trims the unused tail: 131072 bytes with 30000 free leaves 101072, the exact file length.
    dest->Out->resize(dest->Out->size() - dest->Pub.free_in_buffer); // shrinking never throws
}

// ---- source ----

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Every scan line has been delivered, so only the closing marker is missing:
// that is harmless. Anywhere else the image would be incomplete.
boolean FillInputBuffer(j_decompress_ptr info)
{
    // output_height is still 0 while the header is read, so running out there is always an error.
    const bool imageComplete = info->output_height > 0 && info->output_scanline >= info->output_height;
    if (!imageComplete)
        ERREXIT(info, JERR_INPUT_EOF);
    // A fake EOI marker lets libjpeg finish cleanly.
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    // Zero or negative counts skip nothing.
    if (count <= 0)
        return;
    jpeg_source_mgr* src = info->src;
    // Skipping past the data is handled like running out of it.
    if (static_cast<size_t>(count) > src->bytes_in_buffer) {
        // Past the end: an error, or the closing marker once the image is complete.
        (void)(*src->fill_input_buffer)(info);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void InitSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<TJpegMemorySource*>(info->src);
    // Rewinds to the whole block each time libjpeg starts reading.
    source->Pub.next_input_byte = source->Data;
    source->Pub.bytes_in_buffer = source->Size;
}

void TermSource(j_decompress_ptr) {}

} // namespace

jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& err)
{
    // Keeps jpeg_std_error's defaults and replaces four hooks; the returned pointer is meant for
    // Info.err.
    jpeg_error_mgr* pub = jpeg_std_error(&err.Pub);
    pub->error_exit = JumpOnError;
    pub->emit_message = HandleMessage;
    pub->output_message = PrintNothing;
    pub->reset_error_mgr = ResetErrors;
    return pub;
}

void StopJpeg(j_common_ptr info, int code)
{
    // Lets this code raise its own codes, such as kJpegTooManyScans, through the same longjmp path
    // as libjpeg's errors.
    info->err->msg_code = code;
    (*info->err->error_exit)(info);
    std::abort(); // error_exit never returns
}

void RaiseJpegError(const TJpegErrorManager& err, const std::exception_ptr& pending)
{
    // A C++ exception caught during a guarded run takes priority over the libjpeg code.
    if (pending)
        std::rethrow_exception(pending);
    if (err.Pub.msg_code == kJpegTooManyScans)
        throw EJPEG(Format("JPEG file has more than %d scans", kMaxJpegScans), err.Pub.msg_code);
    if (err.Pub.msg_code == kJpegTooMuchWork)
        throw EJPEG(Format("JPEG file needs more passes over its pixels than the limit allows: %s",
                           PixelLimitText(err.PixelLimit).c_str()),
                    err.Pub.msg_code);
    // Any other code: the number in the message and libjpeg's formatted text as the detail.
    throw EJPEG(Format("JPEG error #%d", err.Pub.msg_code), err.Pub.msg_code, err.Text);
}

namespace {

bool IsStandaloneMarker(uint8_t marker)
{
    // TEM and RST0–RST7, SOI and EOI have no length field.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// The offset of the first marker after the coded data that starts at pos:
// stuffed zero bytes and restart markers belong to the data.
size_t SkipCodedData(const uint8_t* data, size_t size, size_t pos)
{
    while (pos + 1 < size) {
        // Searching stops one byte short of the end, so data[pos + 1] stays in bounds.
        const void* mark = std::memchr(data + pos, 0xFF, size - pos - 1);
        if (mark == nullptr)
            return size;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(mark) - data);
        const uint8_t next = data[pos + 1];
        // FF 00 is a stuffed byte and FF D0–D7 a restart marker; both are skipped.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            pos += 2;
        else if (next == 0xFF)
            ++pos; // fill byte
        else
            return pos;
    }
    return size;
}

} // namespace

// Counts SOS segments by following segment lengths, without checking them; it stops at EOI or when
// a length would be read past the end.
int CountJpegScans(const uint8_t* data, size_t size)
{
    int scans = 0;
    size_t pos = 2; // after SOI
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            ++pos; // stray bytes between segments
            continue;
        }
        const uint8_t marker = data[pos + 1];
        pos += 2;
        if (marker == 0xFF) {
            --pos; // fill byte before a marker
            continue;
        }
        if (marker == 0xD9)
            break;
        if (IsStandaloneMarker(marker))
            continue;
        if (pos + 1 >= size)
            break;
        // The length counts its own two bytes, so pos lands on the next marker; a length of 0x0011
        // moves 17 bytes.
        pos += static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
        if (marker == 0xDA) {
            ++scans;
            pos = SkipCodedData(data, size, pos);
        }
    }
    return scans;
}

int JpegWorkOverrun(uint64_t scans, uint32_t width, uint32_t height, uint64_t pixelLimit)
{
    if (scans > kMaxJpegScans)
        return kJpegTooManyScans;
    // Work is scans times pixels: 10 scans of 1000 x 1000 count as 10,000,000 pixel passes.
    if (scans * width * height > kJpegScanPassesAtTheLimit * std::min(pixelLimit, kMaxImagePixels))
        return kJpegTooMuchWork;
    return 0;
}

void CheckJpegWork(int scans, uint32_t width, uint32_t height, uint64_t pixelLimit)
{
    // Clamped here too, so the figure in the message matches the limit tested.
    pixelLimit = std::min(pixelLimit, kMaxImagePixels);
    const int overrun = JpegWorkOverrun(static_cast<uint64_t>(std::max(scans, 0)), width, height, pixelLimit);
    if (overrun == kJpegTooManyScans)
        throw EJPEG(Format("JPEG file has more than %d scans", kMaxJpegScans), overrun);
    if (overrun == kJpegTooMuchWork)
        throw EJPEG(Format("JPEG file needs too much work (%d scans of %u x %u pixels, at most %llu at that size): %s",
                           scans, width, height,
                           static_cast<unsigned long long>(kJpegScanPassesAtTheLimit * pixelLimit /
                                                           (static_cast<uint64_t>(width) * height)),
                           PixelLimitText(pixelLimit).c_str()),
                    overrun);
}

void BindJpegDestination(j_compress_ptr info, TJpegVectorDestination& dest, TByteBuffer& out)
{
    // libjpeg keeps a pointer to dest.Pub, so dest and out must outlive the compression; the
    // callbacks cast info->dest back to TJpegVectorDestination.
    dest.Out = &out;
    dest.Pub.init_destination = InitDestination;
    dest.Pub.empty_output_buffer = EmptyOutputBuffer;
    dest.Pub.term_destination = TermDestination;
    info->dest = &dest.Pub;
}

void BindJpegSource(j_decompress_ptr info, TJpegMemorySource& source, const uint8_t* data, size_t size)
{
    source.Data = data;
    source.Size = size;
    source.Pub.init_source = InitSource;
    source.Pub.fill_input_buffer = FillInputBuffer;
    source.Pub.skip_input_data = SkipInputData;
    source.Pub.resync_to_restart = jpeg_resync_to_restart;
    source.Pub.term_source = TermSource;
    // Also set here, so the buffer is valid before init_source is first called.
    source.Pub.next_input_byte = data;
    source.Pub.bytes_in_buffer = size;
    info->src = &source.Pub;
}

TJpegCompressor::TJpegCompressor()
{
    // Info.err is set before creation, because jpeg_create_compress may itself call error_exit.
    Info.err = InitJpegErrorManager(Err);
    auto create = [this] { jpeg_create_compress(&Info); };
    // A false result means libjpeg jumped out; the recorded error is thrown, so the constructor
    // does not complete.
    if (!RunGuarded(Err, create))
        RaiseJpegError(Err, nullptr);
}

TJpegCompressor::~TJpegCompressor()
{
    jpeg_destroy_compress(&Info);
}

TJpegDecompressor::TJpegDecompressor(uint64_t pixelLimit)
{
    // Set before anything can fail, so a kJpegTooMuchWork message can quote the limit.
    Err.PixelLimit = pixelLimit;
    Info.err = InitJpegErrorManager(Err);
    auto create = [this] { jpeg_create_decompress(&Info); };
    if (!RunGuarded(Err, create))
        RaiseJpegError(Err, nullptr);
}

TJpegDecompressor::~TJpegDecompressor()
{
    jpeg_destroy_decompress(&Info);
}
