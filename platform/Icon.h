#pragma once
// A Windows icon read from an .ico file: the image nearest to 32 x 32 of the
// largest colour depth, with its AND mask applied as transparency. Only
// bitmap-coded images are read here; a PNG-coded entry raises EInvalidGraphic.

#include <memory>

#include "Bitmap.h"
#include "Graphic.h"

class TIcon : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TIcon();
    ~TIcon() override;

    int Width() const override;
    int Height() const override;

    void LoadFromStream(TStream& stream) override;
    // Writes a one-image icon holding the image and the mask.
    void SaveToStream(TStream& stream) override;
    // A TBitmap becomes the image (pf32bit); a transparent bitmap's
    // transparent colour becomes alpha 0.
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // The colour image (pf32bit, alpha 0 where the mask is transparent).
    const TBitmap& Image() const { return FImage; }

private:
    TBitmap FImage;
};
