// The JPEG 2000 plug-in: reads .jp2 files and .j2k/.jpc/.j2c code streams,
// writes .jp2 files and code streams, through OpenJPEG.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Jp2Codec.h"

namespace {

// The largest file and image the plug-in takes on, whatever a header says.
constexpr long kMaxFileBytes = 1L << 30;
// The ceiling on pixels per load. A "maxpixels=N" option in the container's Options can lower it
// but cannot raise it.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// Loads the whole file into data. The size comes from seeking to the end. A failed seek or ftell,
// a size above kMaxFileBytes, or a short read gives RASTIVA_PLUGIN_BAD_DATA. A failed close is
// reported only when everything before it succeeded. The resize can throw std::bad_alloc, which
// the caller turns into a result code.
int ReadWholeFile(const char* fileName, std::vector<uint8_t>& data)
{
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return RASTIVA_PLUGIN_CANNOT_OPEN;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    int result = RASTIVA_PLUGIN_OK;
    if (size < 0 || size > kMaxFileBytes || std::fseek(file, 0, SEEK_SET) != 0)
        result = RASTIVA_PLUGIN_BAD_DATA;
    else {
        data.resize(static_cast<size_t>(size));
        if (std::fread(data.data(), 1, data.size(), file) != data.size())
            result = RASTIVA_PLUGIN_BAD_DATA;
    }
    if (std::fclose(file) != 0 && result == RASTIVA_PLUGIN_OK)
        result = RASTIVA_PLUGIN_CANNOT_CLOSE;
    return result;
}

// Codes container into fileName as it goes. A failed write (a full disk)
// leaves the system's reason in errno for the program's message.
int WriteImageFile(const char* fileName, const TImageContainer& container, bool codeStream, const TJp2Quality& quality)
{
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr)
        return RASTIVA_PLUGIN_CANNOT_OPEN;
    int result = EncodeJp2ToFile(container, codeStream, quality, file);
    // Keep the encoder's errno now, because fflush and fclose may overwrite it.
    int reason = errno;
    // Cleared so that a failing flush is not blamed on an errno left over from before. A failure
    // that sets nothing falls back to EIO.
    errno = 0;
    if (std::fflush(file) != 0 && result == RASTIVA_PLUGIN_OK) {
        result = RASTIVA_PLUGIN_WRITE_FAILED;
        reason = errno != 0 ? errno : EIO;
    }
    errno = 0;
    if (std::fclose(file) != 0 && result == RASTIVA_PLUGIN_OK) {
        result = RASTIVA_PLUGIN_WRITE_FAILED;
        reason = errno != 0 ? errno : EIO;
    }
    // The caller sees the reason for the first failure: encoding first, then flushing, then
    // closing.
    errno = reason;
    return result;
}

// The comparison is exact, so the extension has to arrive in upper case, as "J2K".
bool IsCodeStreamExtension(const char* extension)
{
    return std::strcmp(extension, "J2K") == 0 || std::strcmp(extension, "JPC") == 0 ||
           std::strcmp(extension, "J2C") == 0;
}

} // namespace

extern "C" {

// The extension argument is ignored, because both file kinds are recognised from their content
// during decoding. The whole file is read first, then decoded under the pixel limit taken from the
// container's options.
__attribute__((visibility("default"))) int LibLoadImage(const char* fileName, const char*,
                                                        TImageContainer* container)
{
    if (fileName == nullptr || container == nullptr)
        return RASTIVA_PLUGIN_BAD_DATA;
    std::vector<uint8_t> data;
    try {
        const int read = ReadWholeFile(fileName, data);
        if (read != RASTIVA_PLUGIN_OK)
            return read;
    } catch (const std::exception&) {
        return RASTIVA_PLUGIN_BAD_DATA;
    }
    return DecodeJp2(data.data(), data.size(), Jp2PixelLimitFromOptions(container->Options, kMaxPixels), container);
}

__attribute__((visibility("default"))) int LibSaveImage(const char* fileName, const char* extension,
                                                        TImageContainer* container)
{
    if (fileName == nullptr || extension == nullptr || container == nullptr)
        return RASTIVA_PLUGIN_BAD_DATA;
    const bool codeStream = IsCodeStreamExtension(extension);
    // "JP2" selects a JP2 file and the three code-stream extensions select a bare stream. Any
    // other extension is refused before the file is created.
    if (!codeStream && std::strcmp(extension, "JP2") != 0)
        return RASTIVA_PLUGIN_UNSUPPORTED_PIXELS;
    try {
        return WriteImageFile(fileName, *container, codeStream, Jp2QualityFromOptions(container->Options));
    } catch (const std::exception&) {
        return RASTIVA_PLUGIN_BAD_DATA;
    }
}

// Always succeeds, and a null container is ignored.
__attribute__((visibility("default"))) int LibFreeImage(TImageContainer* container)
{
    if (container != nullptr)
        FreeJp2Image(container);
    return RASTIVA_PLUGIN_OK;
}

// Each pair is a description followed by its patterns, separated by '|'.
__attribute__((visibility("default"))) const char* LibGetLoadFilter(void)
{
    return "JPEG 2000 images (*.jp2;*.j2k;*.jpc;*.j2c)|*.jp2;*.j2k;*.jpc;*.j2c";
}

__attribute__((visibility("default"))) const char* LibGetSaveFilter(void)
{
    return "JPEG 2000 images (*.jp2)|*.jp2|JPEG 2000 code streams (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c";
}

} // extern "C"
