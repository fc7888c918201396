#pragma once
// Reads every image of a Windows icon file (.ico; cursors too) into 32-bit
// bitmaps and picks the one a conversion uses. The file is parsed as the
// platform's icon (Icon.h) parses it; PNG-coded images are decoded here.
//
// Images are bitmap-coded (1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed, followed by the AND mask) or PNG-coded, as Windows stores its
// large icons. Each becomes a pf32bit TBitmap of the image's own size whose
// alpha is 0 where the image is transparent: where the AND mask is 1, or, for
// 32-bit images with alpha values and PNG images, the image's own alpha.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Icon.h"
#include "ImageLimits.h"

class TStream;

// An image of the icon as ImageAt hands it out; Bitmap is nullptr for an
// index without an image. The bitmap stays owned by the icon.
struct TIconImageRef {
    const TBitmap* Bitmap = nullptr;
    int ColorCount = 0; // 2^bits for 1, 4 and 8 bits per pixel, 0 otherwise
    bool HasAlpha = false; // its alpha comes from the image, not only from the mask
};

class TInternalIcon {
public:
    // Images decoded at most; further directory entries are ignored.
    static constexpr int kMaxImages = 101;

    TInternalIcon();
    virtual ~TInternalIcon();
    TInternalIcon(const TInternalIcon&) = delete;
    TInternalIcon& operator=(const TInternalIcon&) = delete;

    // Frees every decoded image.
    virtual void Reset();
    // Reads the icon file that starts at the stream's position (the rest of
    // the stream). A stream shorter than the directory raises EReadError;
    // an entry that does not lie inside the file or is not an image this
    // reader decodes raises EInvalidGraphic.
    virtual void ReadFromStream(TStream& stream);
    virtual void ReadFromFile(const std::string& fileName);

    // The most pixels a read may decode, all images together, as
    // TGraphic::SetPixelLimit: kDefaultMaxImagePixels unless set; 0 means
    // kMaxImagePixels, and nothing above kMaxImagePixels is kept.
    void SetPixelLimit(uint64_t limit)
    {
        FPixelLimit = limit == 0 ? kMaxImagePixels : std::min(limit, kMaxImagePixels);
    }
    uint64_t PixelLimit() const { return FPixelLimit; }

    TIconImageRef ImageAt(int index) const;
    // The image a conversion uses: the last entry wider than the first whose
    // colour count is 0 (true colour) or above that of the entry before it;
    // the first image when none is.
    int BestIndex() const { return FBestIndex; }
    int FirstWidth() const { return FFirstWidth; }
    int ImageCount() const { return static_cast<int>(FImages.size()); }
    int EntryCount() const { return static_cast<int>(FEntries.size()); }
    const TIconDirectoryHeader& Header() const { return FHeader; }
    const std::vector<TIconDirectoryEntry>& Entries() const { return FEntries; }

private:
    struct TImage {
        std::unique_ptr<TBitmap> Bitmap;
        int ColorCount = 0;
        bool HasAlpha = false;
    };

    void ChooseBestIndex();

    TIconDirectoryHeader FHeader;
    std::vector<TIconDirectoryEntry> FEntries;
    std::vector<TImage> FImages;
    int FFirstWidth = 0;
    int FBestIndex = 0;
    uint64_t FPixelLimit = kDefaultMaxImagePixels;
};
