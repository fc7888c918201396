#pragma once
// The base of the reader family. A reader is a TBitmap that decodes its file
// straight into its own rows (pixel format, palette, size, scan lines), so the
// engine takes its pixels like any bitmap's, row by row.
//
// How data reach a reader: always the whole file as one block, parsed in
// place. A file is read once into memory (not mapped: a file truncated by
// another program while mapped would kill the process), within the platform's
// byte limit; a memory stream is used as it is, from its start; any other
// stream is read once from its start. Every reader parses through the bounded
// cursor, sizes every buffer with the overflow-checked helpers before it
// allocates it, and trusts no offset, length, count or dimension from the
// file: short data raise "Stream read error in %s file.", an impossible header
// "Cannot load image. Invalid or unexpected %s image format.", and sizes
// beyond the limit a clear "too large" error.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "ColorManager.h"
#include "Decoders.h"
#include "ReaderTypes.h"

// One open progress section.
struct TProgressSection {
    float Position = 0;    // 0..1, how far this section is
    float ParentShare = 0; // the fraction of the enclosing section it covers
    float Scale = 0;       // the fraction of the whole load it covers
    std::string Message;
};

class TReaderGraphic : public TBitmap {
    RASTIVA_GRAPHIC_CLASS()
public:
    TReaderGraphic();
    ~TReaderGraphic() override;
    TReaderGraphic(const TReaderGraphic&) = delete;
    TReaderGraphic& operator=(const TReaderGraphic&) = delete;

    // Whether a block looks like this reader's format; each reader hides this
    // with its own. Loading matches by extension and does not ask.
    static bool ProbeMemory(std::span<const uint8_t> data);

    // Decodes image imageIndex of the block into the bitmap. A reader calls
    // the base first, which drops the decoder and empties the bitmap.
    virtual void LoadMemory(std::span<const uint8_t> data, int imageIndex);
    // Fills ImageProperties from the block's header; false when the block is
    // not this reader's format. The base zeroes the properties (gamma 1.0).
    virtual bool ReadPropertiesFromMemory(std::span<const uint8_t> data, int imageIndex);
    virtual bool ReadPropertiesFromFile(const std::string& fileName, int imageIndex);
    // Leaves the stream's position where it was.
    virtual bool ReadPropertiesFromStream(TStream& stream, int imageIndex);

    void LoadFromFile(const std::string& fileName) override { LoadFromFile(fileName, 0); }
    void LoadFromFile(const std::string& fileName, int imageIndex);
    // The data always start at the beginning of the stream, whatever its position.
    void LoadFromStream(TStream& stream) override { LoadFromStream(stream, 0); }
    void LoadFromStream(TStream& stream, int imageIndex);

    // From another reader: its image properties too.
    void Assign(const TGraphic& source) override;

    const TImageProperties& ImageProperties() const { return FImageProperties; }
    bool HasAlphaChannel() const override { return FImageProperties.HasAlpha; }
    TColorManager& ColorManager() { return FColorManager; }

protected:
    // Nested progress sections; sizes are percentages of the enclosing section.
    void InitProgress(int width, int height);
    void StartProgressSection(float size, const std::string& message);
    void StepProgress(float amount, int dx, int dy, bool redraw);
    void EndProgressSection(bool redraw);
    void ReleaseProgress();

    // The simple stages of a row-by-row load: psStarting with message over
    // the first row, a psRunning step per finished row, psEnding at 100.
    void StartStage(const std::string& message);
    void RowDone(int row);
    void EndStage();

    // The error every reader raises for data not of its format.
    [[noreturn]] static void RaiseInvalidFormat(const char* formatName);

    TImageProperties FImageProperties;
    TColorManager FColorManager;
    std::unique_ptr<TDecoder> FDecoder;

private:
    void ReportOverall(TProgressStage stage, bool redraw, const std::string& message);

    std::unique_ptr<std::vector<TProgressSection>> FProgressStack;
    TRect FProgressRect{};
    float FOverallProgress = 0;
};
