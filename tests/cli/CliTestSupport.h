#pragma once
// Running rastiva-convert from the tests, and reading its reports back with
// an independent JSON parser (jq).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

std::string Converter();

struct Result {
    int Status;
    std::string Out; // stdout and stderr together
};

// Runs the converter with arguments (already quoted for the shell).
Result Convert(const std::string& arguments);
// The same with dir as the working folder, so that names may be relative.
Result ConvertIn(const std::string& dir, const std::string& arguments);

// A 24-bit BMP whose pixels depend on seed.
void MakeBmp(const std::string& path, int width, int height, uint8_t seed);
// A file that starts like a BMP and is not one.
void MakeTornBmp(const std::string& path);

size_t FileCount(const std::filesystem::path& dir);

// One line of a --report file.
struct ReportRow {
    std::string State;
    std::string Source;       // as jq reads it: stray bytes show as U+FFFD
    std::string SourceBase64; // "" when the line has none
    std::string Output;       // "" for null
    std::string OutputBase64; // "" when the line has none
    std::string Reason;       // "" for null
    double Milliseconds = -1;
};

// Every line of the report, in file order; fails the test when jq does not
// read it as one JSON object per line.
std::vector<ReportRow> ReadReport(const std::string& path);

// The exact bytes of a row's source: source_base64 decoded when present.
std::string ExactSource(const ReportRow& row);
// The same for its output, from output_base64.
std::string ExactOutput(const ReportRow& row);

} // namespace clitest
