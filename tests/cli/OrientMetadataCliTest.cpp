// The converter's --auto-orient / --no-auto-orient and --keep-metadata flags
// on a camera JPEG stored turned a quarter (orientation 6), checked with
// ImageMagick's identify and exiftool.

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "Prerequisites.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace clitest;

TEST(ConvertCli, OrientationAndMetadataFlags)
{
    for (const char* tool : {"convert-im6.q16", "identify-im6.q16", "exiftool"})
        if (!HaveTool(tool))
            RASTIVA_SKIP_MISSING() << tool << " is not installed";
    TempDir dir;
    const std::string source = dir.File("camera.jpg");
    ASSERT_EQ(RunCommand(ImageMagick() + " -size 32x16 gradient:red-blue " + Quote(source)), 0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Canon -Orientation#=6 " + Quote(source)), 0);
    struct Case {
        const char* Flags;
        const char* Size;      // of the output, as identify reads it
        const char* Tags;      // Make and Orientation as exiftool reads them
    };
    const Case cases[] = {
        {"", "16x32", "-\n-\n"}, // upright, and no metadata, by default
        {"--auto-orient", "16x32", "-\n-\n"},
        {"--no-auto-orient", "32x16", "-\n-\n"},
        {"--keep-metadata", "16x32", "Canon\n1\n"},
        // Left as stored, the output keeps saying how to show it.
        {"--no-auto-orient --keep-metadata", "32x16", "Canon\n6\n"},
        {"--keep-metadata --no-keep-metadata", "16x32", "-\n-\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        const Result r = Convert(std::string("--to png --options /dev/null ") + c.Flags + " --out " +
                                 Quote(dir.File("out")) + " " + Quote(source));
        ASSERT_EQ(r.Status, 0) << r.Out;
        const std::string output = dir.File("out/camera.png");
        EXPECT_EQ(RunOutput("identify-im6.q16 -format %wx%h " + Quote(output)), c.Size);
        EXPECT_EQ(RunOutput("exiftool -s3 -f -Make -Orientation# " + Quote(output)), c.Tags);
    }
}
