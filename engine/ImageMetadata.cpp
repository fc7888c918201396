#include "ImageMetadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <vector>

#include "BinaryCursor.h"
#include "Exceptions.h"
#include "ImageLimits.h"
#include "Stream.h"
#include "png/PngChunks.h"
#include "png/PngCrc.h"

namespace {

std::mutex XmpToolkitLock;

void LockXmpToolkit(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// exiv2 prints its warnings to the standard error stream unless told not
// to, and its XMP toolkit needs a lock when several threads use it.
void InitialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmpToolkit, &XmpToolkitLock);
    });
}

const char* const kOrientationKey = "Exif.Image.Orientation";
const char* const kXmpOrientationKey = "Xmp.tiff.Orientation";

// The TIFF reader turns bottom-first rows and right-first pixels around as it
// stores them; what its mirrors leave undone of each code is a diagonal
// mirror, or nothing.
constexpr std::array<int, 9> kLeftAfterTiffReader = {1, 1, 1, 1, 1, 5, 7, 5, 7};

// Tags of the first TIFF directory that describe how that file's own pixels
// are stored (or hold data we copy another way): they must never reach
// another file.
constexpr std::array<uint16_t, 34> kFileStructureTags = {
    254, 255, 256, 257, 258, 259, 262, 263, 266, 273, 277, 278, 279, 280, 281, 284, 317,
    320, 322, 323, 324, 325, 330, 338, 339, 347, 513, 514, 529, 530, 532, 700, 34377, 37724,
};
constexpr uint16_t kIccProfileTag = 34675;

bool IsFileStructure(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group != "Image")
        return group == "Thumbnail" || group.starts_with("SubImage") || group.starts_with("Image");
    const uint16_t tag = datum.tag();
    return tag == kIccProfileTag ||
           std::find(kFileStructureTags.begin(), kFileStructureTags.end(), tag) != kFileStructureTags.end();
}

int OrientationCode(const Exiv2::ExifData& exif)
{
    auto it = exif.findKey(Exiv2::ExifKey(kOrientationKey));
    if (it == exif.end() || it->count() == 0)
        return 1;
    const long code = it->toLong();
    return code >= 1 && code <= 8 ? static_cast<int>(code) : 1;
}

} // namespace

struct TImageMetadata::TKept {
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    std::vector<uint8_t> IccProfile;
};

TImageMetadata::TImageMetadata() = default;

TImageMetadata::~TImageMetadata() = default;

void TImageMetadata::Clear()
{
    FKept.reset();
    FPendingOrientation = 1;
    FTurnable = false;
}

namespace {

// The ICC profile exiv2 found, or the TIFF tag that holds one.
std::vector<uint8_t> IccProfileOf(Exiv2::Image& image)
{
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf* profile = image.iccProfile();
        if (profile->pData_ != nullptr && profile->size_ > 0)
            return {profile->pData_, profile->pData_ + profile->size_};
    }
    auto it = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
    if (it == image.exifData().end() || it->size() == 0)
        return {};
    std::vector<uint8_t> profile(it->size());
    it->copy(profile.data(), Exiv2::invalidByteOrder);
    return profile;
}

// What of a source's EXIF another file may take: no thumbnail, nothing of
// the source file's own layout.
Exiv2::ExifData PortableExif(const Exiv2::ExifData& source)
{
    Exiv2::ExifData exif = source;
    Exiv2::ExifThumb(exif).erase();
    for (auto it = exif.begin(); it != exif.end();)
        it = IsFileStructure(*it) ? exif.erase(it) : std::next(it);
    return exif;
}

} // namespace

void TImageMetadata::ReadMemory(const uint8_t* data, size_t size, bool keep)
{
    ReadFrom([data, size] { return Exiv2::ImageFactory::open(data, static_cast<long>(size)); }, keep);
}

namespace {

// Whether a file starts as a JPEG, TIFF or PNG file does, the only files
// whose tags are read.
bool MayHoldTags(std::span<const uint8_t> head)
{
    static const std::array<std::vector<uint8_t>, 5> kSignatures = {{{0xFF, 0xD8},
                                                                     {'I', 'I', 0x2A, 0},
                                                                     {'M', 'M', 0, 0x2A},
                                                                     {'I', 'I', 0x2B, 0},
                                                                     {0x89, 'P', 'N', 'G'}}};
    return std::any_of(kSignatures.begin(), kSignatures.end(), [head](const std::vector<uint8_t>& signature) {
        return head.size() >= signature.size() && std::equal(signature.begin(), signature.end(), head.begin());
    });
}

} // namespace

// exiv2 given a file name maps the file; if another program shortened the
// source meanwhile, touching the lost pages would kill the process. The
// tags are parsed from a copy in memory instead, read only from files that
// can hold them.
void TImageMetadata::ReadFile(const std::string& fileName, bool keep)
{
    Clear();
    TByteBuffer bytes;
    try {
        TFileStream file(fileName, fmOpenRead);
        uint8_t head[4] = {};
        const int64_t got = file.Read(head, sizeof head);
        if (!MayHoldTags(std::span<const uint8_t>(head, static_cast<size_t>(std::max<int64_t>(got, 0)))) ||
            static_cast<uint64_t>(file.Size()) > kMaxFileBytes)
            return;
        file.SetPosition(0);
        bytes = file.ReadAllUncleared();
    } catch (const Exception&) {
        return; // an unreadable file has no tags; whether it is an image is the readers' business
    }
    ReadMemory(bytes.data(), bytes.size(), keep);
}

