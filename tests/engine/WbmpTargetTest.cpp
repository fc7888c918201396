// The engine's WBMP target: named .wbmp after the source, the working
// bitmap's threshold as netpbm decodes it, and .wbmp sources read through
// the picture registry.

#include <gtest/gtest.h>

#include "../writers/WbmpTestSupport.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "Prerequisites.h"
#include "WbmpCodec.h"

using namespace testsupport;
using namespace wbmptest;

TEST(WbmpTarget, WritesTheThresholdOfTheWorkingBitmap)
{
    if (!HaveNetpbm())
        RASTIVA_SKIP_MISSING() << "netpbm's wbmptopbm and pamdepth are not installed";
    TempDir dir;
    TConvertEngine engine;
    engine.Image() = ThresholdPicture(37, 11);
    engine.SetOutputDir(dir.Path().string());
    std::string name = "/elsewhere/phone.png";
    ASSERT_TRUE(engine.SaveAs(name, ttWBMP));
    EXPECT_EQ(name, dir.File("phone.wbmp"));
    ExpectThresholdOf(engine.Image(), DecodeWithNetpbm(name));
    // Both names of the target reach it.
    EXPECT_EQ(FormatForTargetName("WAP")->TargetType, ttWBMP);
    EXPECT_EQ(FormatForTargetName("wbmp")->TargetType, ttWBMP);
}

TEST(WbmpTarget, WbmpSourcesLoadThroughTheRegistry)
{
    if (!HaveNetpbm())
        RASTIVA_SKIP_MISSING() << "netpbm's pbmtowbmp is not installed";
    TempDir dir;
    // Two rows: a black pixel between whites, then the reverse.
    WriteBytes(dir.File("two.pbm"), {'P', '1', '\n', '3', ' ', '2', '\n', '0', '1', '0', '\n', '1', '0', '1', '\n'});
    ASSERT_EQ(RunCommand("pbmtowbmp " + Quote(dir.File("two.pbm")) + " >" + Quote(dir.File("two.wbmp"))), 0);
    RegisterImageFormats();
    TConvertEngine engine;
    engine.LoadImage(dir.File("two.wbmp"));
    ASSERT_EQ(engine.Image().Width(), 3);
    ASSERT_EQ(engine.Image().Height(), 2);
    const TColor32 white = Color32(255, 255, 255), black = Color32(0, 0, 0);
    const TColor32 want[2][3] = {{white, black, white}, {black, white, black}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(engine.Image().Pixel(x, y) & 0xFFFFFF, want[y][x] & 0xFFFFFF) << x << "," << y;
}
