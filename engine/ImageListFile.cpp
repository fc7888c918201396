/*
 * Reads and writes image list files as a flat run of fixed-size records. Reading slices the file's
 * bytes into records and stops before any partial tail. Writing packs each row into its own zeroed
 * record and hands the whole run to WriteFileSafely in one call.
 */
#include "ImageListFile.h"

#include <algorithm>

#include "SafeOutput.h"
#include "Stream.h"

namespace {

// Cuts a UTF-8 name to at most 255 bytes without splitting a character.
std::string CutName(const std::string& name)
{
    if (name.size() <= 255)
        return name;
    size_t cut = 255;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte. For
    // example, a two-byte character at bytes 254 and 255 moves cut to 254, keeping 254 bytes.
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

} // namespace

std::vector<TImageListRecord> ReadImageListFile(const std::string& fileName)
{
    const std::vector<uint8_t> data = ReadFileBytes(fileName);
    std::vector<TImageListRecord> records;
    for (size_t pos = 0; pos + kImageListRecordSize <= data.size(); pos += kImageListRecordSize) {
        const uint8_t* record = data.data() + pos;
        TImageListRecord row;
        row.State = record[0];
        // The length byte is at most 255, so the name never reads past byte 256 of the record.
        row.FileName.assign(reinterpret_cast<const char*>(record + 2), record[1]);
        row.FormatByte = record[257];
        records.push_back(std::move(row));
    }
    return records;
}

void WriteImageListFile(const std::string& fileName, const std::vector<TImageListRecord>& records)
{
    WriteFileSafely(fileName, [&records](TStream& out) {
        for (const TImageListRecord& row : records) {
            // Zero-filled, so the bytes after a short name stay zero.
            uint8_t record[kImageListRecordSize] = {};
            const std::string name = CutName(row.FileName);
            record[0] = static_cast<uint8_t>(row.State);
            record[1] = static_cast<uint8_t>(name.size());
            std::copy(name.begin(), name.end(), record + 2);
            record[257] = static_cast<uint8_t>(row.FormatByte);
            out.WriteBuffer(record, sizeof record);
        }
    });
}