template <class Open> void TImageMetadata::ReadFrom(Open open, bool keep)
{
    Clear();
    InitialiseExiv2();
    try {
        ReadImage(*open(), keep);
    } catch (...) {
        // A file exiv2 cannot parse gives an output no metadata.
        FKept.reset();
    }
}

void TImageMetadata::ReadImage(Exiv2::Image& image, bool keep)
{
    // Only JPEG and TIFF files have their orientation applied; a PNG's tags
    // are copied as they are. Other formats are not parsed at all.
    const int type = image.imageType();
    if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::tiff && type != Exiv2::ImageType::png)
        return;
    image.readMetadata();
    const int code = OrientationCode(image.exifData());
    FTurnable = type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::tiff;
    FPendingOrientation = type == Exiv2::ImageType::tiff ? kLeftAfterTiffReader[static_cast<size_t>(code)] : code;
    if (!keep)
        return;
    auto kept = std::make_unique<TKept>();
    kept->Exif = PortableExif(image.exifData());
    kept->Xmp = image.xmpData();
    kept->IccProfile = IccProfileOf(image);
    FKept = std::move(kept);
}

bool TImageMetadata::HasMetadata() const
{
    return FKept != nullptr && (!FKept->Exif.empty() || !FKept->Xmp.empty() || !FKept->IccProfile.empty());
}

namespace {

// Sets a tag only where the source had it.
template <class Value> void UpdateExif(Exiv2::ExifData& exif, const char* key, Value value)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        *it = value;
}

// An RGB picture takes only a profile of RGB data (bytes 16 to 19 of its header).
bool DescribesRgb(const std::vector<uint8_t>& profile)
{
    static const std::string kRgb = "RGB ";
    return profile.size() >= 128 && std::equal(kRgb.begin(), kRgb.end(), profile.begin() + 16);
}

void MergeInto(Exiv2::ExifData& target, const Exiv2::ExifData& source)
{
    for (const Exiv2::Exifdatum& datum : source) {
        auto it = target.findKey(Exiv2::ExifKey(datum.key()));
        if (it != target.end())
            target.erase(it);
        target.add(datum);
    }
}

// libexiv2 0.27 writes a PNG's iCCP chunk with an empty profile name, which
// libpng rejects (and then ignores the profile): the chunk gets a name.
void NameIccChunk(const std::string& fileName)
{
    std::vector<uint8_t> png;
    {
        std::ifstream in(fileName, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const std::string kName = "ICC profile";
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = LoadU32BE(&png[at]);
        if (length > png.size() - at - 12)
            return;
        const bool unnamedIcc = std::equal(&png[at + 4], &png[at + 8], "iCCP") && length > 0 && png[at + 8] == 0;
        if (!unnamedIcc) {
            at += 12 + length;
            continue;
        }
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(at + 8), kName.begin(), kName.end());
        const uint32_t newLength = length + static_cast<uint32_t>(kName.size());
        PutU32BE(&png[at], newLength);
        PutU32BE(&png[at + 8 + newLength], PngCrc(&png[at + 4], newLength + 4));
        std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out.flush())
            throw Exiv2::Error(Exiv2::kerFileOpenFailed, fileName, "wb", "the ICC profile could not be named");
        return;
    }
}

} // namespace

void TImageMetadata::WriteTo(const std::string& fileName, const std::string& shownName, int orientation, int width,
                             int height, bool colourOutput) const
{
    if (!HasMetadata())
        return;
    InitialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(fileName);
        image->readMetadata();
        Exiv2::ExifData exif = FKept->Exif;
        UpdateExif(exif, "Exif.Image.Orientation", static_cast<uint16_t>(orientation));
        UpdateExif(exif, "Exif.Photo.PixelXDimension", static_cast<uint32_t>(width));
        UpdateExif(exif, "Exif.Photo.PixelYDimension", static_cast<uint32_t>(height));
        MergeInto(image->exifData(), exif);
        Exiv2::XmpData xmp = FKept->Xmp;
        if (xmp.findKey(Exiv2::XmpKey(kXmpOrientationKey)) != xmp.end())
            xmp[kXmpOrientationKey] = std::to_string(orientation);
        image->setXmpData(xmp);
        const bool withIcc = colourOutput && DescribesRgb(FKept->IccProfile);
        if (withIcc) {
            Exiv2::DataBuf profile(FKept->IccProfile.data(), static_cast<long>(FKept->IccProfile.size()));
            image->setIccProfile(profile);
        }
        image->writeMetadata();
        if (withIcc && image->imageType() == Exiv2::ImageType::png)
            NameIccChunk(fileName);
    } catch (const std::exception& e) {
        throw EWriteError(Format("Cannot write the metadata of \"%s\". %s", PrintableName(shownName).c_str(),
                                 PrintableName(e.what()).c_str()));
    }
}
