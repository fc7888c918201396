// JPEG encoding and decoding of a 3000 x 2000 photo-like image, beside
// libjpeg-turbo's own cjpeg and djpeg doing the same work alone. Every kernel
// reports CPU time as its Time (manual time), which stays fair on a busy
// machine: ours is this process's, the tools' that of the child processes.
// The tools' time includes starting the process and reading or writing a PPM
// file; ours includes the codec and its handing over of rows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "Bitmap.h"
#include "Bitmap32.h"
#include "Stream.h"
#include "jpeg/JpegAdapter.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
// The same quality is used for the stored JPEG and for cjpeg, so both sides encode at one setting.
constexpr int kQuality = 90;

// Smooth gradients, a few hard-edged shapes and sensor-like noise.
const TBitmap32& Photo()
{
    static const TBitmap32 photo = [] {
        TBitmap32 bitmap(kWidth, kHeight);
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            TColor32* row = bitmap.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so noise runs from -8 to +7.
                const int noise = static_cast<int>(seed >> 28) - 8;
                // Red rises left to right, green top to bottom, blue falls along the diagonal: at
                // x 1500, y 1000 they are 127, 127 and 128.
                int r = x * 255 / kWidth, g = y * 255 / kHeight, b = 255 - (x + y) * 255 / (kWidth + kHeight);
                // Hard-edged blocks: in 400 x 300 tiles whose column and row numbers sum to a
                // multiple of 3, all but the first 101 columns get red of 240 minus half its value
                // and green fixed at 40.
                if ((x / 400 + y / 300) % 3 == 0 && x % 400 > 100) {
                    r = 240 - r / 2;
                    g = 40;
                }
                const auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
                row[x] = Color32(clamp(r + noise), clamp(g + noise), clamp(b + noise));
            }
        }
        return bitmap;
    }();
    return photo;
}

// The photo compressed once at kQuality; the decode kernels and djpeg's input file both use these
// bytes.
const std::vector<uint8_t>& PhotoJpeg()
{
    static const std::vector<uint8_t> bytes = [] {
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(kQuality);
        jpeg.CompressFrom(Photo());
        // Copies the bytes out, since the JPEG object is destroyed when the lambda returns.
        return std::vector<uint8_t>(jpeg.Bytes().begin(), jpeg.Bytes().end());
    }();
    return bytes;
}

// The photo as files for the command-line tools, written once per run.
std::string ToolInput(const char* kind)
{
    // Removed again when the run ends.
    struct TScratch {
        // The process id in the path keeps concurrent runs from sharing a directory.
        std::string Path = "/tmp/rastiva-jpegbench-" + std::to_string(::getpid());
        TScratch() { std::filesystem::create_directories(Path); }
        ~TScratch() { std::filesystem::remove_all(Path); }
    };
    // Static, so the directory is made on the first call and removed at normal exit.
    static const TScratch scratch;
    // Both files are written on the first call only; later calls just build the path.
    static const std::string dir = [] {
        const std::string& d = scratch.Path;
        TMemoryStream jpg(PhotoJpeg());
        jpg.SaveToFile(d + "/photo.jpg");
        // A binary PPM header: magic, width and height, then the maximum sample value.
        std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        std::vector<uint8_t> ppm(header.begin(), header.end());
        ppm.reserve(ppm.size() + size_t{kWidth} * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // PPM wants red, green, blue per pixel: green is bits 8 to 15 of the colour and
                // the third sample its low byte.
                const TColor32 c = Photo().Pixel(x, y);
                ppm.push_back(RedComponent(c));
                ppm.push_back(static_cast<uint8_t>(c >> 8));
                ppm.push_back(static_cast<uint8_t>(c));
            }
        TMemoryStream(std::move(ppm)).SaveToFile(d + "/photo.ppm");
        return d;
    }();
    return dir + "/photo." + kind;
}

// User plus system time of all waited-for children so far; RunTool takes differences, so time from
// earlier iterations cancels out.
double ChildCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU time of this whole process, all its threads included, rather than wall time.
double OwnCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void RunTool(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        const double before = ChildCpuSeconds();
        // std::system returns only after the shell and tool have exited, so their time is counted
        // when ChildCpuSeconds is read again; a non-zero status, such as a missing tool, skips the
        // benchmark.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(ChildCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_JpegEncode(benchmark::State& state)
{
    const TBitmap32& photo = Photo();
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    // Arg 1 turns on progressive encoding, matching cjpeg's -progressive for the same argument.
    jpeg.SetProgressiveEncoding(state.range(0) != 0);
    for (auto _ : state) {
        const double before = OwnCpuSeconds();
        jpeg.CompressFrom(photo);
        benchmark::DoNotOptimize(jpeg.Bytes().data());
        state.SetIterationTime(OwnCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_CjpegEncode(benchmark::State& state)
{
    const std::string progressive = state.range(0) != 0 ? " -progressive" : "";
    // The output goes to /dev/null, so no encoded file is written.
    RunTool(state,
            "cjpeg -quality " + std::to_string(kQuality) + progressive + " -outfile /dev/null " + ToolInput("ppm"));
}

void BM_JpegDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = PhotoJpeg();
    for (auto _ : state) {
        const double before = OwnCpuSeconds();
        // Stream and decoder are made inside the timed span, so each iteration pays for a full
        // fresh decode.
        TMemoryStream in(bytes);
        TJPEGImage jpeg;
        jpeg.LoadFromStream(in);
        benchmark::DoNotOptimize(jpeg.DecodedBitmap().ScanLine(0));
        state.SetIterationTime(OwnCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

// Decoding into a fresh working bitmap, as a load does: straight into its
// rows (Arg 1), or through the offered rows and their copy (Arg 0).
void BM_JpegDecodeToWorkingBitmap(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = PhotoJpeg();
    const bool direct = state.range(0) != 0;
    for (auto _ : state) {
        const double before = OwnCpuSeconds();
        TMemoryStream in(bytes);
        TJPEGImage jpeg;
        jpeg.LoadFromStream(in);
        TBitmap32 working;
        if (direct) {
            working.Assign(jpeg);
        } else {
            // SetSize comes before the loop so each ScanLine points at a row of the decoded width.
            const TBitmap& rows = jpeg.DecodedBitmap();
            working.SetSize(rows.Width(), rows.Height());
            for (int y = 0; y < rows.Height(); ++y)
                rows.ReadRow32(y, working.ScanLine(y));
        }
        benchmark::DoNotOptimize(working.Bits());
        state.SetIterationTime(OwnCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_DjpegDecode(benchmark::State& state)
{
    RunTool(state, "djpeg -pnm -outfile /dev/null " + ToolInput("jpg"));
}

} // namespace

// UseManualTime makes the reported Time the CPU seconds passed to SetIterationTime instead of wall
// time.
BENCHMARK(BM_JpegEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CjpegEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_JpegDecodeToWorkingBitmap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DjpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime();
