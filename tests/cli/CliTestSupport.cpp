/*
 * Helpers for command-line tests that run the rastiva-convert binary from BinDir through the
 * shell, merging its error stream into the captured text and keeping its exit status. They also
 * build BMP inputs, count a folder's entries and read the converter's report, one JSON object per
 * line, through jq into ReportRow values. ReadReport has jq emit seven NUL-terminated fields per
 * object and regroups them by seven. ExactSource and ExactOutput then prefer the base64 form of a
 * name when the report gives one, decoding it with the base64 tool.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Bitmap.h"
#include "TestSupport.h"

namespace clitest {

using namespace testsupport;

std::string Converter()
{
    return BinDir() + "/rastiva-convert";
}

Result Convert(const std::string& arguments)
{
    Result r;
    r.Out = RunOutput(Converter() + " " + arguments + " 2>&1", &r.Status);
    return r;
}

Result ConvertIn(const std::string& dir, const std::string& arguments)
{
    Result r;
    // The && makes the converter run only if changing to the directory succeeded.
    r.Out = RunOutput("cd " + Quote(dir) + " && " + Converter() + " " + arguments + " 2>&1", &r.Status);
    return r;
}

void MakeBmp(const std::string& path, int width, int height, uint8_t seed)
{
    TBitmap bmp(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bmp.ScanLine(y)[x] = static_cast<uint8_t>(seed + x * 7 + y * 13);
    bmp.SaveToFile(path);
}

void MakeTornBmp(const std::string& path)
{
    // Five bytes: the BMP signature followed by too little data to be a valid header.
    WriteBytes(path, {'B', 'M', 0, 0, 0});
}

size_t FileCount(const std::filesystem::path& dir)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

namespace {

std::vector<std::string> SplitAtNul(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Text after the last NUL is dropped, so "a\0b\0" gives {"a", "b"}.
    for (size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

size_t LineCount(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

} // namespace

std::vector<ReportRow> ReadReport(const std::string& path)
{
    // -e: a line that is not an object, or lacks a field, stops jq with an error.
    const char* filter = "if type == \"object\" and has(\"source\") and has(\"output\") and has(\"state\") and "
                         "has(\"reason\") and has(\"milliseconds\") then . else error(\"bad line\") end | "
                         ".state, .source, (.source_base64 // \"\"), (.output // \"\"), (.output_base64 // \"\"), "
                         "(.reason // \"\"), (.milliseconds | tostring) | . + \"\\u0000\"";
    int status = 0;
    const std::string out = RunOutput("jq -j " + Quote(filter) + " " + Quote(path) + " 2>&1", &status);
    std::vector<ReportRow> rows;
    if (status != 0) {
        ADD_FAILURE() << "jq cannot read " << path << ": " << out;
        return rows;
    }
    const std::vector<std::string> fields = SplitAtNul(out);
    // A trailing group of fewer than seven fields is ignored.
    for (size_t i = 0; i + 7 <= fields.size(); i += 7)
        rows.push_back({fields[i], fields[i + 1], fields[i + 2], fields[i + 3], fields[i + 4], fields[i + 5],
                        std::stod(fields[i + 6])});
    // LineCount counts newline bytes, so a last line without a newline makes the counts differ.
    EXPECT_EQ(rows.size(), LineCount(path)) << path << ": not one JSON object per line";
    return rows;
}

namespace {

std::string Exact(const std::string& shown, const std::string& base64)
{
    if (base64.empty())
        return shown;
    // printf '%s' passes the text without adding a newline or interpreting escapes.
    return RunOutput("printf '%s' " + Quote(base64) + " | base64 -d");
}

} // namespace

std::string ExactSource(const ReportRow& row)
{
    return Exact(row.Source, row.SourceBase64);
}

std::string ExactOutput(const ReportRow& row)
{
    return Exact(row.Output, row.OutputBase64);
}

} // namespace clitest
