// Image memory: blocks on either side of the size where they start to come
// straight from the system hold every byte written to them, and a request
// beyond the address space raises instead of wrapping around.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "ImageMemory.h"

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
