#pragma once
// What the icon tests share: icotool and ImageMagick as independent readers
// and makers of icons, and a builder of small icon files in memory.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace icontest {

using Bytes = std::vector<uint8_t>;

inline bool HaveIconTools()
{
    return testsupport::HaveTool("icotool") && testsupport::HaveTool(testsupport::ImageMagick());
}

// Image `index` (0 first) of an icon file as ImageMagick decodes it, RGBA.
inline testsupport::RasterImage DecodeIconImage(const std::string& path, int index = 0)
{
    using namespace testsupport;
    const std::string frame = Quote(path + "[" + std::to_string(index) + "]");
    int status = 0;
    const std::string pixels = RunOutput(ImageMagick() + " " + frame + " -depth 8 rgba:- 2>/dev/null", &status);
    RasterImage image;
    if (status != 0)
        return image;
    std::istringstream(RunOutput("identify-im6.q16 -format '%w %h' " + frame + " 2>/dev/null")) >> image.Width >>
        image.Height;
    image.Channels = 4;
    image.Samples.assign(pixels.begin(), pixels.end());
    if (image.Samples.size() != static_cast<size_t>(image.Width) * image.Height * 4)
        return {};
    return image;
}

// Image `index` (0 first) as icotool extracts it (a PNG whose alpha is the
// mask or the image's alpha), decoded to RGBA. Empty when icotool refuses.
inline testsupport::RasterImage ExtractWithIcotool(const std::string& path, int index = 0)
{
    using namespace testsupport;
    TempDir dir;
    const std::string png = dir.File("extracted.png");
    if (RunCommand("icotool -x -i " + std::to_string(index + 1) + " -o " + Quote(png) + " " + Quote(path) +
                   " 2>/dev/null") != 0)
        return {};
    return DecodeWithImageMagick(png);
}

// Writes RGBA samples (rows top first) as a PNG through ImageMagick.
inline bool WritePngWithImageMagick(const std::string& path, int width, int height, const Bytes& rgba)
{
    using namespace testsupport;
    std::ostringstream pam;
    pam << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::string text = pam.str();
    Bytes file(text.begin(), text.end());
    file.insert(file.end(), rgba.begin(), rgba.end());
    WriteBytes(path + ".pam", file);
    return RunCommand(ImageMagick() + " " + Quote(path + ".pam") + " PNG32:" + Quote(path) + " 2>/dev/null") == 0;
}

inline void Put16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

// A bitmap-coded icon image: info header, a full colour table for 1, 4 and
// 8 bits (grey ramp), zero pixels and a zero (opaque) mask.
struct DibPlan {
    int Width = 2;
    int Height = 2;
    int Bits = 8;
    uint32_t HeaderSize = 40;
    uint32_t Compression = 0;
    bool WithMask = true;
};

inline size_t RowBytes(int width, int bits)
{
    return (static_cast<size_t>(width) * bits + 31) / 32 * 4;
}

inline Bytes MakeDib(const DibPlan& plan)
{
    Bytes out;
    Put32(out, plan.HeaderSize);
    Put32(out, static_cast<uint32_t>(plan.Width));
    Put32(out, static_cast<uint32_t>(plan.Height * 2));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(plan.Bits));
    Put32(out, plan.Compression);
    while (out.size() < plan.HeaderSize)
        out.push_back(0);
    const int colors = plan.Bits <= 8 ? 1 << plan.Bits : 0;
    for (int i = 0; i < colors; ++i) {
        const auto level = static_cast<uint8_t>(i * 255 / (colors - 1));
        out.insert(out.end(), {level, level, level, 0});
    }
    out.resize(out.size() + RowBytes(plan.Width, plan.Bits) * static_cast<size_t>(plan.Height), 0);
    if (plan.WithMask)
        out.resize(out.size() + RowBytes(plan.Width, 1) * static_cast<size_t>(plan.Height), 0);
    return out;
}

struct EntryPlan {
    Bytes Data;
    uint8_t Width = 0; // directory width and height
    uint8_t Height = 0;
    int64_t OffsetShift = 0;  // added to the true offset
    int64_t SizeShift = 0;    // added to the true size
};

// An icon file holding the entries' data one after the other.
inline Bytes MakeIcon(const std::vector<EntryPlan>& entries, uint16_t type = 1)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, type);
    Put16(out, static_cast<uint32_t>(entries.size()));
    size_t offset = 6 + 16 * entries.size();
    for (const EntryPlan& e : entries) {
        out.insert(out.end(), {e.Width, e.Height, 0, 0});
        Put16(out, 1);
        Put16(out, 0);
        Put32(out, static_cast<uint32_t>(static_cast<int64_t>(e.Data.size()) + e.SizeShift));
        Put32(out, static_cast<uint32_t>(static_cast<int64_t>(offset) + e.OffsetShift));
        offset += e.Data.size();
    }
    for (const EntryPlan& e : entries)
        out.insert(out.end(), e.Data.begin(), e.Data.end());
    return out;
}

} // namespace icontest
