// Streams over bytes held in memory: a file read whole into image memory,
// and a buffer in front of another stream, each checked against a memory
// stream of the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Stream.h"

namespace {

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return bytes;
}

std::string WriteTempFile(const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    TFileStream file(path, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return path;
}

} // namespace

// A file read whole into image memory reads, seeks and hands its bytes to a
// whole-file reader like a memory stream of the same bytes; it cannot be
// written or resized, and a file that is not there raises.
TEST(Streams, AFileBufferStreamReadsLikeAMemoryStream)
{
    const std::vector<uint8_t> bytes = Pattern((size_t{3} << 20) + 17);
    const std::string name = WriteTempFile("file-buffer-stream.bin", bytes);
    TFileBufferStream buffered(name);
    TMemoryStream memory(bytes);
    for (TStream* stream : {static_cast<TStream*>(&buffered), static_cast<TStream*>(&memory)}) {
        EXPECT_EQ(stream->Size(), static_cast<int64_t>(bytes.size()));
        uint8_t head[5];
        EXPECT_EQ(stream->Read(head, 5), 5);
        EXPECT_EQ(head[4], bytes[4]);
        EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), static_cast<int64_t>(bytes.size()) - 3);
        uint8_t tail[8];
        EXPECT_EQ(stream->Read(tail, 8), 3); // only what is left
        EXPECT_EQ(tail[2], bytes.back());
        EXPECT_THROW(stream->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
        stream->SetPosition(1000);
        const TStreamBlock rest(*stream);
        ASSERT_EQ(rest.Bytes().size(), bytes.size() - 1000);
        EXPECT_TRUE(std::equal(rest.Bytes().begin(), rest.Bytes().end(), bytes.begin() + 1000));
        EXPECT_EQ(stream->Position(), stream->Size());
    }
    EXPECT_THROW(buffered.WriteBuffer(bytes.data(), 1), EWriteError);
    EXPECT_THROW(buffered.SetSize(3), EStreamError);
    std::remove(name.c_str());
    EXPECT_THROW(TFileBufferStream missing(name), EFOpenError);
}

// Reads of every size (within the buffer, across its end, larger than it)
// and seeks of every kind (within what is buffered, back before it, past
// the end) through the buffer give what the file itself gives.
TEST(Streams, ABufferedReaderReadsLikeTheStreamBehindIt)
{
    const std::vector<uint8_t> bytes = Pattern(300000);
    const std::string name = WriteTempFile("buffered-read-stream.bin", bytes);
    TFileStream file(name, fmOpenRead);
    TBufferedReadStream buffered(file);
    TMemoryStream memory(bytes);
    EXPECT_EQ(buffered.Size(), memory.Size());
    std::mt19937 random(3);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const unsigned kind = random() % 6;
        if (kind < 3) {
            const int64_t count = kind == 0 ? random() % 9 : kind == 1 ? random() % 5000 : 60000 + random() % 90000;
            std::vector<uint8_t> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
            ASSERT_EQ(buffered.Read(a.data(), count), memory.Read(b.data(), count));
            ASSERT_EQ(a, b);
        } else {
            const TSeekOrigin origin = kind == 3 ? TSeekOrigin::soCurrent : kind == 4 ? TSeekOrigin::soBeginning
                                                                                       : TSeekOrigin::soEnd;
            const int64_t offset = origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(random() % 20000) - 10000
                                   : origin == TSeekOrigin::soBeginning ? static_cast<int64_t>(random() % 320000)
                                                                        : -static_cast<int64_t>(random() % 1000);
            const int64_t expected = memory.Position() + offset < 0 && origin == TSeekOrigin::soCurrent
                                         ? -1
                                         : memory.Seek(offset, origin);
            if (expected < 0) {
                EXPECT_THROW(buffered.Seek(offset, origin), EStreamError);
                continue;
            }
            ASSERT_EQ(buffered.Seek(offset, origin), expected);
        }
        ASSERT_EQ(buffered.Position(), memory.Position());
    }
    EXPECT_EQ(buffered.Write(bytes.data(), 1), 0);
    std::remove(name.c_str());
}
