/*
 * Gives every reader the same way in: files and streams become one byte block that goes to
 * LoadMemory or ReadPropertiesFromMemory. It also reports progress in two styles. The first is a
 * stack of nested sections whose shares multiply into one overall fraction, which starts with
 * InitProgress and ends when the last section closes. The second is a simple row-by-row stage that
 * moves a one-row rectangle down the bitmap.
 */
#include "ReaderGraphic.h"

#include <cmath>
#include <stdexcept>

#include "Exceptions.h"
#include "Stream.h"

RASTIVA_DEFINE_GRAPHIC_CLASS(TReaderGraphic, TBitmap)

namespace {

const char* const kNoProgress = "Start progress display first using InitProgress.";
const char* const kNoSection = "Initialize a progress section first using StartProgressSection.";

// Percent of a fraction, halves to even.
int Percent(float fraction)
{
    // For example, 0.125 gives 12.5 and then 12.
    return static_cast<int>(std::nearbyint(fraction * 100.0f));
}

} // namespace

TReaderGraphic::TReaderGraphic() = default;

TReaderGraphic::~TReaderGraphic() = default;

bool TReaderGraphic::ProbeMemory(std::span<const uint8_t>)
{
    return false;
}

void TReaderGraphic::LoadMemory(std::span<const uint8_t>, int)
{
    FDecoder.reset();
    Clear();
}

bool TReaderGraphic::ReadPropertiesFromMemory(std::span<const uint8_t>, int)
{
    // Derived readers call this first and then fill in the fields, so a failed parse still leaves
    // zeroed properties behind.
    FImageProperties = TImageProperties{};
    return true;
}

bool TReaderGraphic::ReadPropertiesFromFile(const std::string& fileName, int imageIndex)
{
    const TByteBuffer data = ReadFileBuffer(fileName);
    return ReadPropertiesFromMemory(data, imageIndex);
}

bool TReaderGraphic::ReadPropertiesFromStream(TStream& stream, int imageIndex)
{
    const int64_t position = stream.Position();
    stream.SetPosition(0);
    bool result = false;
    try {
        const TStreamBlock data(stream);
        result = ReadPropertiesFromMemory(data.Bytes(), imageIndex);
    } catch (...) {
        // The position is restored on both the error path and the normal path, so callers see the
        // stream where it was.
        stream.SetPosition(position);
        throw;
    }
    stream.SetPosition(position);
    return result;
}

void TReaderGraphic::LoadFromFile(const std::string& fileName, int imageIndex)
{
    const TByteBuffer data = ReadFileBuffer(fileName);
    LoadMemory(data, imageIndex);
}

void TReaderGraphic::LoadFromStream(TStream& stream, int imageIndex)
{
    // Unlike reading the properties, loading leaves the stream wherever TStreamBlock left it.
    stream.SetPosition(0);
    const TStreamBlock data(stream);
    LoadMemory(data.Bytes(), imageIndex);
}

void TReaderGraphic::Assign(const TGraphic& source)
{
    // A source that is not a reader leaves this reader's earlier properties as they were.
    if (const auto* reader = dynamic_cast<const TReaderGraphic*>(&source))
        FImageProperties = reader->FImageProperties;
    TBitmap::Assign(source);
}

// ---- progress ----

void TReaderGraphic::InitProgress(int width, int height)
{
    // This discards any sections still open and starts the overall count again from 0.
    FProgressStack = std::make_unique<std::vector<TProgressSection>>();
    FProgressRect = Rect(0, 0, width, height);
    FOverallProgress = 0;
}

void TReaderGraphic::ReportOverall(TProgressStage stage, bool redraw, const std::string& message)
{
    Progress(stage, Percent(FOverallProgress), redraw, FProgressRect, message);
}

