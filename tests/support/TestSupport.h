#pragma once
// Helpers shared by the test suites: temporary folders, running the
// independent tools we cross-check against, and reading their PNM/PAM output.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

// Runs a shell command; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command);
// The same; inside a TEST body call it qualified (testsupport::Run), since
// testing::Test has a member of that name.
inline int Run(const std::string& command) { return RunCommand(command); }
// Runs a shell command and returns its standard output.
std::string RunOutput(const std::string& command, int* status = nullptr);
// True when an executable of that name is on the PATH.
bool HaveTool(const std::string& name);
// Single-quotes a string for the shell.
std::string Quote(const std::string& text);

// The ImageMagick command-line program (the plain "convert" may be something else here).
std::string ImageMagick();

// An image decoded by an independent tool: 8-bit samples, Channels per
// pixel (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), rows top first.
struct RasterImage {
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::vector<uint8_t> Samples;
    uint8_t At(int x, int y, int channel) const
    {
        return Samples[(static_cast<size_t>(y) * Width + x) * Channels + channel];
    }
};

// Parses P5, P6 (maxval 255) and P7 files (a depth of 1 to 4).
RasterImage ParsePnm(const std::vector<uint8_t>& data);
RasterImage ReadPnmFile(const std::string& path);
// Decodes any file with ImageMagick into RGBA samples (Channels 4).
RasterImage DecodeWithImageMagick(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& data);

// Folder of the shared reference corpus, or "" when it is not there.
std::string TestDataDir();
std::string FixturesDir();
std::string BinDir();

} // namespace testsupport
