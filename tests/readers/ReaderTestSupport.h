#pragma once
// What the readers' tests share: loading a reader from bytes as the picture
// registry does (through a stream), reading its pixels back, and checking
// that a damaged file is refused with the right message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "ColorManager.h"
#include "Exceptions.h"
#include "Stream.h"
#include "TestSupport.h"

namespace readertest {

using Bytes = std::vector<uint8_t>;

template <class TReader> std::unique_ptr<TReader> LoadBytes(const Bytes& file)
{
    TMemoryStream stream(file);
    auto reader = std::make_unique<TReader>();
    reader->LoadFromStream(stream);
    return reader;
}

// Every pixel as 0xRRGGBB, rows top first.
inline std::vector<uint32_t> Pixels(const TBitmap& bitmap)
{
    std::vector<uint32_t> out;
    std::vector<TColor32> row(static_cast<size_t>(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRow32(y, row.data());
        for (TColor32 c : row)
            out.push_back(c & 0xFFFFFFu);
    }
    return out;
}

// Every pixel of an independent decoder's image as 0xRRGGBB; a grey image's
// one channel stands for all three.
inline std::vector<uint32_t> Pixels(const testsupport::RasterImage& image)
{
    std::vector<uint32_t> out;
    const bool grey = image.Channels < 3;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const uint32_t r = image.At(x, y, 0);
            const uint32_t g = grey ? r : image.At(x, y, 1), b = grey ? r : image.At(x, y, 2);
            out.push_back(r << 16 | g << 8 | b);
        }
    return out;
}

// The largest difference of one colour channel between two pixel lists;
// 256 when their lengths differ.
inline int LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int largest = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                                 static_cast<int>((b[i] >> shift) & 0xFF)));
    return largest;
}

// Loading must fail: with a message that contains `message`, or, when
// `message` is empty, with the colour manager's conversion error.
template <class TReader> void ExpectRefused(const Bytes& file, const std::string& message)
{
    try {
        LoadBytes<TReader>(file);
        ADD_FAILURE() << "no exception";
    } catch (const EColorConversionError& e) {
        EXPECT_EQ(message, "") << e.Message();
    } catch (const Exception& e) {
        EXPECT_FALSE(message.empty()) << e.Message();
        EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
    }
}

} // namespace readertest
