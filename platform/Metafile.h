#pragma once
// Metafile output: the picture is kept as one stretched-DIB drawing and saved
// either as a placeable Windows metafile (.wmf) or as an enhanced metafile
// (.emf), both at 96 dots per inch. Playing metafiles back is not done here.

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphic.h"

class TBitmap32;
class TMetafile;

class TMetafile : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TMetafile();
    ~TMetafile() override;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override { FWidth = value; }
    void SetHeight(int value) override { FHeight = value; }

    bool Enhanced() const { return FEnhanced; }
    void SetEnhanced(bool value) { FEnhanced = value; }

    // Raises EInvalidGraphic: playing metafiles comes with the metafile loader.
    void LoadFromStream(TStream& stream) override;
    // Writes WMF or EMF by Enhanced(); raises EInvalidGraphic when the
    // picture is larger than the format can address (WMF: 32767 logical units).
    void SaveToStream(TStream& stream) override;
    // Chooses the format by the extension: ".wmf" placeable WMF, ".emf" enhanced.
    void SaveToFile(const std::string& fileName) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // The drawing: rows of B, G, R, top row first, drawn stretched to (X, Y, W, H).
    struct TDibDrawing {
        int X = 0, Y = 0, DestWidth = 0, DestHeight = 0;
        int Width = 0, Height = 0;
        std::vector<uint8_t> Bgr; // Width * Height * 3
    };
    const std::vector<TDibDrawing>& Drawings() const { return FDrawings; }

private:
    friend class TMetafileCanvas;
    // enhanced: EMF, else placeable WMF; every limit is checked before the first byte.
    void SaveInFormat(TStream& stream, bool enhanced) const;
    int FWidth = 0;
    int FHeight = 0;
    bool FEnhanced = true;
    std::vector<TDibDrawing> FDrawings;
};

// Records drawings into a metafile; the metafile is complete when the canvas
// is destroyed (or Close is called), and its drawings then replace the
// metafile's earlier ones. A metafile without a size takes the drawn extent.
class TMetafileCanvas {
public:
    explicit TMetafileCanvas(TMetafile& metafile);
    ~TMetafileCanvas();
    TMetafileCanvas(const TMetafileCanvas&) = delete;
    TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

    // Draws the bitmap at (x, y) in its own size.
    void Draw(int x, int y, const TBitmap32& bitmap);
    void Close();

private:
    TMetafile* FMetafile;
    std::vector<TMetafile::TDibDrawing> FPending;
};
