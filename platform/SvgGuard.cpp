/*
 * Checks and adjusts an SVG string tag by tag before it is rendered. For each tag, the reach of
 * the enclosing groups, which starts from the drawing's own scale, is composed with the reach of
 * its transform attribute. Every number in its geometry attributes must land within
 * kMaxSvgCoordinatePixels under that reach, or EInvalidGraphic is thrown. Its font-size is capped
 * using the reach's scale. Opening <g> tags push their reach onto a stack and </g> pops it.
 */
#include "SvgGuard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "Exceptions.h"

namespace {

// How far a transform can carry a point: |T p| <= Scale * |p| + Offset.
struct TReach {
    double Scale = 1.0;
    double Offset = 0.0;

    // This transform followed (on the inside) by one of the given reach.
    TReach Then(double scale, double offset) const { return {Scale * scale, Offset + Scale * offset}; }
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of attribute `name` inside one tag, or an empty view; `at`
// receives its offset in the tag.
std::string_view AttributeValue(std::string_view tag, std::string_view name, size_t& at)
{
    for (size_t position = tag.find(name); position != std::string_view::npos; position = tag.find(name, position + 1)) {
        size_t cursor = position + name.size();
        while (cursor < tag.size() && IsSpace(tag[cursor]))
            ++cursor;
        // The name must follow whitespace and be followed by '=', so "x" does not match inside
        // "rx=" or "x1=".
        if (position == 0 || !IsSpace(tag[position - 1]) || cursor >= tag.size() || tag[cursor] != '=')
            continue;
        ++cursor;
        while (cursor < tag.size() && IsSpace(tag[cursor]))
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

// Calls `use` with every number in a list of numbers and letters (path
// data, points, a transform's arguments); text that does not read as a
// number is skipped a character at a time.
template <typename Use>
void ForEachNumber(std::string_view list, Use&& use)
{
    size_t position = 0;
    while (position < list.size()) {
        double value = 0;
        const auto [end, error] = std::from_chars(list.data() + position, list.data() + list.size(), value);
        // An out-of-range literal is passed on as HUGE_VAL so that the coordinate check refuses
        // it. The position then moves on by only one character, so the rest of that literal is
        // read again.
        if (error == std::errc::result_out_of_range) {
            use(HUGE_VAL);
        } else if (error == std::errc()) {
            use(value);
            position = static_cast<size_t>(end - list.data());
            continue;
        }
        ++position;
    }
}

std::vector<double> Numbers(std::string_view list)
{
    std::vector<double> values;
    ForEachNumber(list, [&values](double value) { values.push_back(value); });
    return values;
}

// The reach of a transform list: each function's linear part is bounded by
// its Frobenius norm, its translation by its length.
TReach TransformReach(std::string_view transform)
{
    TReach reach;
    size_t position = 0;
    while (position < transform.size()) {
        const size_t open = transform.find('(', position);
        const size_t close = open == std::string_view::npos ? open : transform.find(')', open);
        if (close == std::string_view::npos)
            break;
        std::string_view name = transform.substr(position, open - position);
        while (!name.empty() && (IsSpace(name.front()) || name.front() == ','))
            name.remove_prefix(1);
        while (!name.empty() && IsSpace(name.back()))
            name.remove_suffix(1);
        const std::vector<double> a = Numbers(transform.substr(open + 1, close - open - 1));
        // Missing arguments read as zero.
        const auto at = [&a](size_t i) { return i < a.size() ? a[i] : 0.0; };
        if (name == "matrix")
            reach = reach.Then(std::sqrt(at(0) * at(0) + at(1) * at(1) + at(2) * at(2) + at(3) * at(3)),
                               std::hypot(at(4), at(5)));
        else if (name == "translate")
            reach = reach.Then(1.0, std::hypot(at(0), at(1)));
        else if (name == "scale")
            reach = reach.Then(std::max(std::fabs(at(0)), std::fabs(a.size() > 1 ? at(1) : at(0))), 0.0);
        else if (name == "rotate")
            reach = reach.Then(1.0, 2.0 * std::hypot(at(1), at(2)));
        else if (name == "skewX" || name == "skewY")
            reach = reach.Then(std::sqrt(2.0 + std::pow(std::tan(at(0) * M_PI / 180.0), 2)), 0.0);
        // Any non-finite argument makes the scale HUGE_VAL whatever the function. A coordinate
        // checked under that reach is then refused even when it is zero, since HUGE_VAL·0 is NaN.
        for (double value : a)
            if (!std::isfinite(value))
                reach.Scale = HUGE_VAL;
        position = close + 1;
    }
    return reach;
}

// Rewrites the tag's font size when it is no number or would pass the
// limit on the target; returns whether it did.
bool LimitFontSize(std::string& svg, size_t tagStart, std::string_view tag, double scale)
{
    size_t at = 0;
    const std::string_view size = AttributeValue(tag, "font-size", at);
    if (size.empty())
        return false;
    double value = 0;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    const bool readable = error == std::errc() && std::isfinite(value) && std::isfinite(scale);
    if (readable && std::fabs(value) * scale <= kMaxSvgFontPixels)
        return false;
    // An unreadable size is rewritten as 0.0000. A readable one that is too large is capped, so
    // 100000 at scale 4 becomes 16384.
    const double limited = readable ? kMaxSvgFontPixels / scale : 0.0;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, limited, std::chars_format::fixed, 4);
    svg.replace(tagStart + at, size.size(), text, static_cast<size_t>(result.ptr - text));
    return true;
}

constexpr std::string_view kGeometryAttributes[] = {"d",  "points", "x",  "y",  "x1", "y1", "x2", "y2",
                                                    "cx", "cy",     "r",  "rx", "ry", "width", "height"};

void CheckCoordinates(std::string_view tag, const TReach& reach)
{
    for (std::string_view name : kGeometryAttributes) {
        size_t at = 0;
        // Only the first occurrence of each attribute is checked. width and height are checked as
        // if they were coordinates.
        ForEachNumber(AttributeValue(tag, name, at), [&reach](double value) {
            const double farthest = reach.Scale * std::fabs(value) + reach.Offset;
            // The negated test also refuses NaN, which fails every comparison.
            if (!(farthest <= kMaxSvgCoordinatePixels))
                throw EInvalidGraphic("The metafile cannot be drawn: it places shapes millions of pixels outside "
                                      "its picture");
        });
    }
}

} // namespace

bool KeepSvgWithinRenderer(std::string& svg, double drawingScale)
{
    std::vector<TReach> groups{TReach{std::fabs(drawingScale), 0.0}};
    bool changed = false;
    for (size_t open = svg.find('<'); open != std::string::npos; open = svg.find('<', open + 1)) {
        // This test comes before the search for '>', so a CDATA section is skipped whole even when
        // it holds '>'.
        if (svg.compare(open, 9, "<![CDATA[") == 0) {
            open = svg.find("]]>", open);
            if (open == std::string::npos)
                break;
            continue;
        }
        const size_t close = svg.find('>', open);
        if (close == std::string::npos)
            break;
        const std::string_view tag(svg.data() + open, close - open + 1);
        if (tag.starts_with("</g")) {
            if (groups.size() > 1)
                groups.pop_back();
            continue;
        }
        // Closing tags, declarations, comments and the root <svg> tag are neither checked nor
        // given a transform.
        if (tag.starts_with("</") || tag.starts_with("<?") || tag.starts_with("<!") || tag.starts_with("<svg"))
            continue;
        size_t at = 0;
        const std::string_view transform = AttributeValue(tag, "transform", at);
        TReach reach = groups.back();
        if (!transform.empty()) {
            const TReach own = TransformReach(transform);
            reach = reach.Then(own.Scale, own.Offset);
        }
        if ((tag.starts_with("<g ") || tag == "<g>") && !tag.ends_with("/>"))
            groups.push_back(reach);
        // The check comes first because LimitFontSize may replace text in svg and move its buffer,
        // which leaves tag dangling. LimitFontSize is written before the || so it runs even once
        // changed is true.
        CheckCoordinates(tag, reach);
        changed = LimitFontSize(svg, open, tag, reach.Scale) || changed;
    }
    return changed;
}
