/*
 * Gives the tests their outside helpers: fresh temporary folders that are deleted with their
 * contents, shell commands run through std::system or popen with their wait status turned into an
 * exit code, shell quoting, and a reader for the binary PNM/PAM output of independent tools. Every
 * decoded image ends up as 8-bit samples in a RasterImage, whatever the tool's sample depth.
 * DecodeWithImageMagick needs two runs: convert for the raw RGBA bytes and identify for the size
 * those bytes lack. Folder locations come from environment variables first and compile-time macros
 * second.
 */
#include "TestSupport.h"

#include "Prerequisites.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name joins the process id with a random number; create_directory returns false when
        // the folder already exists, so a clash moves on to a new candidate, and after 100 clashes
        // the constructor throws.
        fs::path candidate = base / ("rastiva-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            FPath = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner permissions are added back first so that remove_all can enter and delete folders a
    // test made read-only; the error_code overloads keep the destructor from throwing, so a failed
    // removal is left behind without notice.
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
}

int RunCommand(const std::string& command)
{
    // std::system gives -1 when no shell could start, and a command ended by a signal has no exit
    // status; both come back as -1.
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string RunOutput(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 65536> buffer{};
    size_t n;
    // The pipe is read in 64 KiB pieces until fread returns 0 at its end, so output of any length
    // is collected.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // pclose waits for the command and returns its wait status, decoded as in RunCommand; with a
    // null status pointer only the output is returned.
    int rc = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool HaveTool(const std::string& name)
{
    // command -v succeeds only when the shell can resolve the name; both output streams are
    // discarded so nothing reaches the test log.
    return RunCommand("command -v " + Quote(name) + " >/dev/null 2>&1") == 0;
}

std::string Quote(const std::string& text)
{
    std::string out = "'";
    // Inside single quotes the shell treats every character literally, so each quote in the text
    // becomes '\'' (close, escaped quote, reopen): it's turns into 'it'\''s'.
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string ImageMagick()
{
    // The versioned ImageMagick 6 program is used when it is on the PATH, otherwise the absolute
    // path.
    return HaveTool("convert-im6.q16") ? "convert-im6.q16" : "/usr/bin/convert";
}

namespace {

// Reads the next header token of a PNM file, skipping comments.
std::string NextToken(const std::vector<uint8_t>& data, size_t& pos)
{
    // Skips white space and '#' comments up to the end of their line, then gathers bytes up to the
    // next white space; at the end of the data the token is empty.
    while (pos < data.size()) {
        if (data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
        } else if (std::isspace(data[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    std::string token;
    while (pos < data.size() && !std::isspace(data[pos]))
        token += static_cast<char>(data[pos++]);
    return token;
}

} // namespace

RasterImage ParsePnm(const std::vector<uint8_t>& data)
{
    RasterImage img;
    size_t pos = 0;
    std::string magic = NextToken(data, pos);
    int maxval = 255;
    if (magic == "P5" || magic == "P6") {
        img.Width = std::stoi(NextToken(data, pos));
        img.Height = std::stoi(NextToken(data, pos));
        maxval = std::stoi(NextToken(data, pos));
        img.Channels = magic == "P5" ? 1 : 3;
        // NextToken stops on the white-space byte after maxval without consuming it; exactly one
        // byte is skipped, because the samples that follow may themselves have white-space values.
        ++pos; // the single white-space byte before the samples
    } else if (magic == "P7") {
        // The PAM header is pairs of key and value up to ENDHDR, and other keys are read and
        // ignored; an empty key means the data ended before ENDHDR and throws rather than looping
        // for ever.
        for (;;) {
            std::string key = NextToken(data, pos);
            if (key == "ENDHDR")
                break;
            std::string value = NextToken(data, pos);
            if (key == "WIDTH")
                img.Width = std::stoi(value);
            else if (key == "HEIGHT")
                img.Height = std::stoi(value);
            else if (key == "DEPTH")
                img.Channels = std::stoi(value);
            else if (key == "MAXVAL")
                maxval = std::stoi(value);
            // TUPLTYPE's one-word value is already consumed; DEPTH tells the channels.
            if (key.empty())
                throw std::runtime_error("bad PAM header");
        }
        ++pos;
    } else {
        throw std::runtime_error("not a binary PNM file: " + magic);
    }
    // Computed in size_t; a header that leaves width, height or depth unset gives a count of 0 and
    // an empty image.
    size_t count = static_cast<size_t>(img.Width) * img.Height * img.Channels;
    img.Samples.resize(count);
    // One byte per sample when maxval is below 256, scaled with truncation: with maxval 15, 15
    // gives 255 and 7 gives 7 * 255 / 15 = 119.
    if (maxval < 256) {
        if (data.size() < pos + count)
            throw std::runtime_error("short PNM data");
        for (size_t i = 0; i < count; ++i)
            img.Samples[i] = static_cast<uint8_t>(data[pos + i] * 255 / maxval);
    } else {
        if (data.size() < pos + count * 2)
            throw std::runtime_error("short PNM data");
        for (size_t i = 0; i < count; ++i) {
            // Two-byte samples are big-endian and scaled with rounding: with maxval 65535, 32768
            // gives (8355840 + 32767) / 65535 = 128.
            unsigned v = (data[pos + 2 * i] << 8) | data[pos + 2 * i + 1];
            img.Samples[i] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
        }
    }
    return img;
}

RasterImage ReadPnmFile(const std::string& path)
{
    return ParsePnm(ReadBytes(path));
}

RasterImage DecodeWithImageMagick(const std::string& path)
{
    int status = 0;
    // convert writes the raw 8-bit RGBA samples to standard output with its errors discarded; any
    // non-zero exit throws.
    std::string out = RunOutput(ImageMagick() + " " + Quote(path) + " -depth 8 rgba:- 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("ImageMagick could not decode " + path);
    // The raw bytes carry no size, so identify prints the width and height of the first frame,
    // selected by the [0] suffix.
    std::string size = RunOutput("identify-im6.q16 -format '%w %h\\n' " + Quote(path + "[0]") + " 2>/dev/null");
    RasterImage img;
    std::istringstream(size) >> img.Width >> img.Height;
    img.Channels = 4;
    img.Samples.assign(out.begin(), out.end());
    if (img.Samples.size() < static_cast<size_t>(img.Width) * img.Height * 4)
        throw std::runtime_error("ImageMagick output too short for " + path);
    // Bytes beyond width x height x 4 are dropped, keeping exactly one frame's worth of samples.
    img.Samples.resize(static_cast<size_t>(img.Width) * img.Height * 4);
    return img;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // The whole file is read unchanged through the stream buffer in binary mode.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream's state after write covers both a file that could not be opened and a failed
    // write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string TestDataDir()
{
    // RASTIVA_TESTDATA wins even when it names no folder; otherwise the compile-time folder is
    // used only if it exists, and "" tells callers the corpus is absent.
    if (const char* env = std::getenv("RASTIVA_TESTDATA"))
        return env;
    std::error_code ec;
    return fs::is_directory(RASTIVA_TESTDATA_DIR, ec) ? std::string(RASTIVA_TESTDATA_DIR) : std::string();
}

bool PrerequisitesRequired()
{
    const char* required = std::getenv("RASTIVA_REQUIRE_PREREQUISITES");
    // Unset, empty and "0" all mean the prerequisites are optional.
    return required != nullptr && *required != '\0' && std::string(required) != "0";
}

std::string FixturesDir() { return RASTIVA_FIXTURES_DIR; }
std::string BinDir() { return RASTIVA_BIN_DIR; }

} // namespace testsupport
