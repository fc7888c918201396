#include "JpegSession.h"

#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "Exceptions.h"
#include "JpegAdapter.h"

namespace {

void JumpOnError(j_common_ptr info)
{
    auto* err = reinterpret_cast<TJpegErrorManager*>(info->err);
    std::longjmp(err->Jump, 1);
}

// Warnings (corrupt data that the library can work around) and trace
// messages are counted by libjpeg and otherwise ignored.
void IgnoreMessage(j_common_ptr info, int level)
{
    if (level < 0)
        info->err->num_warnings++;
}

void PrintNothing(j_common_ptr) {}

void ResetErrors(j_common_ptr info)
{
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// ---- destination ----

constexpr size_t kFirstOutputBlock = 64 * 1024;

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
    dest->Pub.next_output_byte = dest->Out->data();
    dest->Pub.free_in_buffer = dest->Out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    // libjpeg calls this only when the whole buffer is full.
    auto* dest = reinterpret_cast<TJpegVectorDestination*>(info->dest);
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
    dest->Out->resize(dest->Out->size() - dest->Pub.free_in_buffer); // shrinking never throws
}

// ---- source ----

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Every scan line has been delivered, so only the closing marker is missing:
// that is harmless. Anywhere else the image would be incomplete.
boolean FillInputBuffer(j_decompress_ptr info)
{
    const bool imageComplete = info->output_height > 0 && info->output_scanline >= info->output_height;
    if (!imageComplete)
        ERREXIT(info, JERR_INPUT_EOF);
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = info->src;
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
    source->Pub.next_input_byte = source->Data;
    source->Pub.bytes_in_buffer = source->Size;
}

void TermSource(j_decompress_ptr) {}

} // namespace

jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& err)
{
    jpeg_error_mgr* pub = jpeg_std_error(&err.Pub);
    pub->error_exit = JumpOnError;
    pub->emit_message = IgnoreMessage;
    pub->output_message = PrintNothing;
    pub->reset_error_mgr = ResetErrors;
    return pub;
}

void StopJpeg(j_common_ptr info, int code)
{
    info->err->msg_code = code;
    (*info->err->error_exit)(info);
    std::abort(); // error_exit never returns
}

void RaiseJpegError(const TJpegErrorManager& err, const std::exception_ptr& pending)
{
    if (pending)
        std::rethrow_exception(pending);
    if (err.Pub.msg_code == kJpegTooManyScans)
        throw EJPEG(Format("JPEG file has more than %d scans", kMaxJpegScans), err.Pub.msg_code);
    throw EJPEG(Format("JPEG error #%d", err.Pub.msg_code), err.Pub.msg_code);
}

void BindJpegDestination(j_compress_ptr info, TJpegVectorDestination& dest, std::vector<uint8_t>& out)
{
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
    source.Pub.next_input_byte = data;
    source.Pub.bytes_in_buffer = size;
    info->src = &source.Pub;
}

TJpegCompressor::TJpegCompressor()
{
    Info.err = InitJpegErrorManager(Err);
    auto create = [this] { jpeg_create_compress(&Info); };
    if (!RunGuarded(Err, create))
        RaiseJpegError(Err, nullptr);
}

TJpegCompressor::~TJpegCompressor()
{
    jpeg_destroy_compress(&Info);
}

TJpegDecompressor::TJpegDecompressor()
{
    Info.err = InitJpegErrorManager(Err);
    auto create = [this] { jpeg_create_decompress(&Info); };
    if (!RunGuarded(Err, create))
        RaiseJpegError(Err, nullptr);
}

TJpegDecompressor::~TJpegDecompressor()
{
    jpeg_destroy_decompress(&Info);
}
