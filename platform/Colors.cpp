/*
 * Turns stored colour values into plain RGB, colour names into values, and colours into
 * working-bitmap pixels and back. System colour codes resolve through a fixed table indexed by
 * their low byte. NamedColors builds its list once, and ColorFromName searches that list in order.
 * Color32FromColor goes through ColorToRGB, so a system colour becomes a resolved, opaque pixel.
 */
#include "Colors.h"

#include <strings.h>

#include <array>

namespace {

// A fixed, neutral desktop scheme; there is no system to ask on Linux.
constexpr std::array<TColor, kSystemColorCount> kSystemColors = {
    RGB(200, 200, 200), // scroll bar
    RGB(58, 110, 165),  // desktop background
    RGB(10, 36, 106),   // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(255, 255, 255), // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application workspace
    RGB(51, 153, 255),  // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // grey text
    RGB(0, 0, 0),       // button text
    RGB(224, 224, 224), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3D dark shadow
    RGB(227, 227, 227), // 3D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
};

} // namespace

// Only the low byte of a system code picks the entry. For example, SystemColor(COLOR_HIGHLIGHT) =
// $8000000D gives index 13, which is RGB(51, 153, 255) = $FF9933. An index from 25 to 255 has no
// entry and gives clBlack.
TColor ColorToRGB(TColor color)
{
    if (IsSystemColor(color)) {
        int index = color & 0xFF;
        return index < kSystemColorCount ? kSystemColors[static_cast<size_t>(index)] : clBlack;
    }
    // Any value whose top byte is not $80 lands here. This includes clNone ($1FFFFFFF), which
    // comes out as $FFFFFF (white), and clDefault ($20000000), which comes out as black.
    return color & 0x00FFFFFF;
}

// The local static is built on the first call and shared after that. System entries keep the code
// from SystemColor, not the RGB, so a caller that needs pixels must still pass the value through
// ColorToRGB.
const std::vector<TNamedColor>& NamedColors()
{
    static const std::vector<TNamedColor> colors = {
        {"clBlack", "Black", clBlack},
        {"clMaroon", "Maroon", clMaroon},
        {"clGreen", "Green", clGreen},
        {"clOlive", "Olive green", clOlive},
        {"clNavy", "Navy blue", clNavy},
        {"clPurple", "Purple", clPurple},
        {"clTeal", "Teal", clTeal},
        {"clGray", "Gray", clGray},
        {"clSilver", "Silver", clSilver},
        {"clRed", "Red", clRed},
        {"clLime", "Lime", clLime},
        {"clYellow", "Yellow", clYellow},
        {"clBlue", "Blue", clBlue},
        {"clFuchsia", "Fuchsia", clFuchsia},
        {"clAqua", "Aqua", clAqua},
        {"clWhite", "White", clWhite},
        {"clMoneyGreen", "Money green", clMoneyGreen},
        {"clSkyBlue", "Sky blue", clSkyBlue},
        {"clCream", "Cream", clCream},
        {"clMedGray", "Medium gray", clMedGray},
        {"clScrollBar", "Scrollbar", SystemColor(COLOR_SCROLLBAR)},
        {"clBackground", "Desktop background", SystemColor(COLOR_BACKGROUND)},
        {"clActiveCaption", "Active window title bar", SystemColor(COLOR_ACTIVECAPTION)},
        {"clInactiveCaption", "Inactive window title bar", SystemColor(COLOR_INACTIVECAPTION)},
        {"clMenu", "Menu background", SystemColor(COLOR_MENU)},
        {"clWindow", "Window background", SystemColor(COLOR_WINDOW)},
        {"clWindowFrame", "Window frame", SystemColor(COLOR_WINDOWFRAME)},
        {"clMenuText", "Menu text", SystemColor(COLOR_MENUTEXT)},
        {"clWindowText", "Window text", SystemColor(COLOR_WINDOWTEXT)},
        {"clCaptionText", "Active window title bar text", SystemColor(COLOR_CAPTIONTEXT)},
        {"clActiveBorder", "Active window border", SystemColor(COLOR_ACTIVEBORDER)},
        {"clInactiveBorder", "Inactive window border", SystemColor(COLOR_INACTIVEBORDER)},
        {"clAppWorkSpace", "Application workspace", SystemColor(COLOR_APPWORKSPACE)},
        {"clHighlight", "Selection background", SystemColor(COLOR_HIGHLIGHT)},
        {"clHighlightText", "Selection text", SystemColor(COLOR_HIGHLIGHTTEXT)},
        {"clBtnFace", "Button face", SystemColor(COLOR_BTNFACE)},
        {"clBtnShadow", "Button shadow", SystemColor(COLOR_BTNSHADOW)},
        {"clGrayText", "Dimmed text", SystemColor(COLOR_GRAYTEXT)},
        {"clBtnText", "Button text", SystemColor(COLOR_BTNTEXT)},
        {"clInactiveCaptionText", "Inactive window title bar text", SystemColor(COLOR_INACTIVECAPTIONTEXT)},
        {"clBtnHighlight", "Button highlight", SystemColor(COLOR_BTNHIGHLIGHT)},
        {"cl3DDkShadow", "Dark shadow 3D elements", SystemColor(COLOR_3DDKSHADOW)},
        {"cl3DLight", "Highlight 3D elements", SystemColor(COLOR_3DLIGHT)},
        {"clInfoText", "Tooltip text", SystemColor(COLOR_INFOTEXT)},
        {"clInfoBk", "Tooltip background", SystemColor(COLOR_INFOBK)},
    };
    return colors;
}

// A linear search that returns the first entry whose shown name or identifier matches. "WHITE" and
// "clwhite" both give clWhite. A multi-word name such as "Olive green" must include its space. No
// entry has an empty name, so "" gives nullopt.
std::optional<TColor> ColorFromName(const std::string& name)
{
    for (const TNamedColor& c : NamedColors())
        if (strcasecmp(name.c_str(), c.Name) == 0 || strcasecmp(name.c_str(), c.Ident) == 0)
            return c.Value;
    return std::nullopt;
}

TColor32 Color32FromColor(TColor color)
{
    // Resolving first means a system colour gives its table RGB. Any top-byte flag is dropped
    // before the channels are split.
    TColor rgb = ColorToRGB(color);
    // Alpha takes Color32's default of 255. For example, clRed ($0000FF) becomes $FFFF0000.
    return Color32(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor ColorFromColor32(TColor32 color)
{
    // Alpha is discarded and the channels are reordered into $00BBGGRR, so $80FF0000 gives clRed.
    // The result is always a plain RGB value, never a system code.
    return RGB(RedComponent(color), GreenComponent(color), BlueComponent(color));
}
