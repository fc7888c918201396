// The reader base: where a reader's data come from, its image properties and
// its progress reports.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Exceptions.h"
#include "Stream.h"
#include "TargaReader.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// A 2 x 1 top-down 24-bit Targa file.
std::vector<uint8_t> SmallTarga()
{
    // An 18-byte Targa header (image type 2, width 2 and height 1 little-endian at bytes 12 and
    // 14, 24 bits, descriptor 0x20) followed by two three-byte pixels. The second pixel's bytes 4,
    // 5, 6 are what GetPixel(1, 0) must return as 0x040506.
    return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 1, 2, 3, 4, 5, 6};
}

// Opens the progress operations and records what they report.
class TProgressProbe : public TReaderGraphic {
public:
    TProgressProbe()
    {
        // Records every report in order, so a test reads the latest percent from the back of
        // Percents.
        OnProgress = [this](TGraphic&, TProgressStage stage, int percent, bool, const TRect&, const std::string&) {
            Stages.push_back(stage);
            Percents.push_back(percent);
        };
    }
    using TReaderGraphic::EndProgressSection;
    using TReaderGraphic::InitProgress;
    using TReaderGraphic::StartProgressSection;
    using TReaderGraphic::StepProgress;

    std::vector<TProgressStage> Stages;
    std::vector<int> Percents;
};

} // namespace

TEST(ReaderGraphic, StreamsAreReadFromTheirStartAndKeepTheirPosition)
{
    std::vector<uint8_t> bytes = SmallTarga();
    TMemoryStream stream(bytes);
    // Position 7 is set first to show that offset 0 means the stream's start and that the position
    // is put back afterwards.
    stream.SetPosition(7);
    TTargaGraphic tga;
    EXPECT_TRUE(tga.ReadPropertiesFromStream(stream, 0));
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(tga.ImageProperties().Width, 2);
    tga.LoadFromStream(stream);
    EXPECT_EQ(tga.Width(), 2);
    EXPECT_EQ(tga.GetPixel(1, 0), static_cast<TColor>(0x040506));

    // Foreign data: false, and properties back to nothing but gamma 1.
    std::vector<uint8_t> foreign(10, 0xEE);
    // Ten 0xEE bytes are not a Targa file, so the call fails and resets the properties to a
    // default TImageProperties, whose gamma is 1.
    EXPECT_FALSE(tga.ReadPropertiesFromMemory(foreign, 0));
    TImageProperties blank;
    EXPECT_EQ(tga.ImageProperties(), blank);
    EXPECT_EQ(tga.ImageProperties().Gamma, 1.0f);
}

TEST(ReaderGraphic, FilesAreReadWholeAndEmptyOnesFail)
{
    TempDir dir;
    testsupport::WriteBytes(dir.File("a.tga"), SmallTarga());
    testsupport::WriteBytes(dir.File("empty.tga"), {});
    TTargaGraphic tga;
    tga.LoadFromFile(dir.File("a.tga"));
    EXPECT_EQ(tga.Width(), 2);
    // An empty file fails as an invalid graphic, and a missing one as an open error.
    EXPECT_THROW(tga.LoadFromFile(dir.File("empty.tga")), EInvalidGraphic);
    EXPECT_THROW(tga.LoadFromFile(dir.File("missing.tga")), EFOpenError);
    // A failed load leaves the reader usable.
    tga.LoadFromFile(dir.File("a.tga"));
    EXPECT_EQ(tga.Height(), 1);
}

TEST(ReaderGraphic, AssignCopiesThePropertiesWithThePixels)
{
    std::vector<uint8_t> bytes = SmallTarga();
    TMemoryStream stream(bytes);
    TTargaGraphic source;
    source.LoadFromStream(stream);
    TTargaGraphic copy;
    copy.Assign(source);
    EXPECT_EQ(copy.ImageProperties(), source.ImageProperties());
    EXPECT_EQ(copy.GetPixel(0, 0), source.GetPixel(0, 0));
}

TEST(ReaderGraphic, NestedProgressSectionsReachTheWhole)
{
    TProgressProbe probe;
    // Sections can only start after InitProgress, and steps need an open section.
    EXPECT_THROW(probe.StartProgressSection(0, "x"), std::logic_error);
    probe.InitProgress(10, 10);
    EXPECT_THROW(probe.StepProgress(10, 0, 0, false), std::logic_error);
    probe.StartProgressSection(0, "all");
    // This section is 50% of the outer one, so stepping it to 100 reports 50 overall.
    probe.StartProgressSection(50, "first half");
    probe.StepProgress(100, 0, 1, false);
    probe.EndProgressSection(false);
    EXPECT_EQ(probe.Percents.back(), 50);
    // A size of 0 takes what remains of the outer section, 50 to 100, so 40% of it reports 50 +
    // 0.4 x 50 = 70.
    probe.StartProgressSection(0, "the rest");
    probe.StepProgress(40, 0, 1, false);
    EXPECT_EQ(probe.Percents.back(), 70);
    probe.StepProgress(100, 0, 1, false); // capped at the section's end
    probe.EndProgressSection(false);
    // After the outermost section ends with true, the last report is 100 and the last stage is
    // psEnding.
    probe.EndProgressSection(true);
    EXPECT_EQ(probe.Percents.back(), 100);
    EXPECT_EQ(probe.Stages.front(), TProgressStage::psStarting);
    EXPECT_EQ(probe.Stages.back(), TProgressStage::psEnding);
    // The stack is gone once the last section ends.
    EXPECT_THROW(probe.EndProgressSection(false), std::logic_error);
}
