#pragma once
// The plumbing between our code and libjpeg's C interface: the error manager,
// the in-memory source and destination, and the compression and
// decompression objects that destroy themselves.
//
// libjpeg reports a fatal error by calling the error manager's error_exit,
// which must not return. Throwing a C++ exception from there would unwind
// libjpeg's C frames, which is undefined behaviour, so error_exit jumps back
// with longjmp to the frame that called RunGuarded, and the exception is
// raised there, in our own code.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include <jpeglib.h>

#include "ImageLimits.h"
#include "ImageMemory.h"

// Message codes of our own, past libjpeg's table, for the reasons that our
// callbacks stop the library.
constexpr int kJpegAbortedByCallback = 10000; // a progress handler raised an exception
constexpr int kJpegTooManyScans = 10001;      // the scan cap was hit
constexpr int kJpegTooMuchWork = 10002;       // scans x pixels beyond the work budget

// A progressive file may hold any number of scans, each of which costs a pass
// over the whole image; real encoders use about ten.
constexpr int kMaxJpegScans = 1000;
// Every scan of a progressive file is a pass over the whole image. A file may
// make at most this many passes over the largest image allowed (the pixel
// limit): a 24-megapixel photo with a usual script of ten scans uses 6 % of it.
constexpr uint64_t kJpegScanPassesAtTheLimit = 24;

struct TJpegErrorManager {
    jpeg_error_mgr Pub; // first: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
    char Text[JMSG_LENGTH_MAX]; // libjpeg's own words for the error
    // The pixel limit of the decode this manager serves, which its work
    // budget is counted against (see TJpegDecompressor).
    uint64_t PixelLimit = kDefaultMaxImagePixels;
};

// Sets up err and returns the pointer to store in a compression or
// decompression object. error_exit jumps. A decompressor's warnings that the
// data is damaged or ends early stop it like errors: the picture would be
// incomplete. Other warnings and trace messages are ignored.
jpeg_error_mgr* InitJpegErrorManager(TJpegErrorManager& err);

// The number of scans (SOS markers) of a JPEG file, found by walking its
// segments and skipping the coded data, without decoding anything.
int CountJpegScans(const uint8_t* data, size_t size);

// kJpegTooManyScans when scans exceed kMaxJpegScans, kJpegTooMuchWork when
// scans x pixels exceed the work budget of pixelLimit, else 0.
int JpegWorkOverrun(uint64_t scans, uint32_t width, uint32_t height, uint64_t pixelLimit);
// Raises the EJPEG of JpegWorkOverrun's verdict, before any of the file is
// decoded.
void CheckJpegWork(int scans, uint32_t width, uint32_t height, uint64_t pixelLimit);

// Stops libjpeg from one of our callbacks with one of our own codes.
[[noreturn]] void StopJpeg(j_common_ptr info, int code);

// Runs step, which calls libjpeg, with err's jump buffer armed. Returns false
// when libjpeg's error exit jumped back. step must not keep an object with a
// destructor alive across a libjpeg call, since the jump skips it.
template <class Step> [[gnu::noinline]] bool RunGuarded(TJpegErrorManager& err, Step& step)
{
    if (setjmp(err.Jump) != 0)
        return false;
    step();
    return true;
}

// Raises the exception for a failed libjpeg call: EJPEG with libjpeg's
// message code (a work budget overrun names err's PixelLimit), or the
// exception a callback caught (pending).
[[noreturn]] void RaiseJpegError(const TJpegErrorManager& err, const std::exception_ptr& pending);

// Feeds a compressor's output into a byte vector, which grows as needed and
// is cut to the written length at the end.
struct TJpegVectorDestination {
    jpeg_destination_mgr Pub;
    TByteBuffer* Out;
};
void BindJpegDestination(j_compress_ptr info, TJpegVectorDestination& dest, TByteBuffer& out);

// Reads a decompressor's input from memory. Running out of data before the
// image is complete is an error, not the library's silent grey fill.
struct TJpegMemorySource {
    jpeg_source_mgr Pub;
    const uint8_t* Data;
    size_t Size;
};
void BindJpegSource(j_decompress_ptr info, TJpegMemorySource& source, const uint8_t* data, size_t size);

// A compression object that is destroyed in every case.
class TJpegCompressor {
public:
    TJpegCompressor();
    ~TJpegCompressor();
    TJpegCompressor(const TJpegCompressor&) = delete;
    TJpegCompressor& operator=(const TJpegCompressor&) = delete;

    jpeg_compress_struct Info{};
    TJpegErrorManager Err{};
    TJpegVectorDestination Dest{};
};

// A decompression object that is destroyed in every case. Its work budget
// is that of pixelLimit, the limit of the load it decodes for.
class TJpegDecompressor {
public:
    explicit TJpegDecompressor(uint64_t pixelLimit);
    ~TJpegDecompressor();
    TJpegDecompressor(const TJpegDecompressor&) = delete;
    TJpegDecompressor& operator=(const TJpegDecompressor&) = delete;

    jpeg_decompress_struct Info{};
    TJpegErrorManager Err{};
    TJpegMemorySource Source{};
};
