#pragma once
// librsvg aborts the whole process (a failed assertion in its text layout)
// when a glyph comes out about two million pixels tall; a forged metafile
// gets there with one font record. The SVG that a metafile player produces
// is checked before drawing: every font size, times the scale of the
// transforms around it and of the drawing itself, is kept to
// kMaxSvgFontPixels, far beyond any picture this program draws.

#include <string>

constexpr double kMaxSvgFontPixels = 65536.0;

// Rewrites the font-size attributes of `svg` whose size on the target would
// pass kMaxSvgFontPixels; `drawingScale` is the scale at which the whole
// drawing is rendered. Returns whether anything was changed.
bool LimitSvgFontSizes(std::string& svg, double drawingScale);
