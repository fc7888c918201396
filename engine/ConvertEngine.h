#pragma once
// The conversion engine: loads one image file into itself, a 32-bit working
// bitmap, and writes it in one target format with the user's options,
// naming the output after the source and the destination folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "OptionRecords.h"

class TBitmap;
class TImageMetadata;
class TMetafile;

// The option values of a run (TConvertOptions' fields: JpegOptions,
// GifOptions, ...) are written straight into the engine before its first file.
// Between files the engine keeps only the working bitmap, the options and the
// destination: every writer is made afresh for the file it writes.
class TConvertEngine : public TBitmap32, public TConvertOptions {
public:
    TConvertEngine();
    ~TConvertEngine() override;
    TConvertEngine(const TConvertEngine&) = delete;
    TConvertEngine& operator=(const TConvertEngine&) = delete;

    void SetOutputDir(const std::string& dir) { FOutputDir = dir; }
    const std::string& OutputDir() const { return FOutputDir; }
    void SetPixelFormat(uint8_t value) { FPixelFormat = value; }
    uint8_t PixelFormat() const { return FPixelFormat; }
    // Whether the file last loaded had an alpha channel, so that the working
    // bitmap's alpha bytes are its transparency rather than filler.
    bool SourceHasAlpha() const { return FSourceHasAlpha; }
    void SetSourceHasAlpha(bool value) { FSourceHasAlpha = value; }

    // Copies every option value of a run.
    void SetOptions(const TConvertOptions& options) { static_cast<TConvertOptions&>(*this) = options; }

    // Loads fileName into the working bitmap; raises on failure, and when the
    // file yields an empty (0 x 0) picture. With AutoOrient, a JPEG or TIFF
    // source is turned upright by its EXIF orientation; with KeepMetadata,
    // its metadata is kept for the outputs of SaveAs.
    void LoadImage(const std::string& fileName);

    // Writes the working bitmap as targetType. On entry fileName is the
    // source's name; on return the name of the last file written (unchanged
    // when nothing was written). Returns whether any file was written; a
    // target type without a writer writes nothing and raises nothing. With
    // KeepMetadata, JPEG, PNG and TIFF outputs get the source's metadata
    // before they replace their targets; a metadata failure raises and
    // leaves the target as it was.
    bool SaveAs(std::string& fileName, uint8_t targetType);

    // Scales the working bitmap to newWidth x newHeight.
    void ResizeTo(int newWidth, int newHeight, bool linear);

    // The output name of fileName with extension ext (".bmp"): the planned
    // name with that extension when the row has a plan, else in OutputDir
    // when that names an existing folder, else beside the source; the
    // extension of the name part replaced (or appended when it has none).
    std::string OutputFileName(const std::string& fileName, const std::string& ext) const;
    // The names the row in hand writes (the run's output plan); empty for none.
    void SetPlannedOutputs(std::vector<std::string> names) { FPlannedOutputs = std::move(names); }

private:
    std::string FOutputDir;
    std::vector<std::string> FPlannedOutputs;
    // The pixel format of BMP output; the batch step sets it per row.
    uint8_t FPixelFormat = pf32bit;
    bool FSourceHasAlpha = false;
    // The last source's orientation and metadata.
    std::unique_ptr<TImageMetadata> FMetadata;
    // The orientation tag the outputs get: 1 once the pixels are upright.
    int FOutputOrientation = 1;
    // The block the last quarter turn left behind, for the next one.
    TBitmap32 FTurnSpare;

    void ApplyMetadata(const std::string& fileName);
};

// Fills a TBitmap of the given pixel format from a 32-bit bitmap in one pass.
void CopyToBitmap(const TBitmap32& source, TBitmap& dest, uint8_t pixelFormat);
