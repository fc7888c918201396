#pragma once
// The conversion engine: loads one image file into its working bitmap and
// writes it in one target format with the user's options, naming the output
// after the source and the destination folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "Flattening.h"
#include "ImageMetadata.h"
#include "OptionRecords.h"
#include "OutputPlan.h"
#include "SafeOutput.h"

class TBitmap;

// What the engine learns of one source while it loads it, and what its
// outputs take from that. It is made afresh at the start of every file.
struct TFileContext {
    // The most pixels the file's reader may decode.
    uint64_t PixelLimit = 0;
    // The source had an alpha channel: the working bitmap's fourth bytes are
    // its transparency rather than filler.
    bool SourceHasAlpha = false;
    // What the targets that cannot keep that transparency make of the
    // working bitmap's straight colour; none once it is flattened.
    TFlattening Flattening;
    // The source's orientation and metadata.
    TImageMetadata Metadata;
    // The orientation tag the outputs get: 1 once the pixels are upright.
    int OutputOrientation = 1;
    // The pixel format of BMP output; the batch step sets it per row.
    uint8_t OutputPixelFormat = pf32bit;
};

// The option values of a run are set before its first file. Between files
// the engine keeps only the working bitmap, the options and where outputs
// go: every writer is made afresh for the file it writes.
class TConvertEngine {
public:
    TConvertEngine();
    ~TConvertEngine();
    TConvertEngine(const TConvertEngine&) = delete;
    TConvertEngine& operator=(const TConvertEngine&) = delete;

    // The working bitmap: the picture last loaded, as the writers see it.
    TBitmap32& Image() { return FImage; }
    const TBitmap32& Image() const { return FImage; }
    TConvertOptions& Options() { return FOptions; }
    const TConvertOptions& Options() const { return FOptions; }
    void SetOptions(const TConvertOptions& options) { FOptions = options; }
    // The most pixels a source may have under the run's options.
    uint64_t PixelLimit() const;

    void SetOutputDir(const std::string& dir) { FNames.Dir = dir; }
    const std::string& OutputDir() const { return FNames.Dir; }
    // The names the row in hand writes (the run's output plan); empty for none.
    void SetPlannedOutputs(std::vector<std::string> names) { FNames.Planned = std::move(names); }
    // Decides, for every file the engine writes from now on, whether it may
    // replace its target (see TCommitGuard); an empty guard lets every file through.
    void SetCommitGuard(TCommitGuard guard) { FCommitGuard = std::move(guard); }

    // What the last load learnt of its source.
    const TFileContext& File() const { return FFile; }
    TFileContext& File() { return FFile; }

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
    // leaves the target as it was. A target that cannot keep the source's
    // transparency with its straight colour flattens the working bitmap
    // first (see Flatten), for every later save of the same load too.
    bool SaveAs(std::string& fileName, uint8_t targetType);

    // Lays the working bitmap over the load's background as its loader
    // asked (File().Flattening), once: the picture as the targets without
    // transparency, and a preview, show it.
    void Flatten();

    // Scales the working bitmap to newWidth x newHeight.
    void ResizeTo(int newWidth, int newHeight, bool linear);

    // The output name of fileName with extension ext (".bmp"); see TOutputNames.
    std::string OutputFileName(const std::string& fileName, const std::string& ext) const
    {
        return FNames.For(fileName, ext);
    }

private:
    TBitmap32 FImage;
    TConvertOptions FOptions;
    TFileContext FFile;
    TOutputNames FNames;
    TCommitGuard FCommitGuard;
    // The block the last quarter turn left behind, for the next one.
    TBitmap32 FTurnSpare;

    void StartFile();
    void ApplyMetadata(const std::string& fileName);
    TOutputHooks OutputHooks(uint8_t targetType) const;
};

// Fills a TBitmap of the given pixel format from a 32-bit bitmap in one pass.
void CopyToBitmap(const TBitmap32& source, TBitmap& dest, uint8_t pixelFormat);
