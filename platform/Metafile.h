#pragma once
// Windows metafiles (.wmf, placeable or plain) and enhanced metafiles (.emf).
// Written: the picture is kept as one stretched-DIB drawing and saved at 96
// dots per inch. Read: the records are checked, the picture size found (96
// dots per inch), and the picture is played when drawn (MetafilePlayer.h); a
// metafile that is one bitmap drawn 1:1 over the whole picture is taken as
// that drawing, so that its pixels come back exactly.

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphic.h"
#include "MetafileRecords.h"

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

    // Reads a WMF or EMF from the stream's position to its end; raises
    // EInvalidGraphic for damaged records or a picture beyond the pixel limit.
    // Width and Height become the picture size; Enhanced tells the kind.
    void LoadFromStream(TStream& stream) override;
    // Writes WMF or EMF by Enhanced(); raises EInvalidGraphic when the
    // picture is larger than the format can address (WMF: 32767 logical units).
    // A loaded picture that is played rather than held as a drawing is
    // written back as it was read, in its own kind only.
    void SaveToStream(TStream& stream) override;
    // Chooses the format by the extension: ".wmf" placeable WMF, ".emf" enhanced.
    void SaveToFile(const std::string& fileName) override;
    // Plays or draws the picture stretched into rect, over what the canvas
    // holds: where the picture draws nothing the canvas keeps its pixels.
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // Whether the picture is played from records rather than held as drawings.
    bool Played() const { return !FRecords.empty(); }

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
    void DrawPlayed(TCanvas& canvas, const TRect& rect) const;
    int FWidth = 0;
    int FHeight = 0;
    bool FEnhanced = true;
    std::vector<TDibDrawing> FDrawings;
    // A loaded metafile that is played: its bytes and what the check found.
    std::vector<uint8_t> FRecords;
    TMetafileLayout FLayout;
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
