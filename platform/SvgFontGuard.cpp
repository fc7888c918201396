/*
 * Caps font sizes in an SVG string so that no glyph passes kMaxSvgFontPixels on the target. Tags
 * are found by '<' and the next '>' rather than by an XML parser. Each tag's transform bound
 * (TransformScale) is multiplied onto a stack of group scales that starts at the drawing's own
 * scale. Its font-size is then kept, or replaced in place with the value that LimitedFontSize
 * returns.
 */
#include "SvgFontGuard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// The value of attribute `name` inside one tag, or an empty view; `at`
// receives its offset in the tag.
std::string_view AttributeValue(std::string_view tag, std::string_view name, size_t& at)
{
    // A match counts only when whitespace comes before it and '=' then a quote follow, so
    // "font-size" inside "data-font-size" is skipped and the search moves on to the next
    // occurrence.
    for (size_t position = tag.find(name); position != std::string_view::npos; position = tag.find(name, position + 1)) {
        const bool wholeName = position > 0 && (tag[position - 1] == ' ' || tag[position - 1] == '\t' ||
                                                tag[position - 1] == '\n' || tag[position - 1] == '\r');
        size_t cursor = position + name.size();
        while (cursor < tag.size() && tag[cursor] == ' ')
            ++cursor;
        if (!wholeName || cursor >= tag.size() || tag[cursor] != '=')
            continue;
        ++cursor;
        while (cursor < tag.size() && tag[cursor] == ' ')
            ++cursor;
        if (cursor >= tag.size() || (tag[cursor] != '"' && tag[cursor] != '\''))
            continue;
        const size_t end = tag.find(tag[cursor], cursor + 1);
        if (end == std::string_view::npos)
            return {};
        at = cursor + 1;
        return tag.substr(cursor + 1, end - cursor - 1);
    }
    return {};
}

// Reads the numbers of one transform function's argument list.
std::vector<double> Arguments(std::string_view list)
{
    std::vector<double> values;
    size_t position = 0;
    while (position < list.size()) {
        const char c = list[position];
        if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
            ++position;
            continue;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(list.data() + position, list.data() + list.size(), value);
        // One unreadable number turns the whole list into a single NaN, and TransformScale then
        // makes the scale NaN whatever the function is.
        if (error != std::errc())
            return {std::nan("")};
        values.push_back(value);
        position = static_cast<size_t>(end - list.data());
    }
    return values;
}

// An upper bound of how much the transform list enlarges lengths: the
// product, over its functions, of each one's Frobenius norm.
double TransformScale(std::string_view transform)
{
    double scale = 1.0;
    size_t position = 0;
    while (position < transform.size()) {
        const size_t open = transform.find('(', position);
        const size_t close = transform.find(')', open == std::string_view::npos ? position : open);
        if (open == std::string_view::npos || close == std::string_view::npos)
            break;
        std::string_view name = transform.substr(position, open - position);
        while (!name.empty() && (name.front() == ' ' || name.front() == ','))
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        const std::vector<double> a = Arguments(transform.substr(open + 1, close - open - 1));
        // For example, matrix(2,0,0,2,5,5) gives sqrt(8)≈2.83 where the true enlargement is 2,
        // scale(3,-4) gives 4 and skewX(45) gives sqrt(3)≈1.73. translate and rotate leave the
        // scale as it is, unless their first number is not finite.
        if (name == "matrix" && a.size() == 6)
            scale *= std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
        else if (name == "scale" && !a.empty())
            scale *= std::max(std::fabs(a[0]), std::fabs(a.size() > 1 ? a[1] : a[0]));
        else if ((name == "skewX" || name == "skewY") && a.size() == 1)
            scale *= std::sqrt(2.0 + std::pow(std::tan(a[0] * M_PI / 180.0), 2));
        else if (!a.empty() && !std::isfinite(a[0]))
            scale = std::nan("");
        position = close + 1;
    }
    return scale;
}

// The font size for one element, or a negative value to keep the one it has.
double LimitedFontSize(std::string_view size, double scale)
{
    double value = 0;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    // An unreadable size or a non-finite scale returns 0.0, and that value is written back, so the
    // element's text gets size zero.
    if (error != std::errc() || !std::isfinite(value) || !std::isfinite(scale))
        return 0.0;
    const double onTarget = std::fabs(value) * scale;
    // For example, font-size 100000 under scale 2 is 200000 on the target, so 65536 / 2 = 32768 is
    // returned.
    if (onTarget <= kMaxSvgFontPixels)
        return -1.0;
    return kMaxSvgFontPixels / scale;
}

} // namespace

bool LimitSvgFontSizes(std::string& svg, double drawingScale)
{
    // The bottom entry is the drawing's scale and is never popped, so a stray </g> cannot empty
    // the stack.
    std::vector<double> groupScales{std::fabs(drawingScale)};
    bool changed = false;
    for (size_t open = svg.find('<'); open != std::string::npos; open = svg.find('<', open + 1)) {
        size_t close = svg.find('>', open);
        if (close == std::string::npos)
            break;
        std::string_view tag(svg.data() + open, close - open + 1);
        if (tag.starts_with("<![CDATA[")) {
            open = svg.find("]]>", open);
            if (open == std::string::npos)
                break;
            continue;
        }
        if (tag.starts_with("</g")) {
            if (groupScales.size() > 1)
                groupScales.pop_back();
            continue;
        }
        size_t at = 0;
        const std::string_view transform = AttributeValue(tag, "transform", at);
        // An element's own transform scales its own text as well as its children, so it is folded
        // in before the push and before the font check.
        const double scale = groupScales.back() * (transform.empty() ? 1.0 : TransformScale(transform));
        const bool selfClosing = tag.ends_with("/>");
        if ((tag.starts_with("<g ") || tag == "<g>") && !selfClosing)
            groupScales.push_back(scale);
        const std::string_view size = AttributeValue(tag, "font-size", at);
        if (size.empty())
            continue;
        const double limited = LimitedFontSize(size, scale);
        if (limited < 0)
            continue;
        char text[32];
        // Four fixed decimals, so 32768 becomes "32768.0000". `at` is relative to the tag, and
        // adding open makes it absolute. The tag view is not used after the replace.
        const auto result = std::to_chars(text, text + sizeof text, limited, std::chars_format::fixed, 4);
        svg.replace(open + at, size.size(), text, static_cast<size_t>(result.ptr - text));
        changed = true;
    }
    return changed;
}