void TReaderGraphic::StartProgressSection(float size, const std::string& message)
{
    if (!FProgressStack)
        throw std::logic_error(kNoProgress);
    TProgressSection section;
    section.Message = message;
    if (FProgressStack->empty()) {
        section.ParentShare = 1;
        section.Scale = 1;
    } else {
        const TProgressSection& parent = FProgressStack->back();
        // A size of 0 takes whatever is left of the parent. With the parent at 0.4, size 0 gives a
        // share of 0.6, while size 25 gives 0.25; a parent Scale of 0.5 then gives Scale 0.3 or
        // 0.125.
        section.ParentShare = size != 0 ? size / 100 : 1 - parent.Position;
        section.Scale = parent.Scale * section.ParentShare;
    }
    FProgressStack->push_back(section);
    const bool only = FProgressStack->size() == 1;
    // Only the outermost section reports psStarting.
    ReportOverall(only ? TProgressStage::psStarting : TProgressStage::psRunning, false, message);
}

void TReaderGraphic::StepProgress(float amount, int dx, int dy, bool redraw)
{
    if (!FProgressStack)
        throw std::logic_error(kNoProgress);
    if (FProgressStack->empty())
        throw std::logic_error(kNoSection);
    TProgressSection& section = FProgressStack->back();
    float step = amount / 100;
    // A step past the end is clipped, so the overall count grows only by what was left: at 0.9, an
    // amount of 30 adds only 0.1.
    if (section.Position + step > 1) {
        step = 1 - section.Position;
        section.Position = 1;
    } else {
        section.Position += step;
    }
    // With Scale 0.125, a step of 0.1 adds 0.0125 to the overall count, which shows as 1 percent.
    FOverallProgress += section.Scale * step;
    FProgressRect = Rect(FProgressRect.Left + dx, FProgressRect.Top + dy, FProgressRect.Right + dx,
                         FProgressRect.Bottom + dy);
    ReportOverall(TProgressStage::psRunning, redraw, section.Message);
}

void TReaderGraphic::EndProgressSection(bool redraw)
{
    if (!FProgressStack)
        throw std::logic_error(kNoProgress);
    if (FProgressStack->empty())
        throw std::logic_error(kNoSection);
    const TProgressSection popped = FProgressStack->back();
    FProgressStack->pop_back();
    if (!FProgressStack->empty()) {
        TProgressSection& parent = FProgressStack->back();
        // The parent moves on by the child's whole share, however far the child itself got, and is
        // capped at 1.
        parent.Position = std::min(1.0f, parent.Position + popped.ParentShare);
    }
    // The unfinished part of the child is credited so the overall count still reaches the child's
    // full scale: Scale 0.2 at Position 0.5 adds 0.1.
    if (popped.Position < 1)
        FOverallProgress += (1 - popped.Position) * popped.Scale;
    const bool finished = FProgressStack->empty();
    // Once the outermost section ends, the stack is gone, and another StartProgressSection needs
    // InitProgress again or it throws.
    if (finished)
        FProgressStack.reset();
    ReportOverall(finished ? TProgressStage::psEnding : TProgressStage::psRunning, redraw, "");
}

void TReaderGraphic::ReleaseProgress()
{
    FProgressStack.reset();
}

void TReaderGraphic::StartStage(const std::string& message)
{
    FProgressRect = Rect(0, 0, Width(), 1);
    Progress(TProgressStage::psStarting, 0, false, FProgressRect, message);
}

void TReaderGraphic::RowDone(int row)
{
    // The floor of 1 stops an empty bitmap from dividing by zero.
    const int height = std::max(Height(), 1);
    // The 64-bit product keeps row times 100 from overflowing. Rows count from 0, so row 49 of 200
    // reports 24, and the last row stays below 100 until EndStage.
    Progress(TProgressStage::psRunning, static_cast<int>(int64_t{row} * 100 / height), true, FProgressRect, "");
    FProgressRect = Rect(FProgressRect.Left, FProgressRect.Top + 1, FProgressRect.Right, FProgressRect.Bottom + 1);
}

void TReaderGraphic::EndStage()
{
    Progress(TProgressStage::psEnding, 100, true, FProgressRect, "");
}

void TReaderGraphic::RaiseInvalidFormat(const char* formatName)
{
    throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected %s image format.", formatName));
}
