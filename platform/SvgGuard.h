#pragma once
// The SVG that a metafile player produces is checked before librsvg and
// cairo draw it, for two things a forged metafile reaches with one record:
// - librsvg aborts the whole process (a failed assertion in its text layout)
//   when a glyph comes out about two million pixels tall. Every font size,
//   times the scale of the transforms around it and of the drawing itself,
//   is kept to kMaxSvgFontPixels, far beyond any picture this program draws.
// - cairo keeps device coordinates in 24.8 fixed point; coordinates beyond
//   its range wrap around, and some such paths keep its tessellator busy
//   for minutes. A drawing whose coordinates may land beyond
//   kMaxSvgCoordinatePixels on the target is refused.

#include <string>

constexpr double kMaxSvgFontPixels = 65536.0;
constexpr double kMaxSvgCoordinatePixels = 4194304.0;

// Rewrites the font-size attributes of `svg` whose size on the target would
// pass kMaxSvgFontPixels; `drawingScale` is the scale at which the whole
// drawing is rendered. Returns whether anything was changed. Raises
// EInvalidGraphic when a coordinate may land beyond kMaxSvgCoordinatePixels
// or is no number.
bool KeepSvgWithinRenderer(std::string& svg, double drawingScale);
