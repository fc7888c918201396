// TIFF kernels: reading a photo-sized picture through libtiff's RGBA path
// (RGB, uncompressed and LZW) and through the one-sample row path (8-bit
// grey), from files made in memory with libtiff's own writer.

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "Colors.h"
#include "TiffReader.h"

namespace {

// The size written into the TIFF tags and counted as pixels processed, 3000 × 2000 = 6,000,000 a
// pass. EncodeTiff reads kWidth pixels from each of kHeight scanlines of PhotoLike(), so that
// picture must be at least this large.
constexpr int kWidth = 3000, kHeight = 2000;

// The picture written with libtiff into a temporary file and read back as bytes.
std::vector<uint8_t> EncodeTiff(int samples, uint16_t compression)
{
    // Samples and compression are both in the name, so each argument pair of the benchmark writes
    // its own temporary file.
    const std::string path = "/tmp/rastiva-tiffbench-" + std::to_string(samples) + "-" + std::to_string(compression) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Sixteen rows a strip: the 2000 rows give 125 strips, each compressed on its own under LZW.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    const TBitmap32& picture = PhotoLike();
    // One row buffer of kWidth × samples bytes, reused for every scanline: 9000 bytes for RGB,
    // 3000 for grey.
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * samples);
    for (int y = 0; y < kHeight; ++y) {
        const TColor32* pixels = picture.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const TColor32 c = pixels[x];
            if (samples == 1) {
                // The grey file keeps only the green channel of each pixel.
                row[x] = GreenComponent(c);
            } else {
                row[x * 3] = RedComponent(c);
                row[x * 3 + 1] = GreenComponent(c);
                row[x * 3 + 2] = BlueComponent(c);
            }
        }
        // Rows go out in order from 0 to kHeight-1. The sample argument is 0 because the samples
        // of a pixel are stored together (PLANARCONFIG_CONTIG).
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    // The closed file is read back whole in 64 KiB chunks and then removed, so the timed loop
    // works from memory alone.
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

void BM_TiffDecode(benchmark::State& state)
{
    // Encoding runs once, outside the timed loop. range(0) is samples per pixel and range(1) the
    // libtiff compression code.
    const std::vector<uint8_t> file =
        EncodeTiff(static_cast<int>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    for (auto _ : state) {
        // A fresh reader each iteration, so every pass times a full decode from the bytes.
        TTIFFGraphic tiff;
        tiff.LoadMemory(file, 0);
        benchmark::DoNotOptimize(tiff.ScanLine(0));
    }
    // The encoded size is reported beside the time, which shows how much LZW shrinks each variant.
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_TiffDecode)
    ->Args({3, COMPRESSION_NONE})
    ->Args({3, COMPRESSION_LZW})
    ->Args({1, COMPRESSION_NONE})
    ->Args({1, COMPRESSION_LZW})
    ->Unit(benchmark::kMillisecond);

} // namespace
