#pragma once
// Windows icon files of one image: the picture at the icon size, 8 bits per
// pixel over a fixed 256-colour table, with an AND mask that makes the colour
// of the bottom-left pixel transparent.

#include <string>

class TBitmap;
class TStream;

// The size of every icon written. Linux has no system metric for it; 32 x 32
// is the standard icon size of the desktops that read .ico files.
constexpr int kIconWidth = 32;
constexpr int kIconHeight = 32;

class TIconWriter {
public:
    // Makes the icon from bitmap (its top-left kIconWidth x kIconHeight part;
    // a smaller bitmap leaves black beyond its edges) and writes it to a new
    // file at path through the safe-output helper.
    //
    // The colour K of the icon's bottom-left pixel is transparent: those
    // pixels get mask bit 1 and are black in the colour image. Black pixels of
    // the picture stay opaque unless K is black (or K is the stand-in colour
    // (250, 249, 248), which black takes while the mask is made). Pixels of the
    // stand-in colour come out black.
    void SaveBitmapAsIcon(const TBitmap& bitmap, const std::string& path) const;
    // The same file written to a stream.
    void SaveBitmapAsIcon(const TBitmap& bitmap, TStream& stream) const;
};
