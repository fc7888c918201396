// Font sizes in a player's SVG are kept to what the renderer survives, taking
// the transforms around each text and the drawing's own scale into account.

#include <gtest/gtest.h>

#include <string>

#include "SvgFontGuard.h"

TEST(SvgFontGuard, FontSizesAreKeptWithinTheLimitOnTheTarget)
{
    struct Case {
        const char* Name;
        std::string Svg;
        double DrawingScale;
        std::string Expected; // the same as Svg when nothing changes
    };
    // Reused as a plain text element that must pass through unchanged.
    const std::string text12 = R"svg(<text x="1" font-size="12.0000" >)svg";
    // The cases imply a limit of 65536 on the size as drawn, where the drawing's scale and each
    // enclosing group's scale multiply the size. So 10000 at drawing scale 10 becomes 65536 / 10 =
    // 6553.6, and two nested scale(20) groups give 65536 / 400 = 163.84. A group already closed
    // does not count, markup inside CDATA is not read as a group, and a size or transform that is
    // not a finite number sets the size to 0.
    const Case cases[] = {
        {"an ordinary size", "<svg>" + text12 + "</text></svg>", 1.0, ""},
        {"a forged size", R"svg(<svg><text font-size="16711681.0000" >A</text></svg>)svg", 1.0,
         R"svg(<svg><text font-size="65536.0000" >A</text></svg>)svg"},
        {"a size enlarged by the drawing", R"svg(<text font-size="10000">)svg", 10.0, R"svg(<text font-size="6553.6000">)svg"},
        {"a size enlarged by a group", R"svg(<g transform="matrix(100.0 0 0 0 0 0)"><text font-size="1000">)svg", 1.0,
         R"svg(<g transform="matrix(100.0 0 0 0 0 0)"><text font-size="655.3600">)svg"},
        {"the group ends before the text", R"svg(<g transform="scale(100)"><path/></g><text font-size="1000">)svg", 1.0,
         ""},
        {"nested groups multiply", R"svg(<g transform="scale(20)"><g transform="scale(20)"><text font-size="1000">)svg",
         1.0, R"svg(<g transform="scale(20)"><g transform="scale(20)"><text font-size="163.8400">)svg"},
        {"a size that is no number", R"svg(<text font-size="nan">)svg", 1.0, R"svg(<text font-size="0.0000">)svg"},
        {"a transform that is no number", R"svg(<g transform="matrix(inf 0 0 1 0 0)"><text font-size="12">)svg", 1.0,
         R"svg(<g transform="matrix(inf 0 0 1 0 0)"><text font-size="0.0000">)svg"},
        {"markup inside text data", R"svg(<text font-size="12"><![CDATA[<g transform="scale(1e9)">]]></text>)svg" + text12,
         1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string svg = c.Svg;
        const bool changed = LimitSvgFontSizes(svg, c.DrawingScale);
        // An empty Expected stands for the unchanged input, and in that case the returned flag
        // must be false.
        const std::string& expected = c.Expected.empty() ? c.Svg : c.Expected;
        EXPECT_EQ(svg, expected);
        EXPECT_EQ(changed, !c.Expected.empty());
    }
}
