// Writes the small hostile files of tests/support/HostileFiles.h into a
// folder, for bench/limits.sh to time: a few bytes to 100 KB each, declaring
// huge images or endless work, in every source format that has such files.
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
    // A 98,040,000-byte buffer of zeros; runs of zeros compress to a small fraction of their size.
    std::vector<uint8_t> zeros(95000u * 1032u, 0);
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(zeros.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()));
    // The stream is cut to at most 100,000 bytes, so if the compressed data is longer it ends part
    // way through.
    packed.resize(std::min<size_t>(size, 100000));
    return packed;
}

std::vector<uint8_t> Jp2(const hostile::TJp2CodeStream& stream)
{
    // Lets the table name TJp2CodeStream fields in designated initializers; fields left out keep
    // the struct's own defaults.
    return stream.Bytes();
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the target folder; otherwise usage text and exit status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The folder must already exist; WriteBytes throws when a file cannot be written, and the
    // uncaught exception ends the program.
    const std::string folder = std::string(argv[1]) + "/";
    // Every file is built before the first is written, so the whole set sits in memory together;
    // each name gives the declared dimensions and the count of records, scans or tiles that its
    // builder was asked for.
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
        {"wmf-rect-32767-on-500x500.wmf", hostile::WmfRectangles(500, 500, 1, -32767, -32767, 32767, 32767)},
        {"wmf-100-rects-32767-on-500x500.wmf", hostile::WmfRectangles(500, 500, 100, -32767, -32767, 32767, 32767)},
        {"wmf-5000-rects-32767-on-500x500.wmf", hostile::WmfRectangles(500, 500, 5000, -32767, -32767, 32767, 32767)},
        {"wmf-500-full-rects-3000x3000.wmf", hostile::WmfRectangles(3000, 3000, 500, 0, 0, 3000, 3000)},
        {"wmf-13377x13377-small-rect.wmf", hostile::WmfRectangles(13377, 13377, 1, 10, 10, 20, 20)},
        {"wmf-13378x13378.wmf", hostile::WmfRectangles(13378, 13378, 1, 10, 10, 20, 20)},
        {"wmf-polygon-after-mapping-change-3000x3000.wmf", hostile::WmfPolygonAfterMappingChange(3000, 3000)},
        {"emf-empty-13377x13377.emf", hostile::EmfShapes(13377, 13377, 0, 43)},
        {"emf-400-rects-13377x13377.emf", hostile::EmfShapes(13377, 13377, 400, 43)},
        {"emf-4000-rects-13377x13377.emf", hostile::EmfShapes(13377, 13377, 4000, 43)},
        {"emf-4000-ellipses-3000x3000.emf", hostile::EmfShapes(3000, 3000, 4000, 42)},
        {"emf-13378x13378.emf", hostile::EmfShapes(13378, 13378, 0, 43)},
        {"jp2-4x4-blocks-6000x6000.j2k", Jp2({.Width = 6000, .Height = 6000, .Components = 3, .BlockExponent = 2})},
        {"jp2-4x4-blocks-13377x13377.j2k", Jp2({.Width = 13377, .Height = 13377, .Components = 3, .BlockExponent = 2})},
        {"jp2-6084-empty-tiles.j2k",
         Jp2({.Width = 13377, .Height = 13377, .TileWidth = 172, .TileHeight = 172, .Levels = 5})},
        {"jp2-6084-empty-tiles-rgb.j2k",
         Jp2({.Width = 13377, .Height = 13377, .TileWidth = 172, .TileHeight = 172, .Components = 3, .Levels = 5})},
    };
    // Files are written in table order, and an existing file of the same name is replaced.
    for (const auto& file : files)
        testsupport::WriteBytes(folder + file.Name, file.Bytes);
    return 0;
}
