// Image memory: blocks on either side of the size where they start to come
// straight from the system hold every byte written to them, and a request
// beyond the address space raises instead of wrapping around.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ImageMemory.h"
#include "Stream.h"

TEST(ImageMemory, BlocksOfEverySizeHoldWhatIsWritten)
{
    for (const size_t bytes : {size_t{1}, size_t{4095}, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{3} << 20) + 5}) {
        SCOPED_TRACE(bytes);
        TImageArray<uint8_t> block = MakeImageArray<uint8_t>(bytes);
        ASSERT_NE(block.get(), nullptr);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<uint8_t>(i * 7);
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i)
            wrong += block[i] != static_cast<uint8_t>(i * 7);
        EXPECT_EQ(wrong, 0u);

        // Containers grow across the size and keep their contents.
        std::vector<uint32_t, TImageAllocator<uint32_t>> pixels(bytes / 4 + 1, 0xFF00FF00u);
        pixels.resize(pixels.size() * 2 + 3, 0x12345678u);
        EXPECT_EQ(pixels.front(), 0xFF00FF00u);
        EXPECT_EQ(pixels[bytes / 4], 0xFF00FF00u);
        EXPECT_EQ(pixels.back(), 0x12345678u);
    }
    EXPECT_THROW(MakeImageArray<uint32_t>(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_THROW(MakeImageArray<uint8_t>(SIZE_MAX - 4096), std::bad_alloc);
}

// A file read whole into image memory reads, seeks and hands its bytes to a
// whole-file reader like a memory stream of the same bytes; it cannot be
// written or resized, and a file that is not there raises.
TEST(ImageMemory, AFileBufferStreamReadsLikeAMemoryStream)
{
    const std::string name = ::testing::TempDir() + "file-buffer-stream.bin";
    std::vector<uint8_t> bytes((size_t{3} << 20) + 17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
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
