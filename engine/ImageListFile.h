#pragma once
// Image list files (".ild"): one 258-byte record per row, no header.
//   0      row state (low byte of the state code)
//   1      length n of the file name, 0..255
//   2..256 the file name's n bytes (UTF-8 here), zero-filled after them
//   257    format code's low byte, 255 for a row without a format

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kImageListRecordSize = 258;
constexpr int kNoFormatByte = 255;

struct TImageListRecord {
    int State = 0;
    std::string FileName;
    int FormatByte = kNoFormatByte;
    bool operator==(const TImageListRecord&) const = default;
};

// Reads every whole record; trailing bytes that do not fill one are ignored.
// Raises EFOpenError or EReadError when the file cannot be read.
std::vector<TImageListRecord> ReadImageListFile(const std::string& fileName);
// Writes the records in order (names cut to 255 bytes at a character boundary).
void WriteImageListFile(const std::string& fileName, const std::vector<TImageListRecord>& records);
