// A player's SVG is kept to what the renderer survives: font sizes are
// limited and far-flung coordinates refused, taking the transforms around
// each element and the drawing's own scale into account.

#include <gtest/gtest.h>

#include <string>

#include "Exceptions.h"
#include "SvgGuard.h"

// Each case runs KeepSvgWithinRenderer on a copy of its SVG. An empty Expected stands for the
// input itself and also means the call must return false. The expected sizes follow a limit of
// 65536 divided by every scale in force: 65536 / 10 = 6553.6 for the drawing scale, 65536 / 100 =
// 655.36 for the group matrix, and 65536 / (20 * 20) = 163.84 for the nested groups. Rewritten
// sizes come out with four decimals, and a size or transform that is not a number sets the size to
// 0.
TEST(SvgGuard, FontSizesAreKeptWithinTheLimitOnTheTarget)
{
    struct Case {
        const char* Name;
        std::string Svg;
        double DrawingScale;
        std::string Expected; // the same as Svg when nothing changes
    };
    // Already in the four-decimal form and far under the limit, so it must survive untouched. The
    // last case appends it after a CDATA section to show that the scale(1e9) written inside text
    // data is not taken as a group.
    const std::string text12 = R"svg(<text x="1" font-size="12.0000" >)svg";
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
        const bool changed = KeepSvgWithinRenderer(svg, c.DrawingScale);
        const std::string& expected = c.Expected.empty() ? c.Svg : c.Expected;
        EXPECT_EQ(svg, expected);
        EXPECT_EQ(changed, !c.Expected.empty());
    }
}

// A refusal is an EInvalidGraphic exception. A rectangle at x 5000 is accepted on its own, as the
// case whose group closes first shows, but refused once scale(1000) makes it 5,000,000. A NaN
// coordinate is refused, while the width and height of the root svg element are not checked as
// coordinates.
TEST(SvgGuard, CoordinatesBeyondTheRendererAreRefused)
{
    struct Case {
        const char* Name;
        std::string Svg;
        bool Refused;
    };
    const Case cases[] = {
        {"a path on the picture", R"svg(<g transform="translate(-9.5, -9.5)"><path d="M 10,20 L 3000.5,-40 Z" />)svg",
         false},
        {"a path ten billion pixels out", R"svg(<path d="M 10,20 L 17856038025.5592,16951857769.0982 Z" />)svg",
         true},
        {"a rectangle enlarged by its group", R"svg(<g transform="scale(1000)"><rect x="5000" width="10"/>)svg", true},
        {"a far translation", R"svg(<g transform="matrix(1 0 0 1 9e9 0)"><ellipse cx="1" cy="1" rx="2" ry="2"/>)svg",
         true},
        {"the group ends first", R"svg(<g transform="scale(1000)"></g><rect x="5000" width="10"/>)svg", false},
        {"a coordinate that is no number", R"svg(<text x="nan" y="4">)svg", true},
        {"the root's own size", R"svg(<svg width="9e9" height="10"><rect x="1" y="1"/>)svg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string svg = c.Svg;
        // The drawing scale is 1 here, so only the group transforms enlarge coordinates.
        if (c.Refused)
            EXPECT_THROW(KeepSvgWithinRenderer(svg, 1.0), EInvalidGraphic);
        else
            EXPECT_NO_THROW(KeepSvgWithinRenderer(svg, 1.0));
    }
}
