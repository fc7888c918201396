// Writes the small hostile files of tests/support/HostileFiles.h into a
// folder, for bench/limits.sh to time: a few bytes to 100 KB each, declaring
// huge images or endless work.
// Usage: rastiva_hostile_files FOLDER

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "TestSupport.h"

namespace {

// 100,000 bytes of a zlib stream that would inflate to far more: a PNG whose
// data cannot fill 13000 x 13000 RGBA pixels.
std::vector<uint8_t> ShortIdat()
{
    std::vector<uint8_t> zeros(95000u * 1032u, 0);
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(zeros.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()));
    packed.resize(std::min<size_t>(size, 100000));
    return packed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } files[] = {
        {"rle-1x16777216.bmp", hostile::RleBmp(1, 16777216)},
        {"rle-2x67108864.bmp", hostile::RleBmp(2, 67108864)},
        {"rle-13000x13000.bmp", hostile::RleBmp(13000, 13000)},
        {"rle-16384x16384.bmp", hostile::RleBmp(16384, 16384)},
        {"gif-screen-13000x13000.gif", hostile::GifWithScreen(13000, 13000)},
        {"gif-screen-16384x16384.gif", hostile::GifWithScreen(16384, 16384)},
        {"gif-grown-to-16001x16001.gif", hostile::GifWithScreen(2, 2, 16000, 16000)},
        {"png-header-16384x16384.png", hostile::PngDeclaring(16384, 16384, {})},
        {"png-100k-for-13000x13000.png", hostile::PngDeclaring(13000, 13000, ShortIdat())},
        {"jpeg-progressive-16384x16384.jpg", hostile::ProgressiveJpeg(16384, 16384, 10, 1000)},
        {"jpeg-990-scans-4096x4096.jpg",
         hostile::ProgressiveJpeg(4096, 4096, 990, hostile::ProgressiveDcBytes(4096, 4096))},
        {"jpeg-1200-scans.jpg", hostile::ProgressiveJpeg(64, 64, 1200, 8)},
    };
    for (const auto& file : files)
        testsupport::WriteBytes(folder + file.Name, file.Bytes);
    return 0;
}
