#pragma once
// The JPEG codec: a graphic that keeps a JPEG file in compressed form and
// decodes it into a bitmap on demand, over libjpeg's version-62 interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Graphic.h"

class TBitmap32;
struct TJpegPixels;
struct TJpegRowSink;

// Every failure of libjpeg; ErrorCode is libjpeg's message code.
class EJPEG : public Exception {
public:
    EJPEG(std::string message, int errorCode, std::string detail = {})
        : Exception(std::move(message), std::move(detail)), FErrorCode(errorCode)
    {
    }
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

enum class TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// The compressed image. Never changed once filled, so TJPEGImage objects
// assigned from one another share it.
struct TJPEGData {
    bool HasStream = false;     // loaded or compressed (the bytes may still be empty)
    TByteBuffer Bytes; // the whole JPEG file
    int Width = 0;
    int Height = 0;
    bool Grayscale = false; // one colour component
    bool IsCMYK = false;    // four components, delivered as CMYK
};

class TJPEGImage : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    TJPEGImage();
    ~TJPEGImage() override;

    // From the decoded or assigned bitmap when there is one, else from the
    // file's header at the current Scale.
    int Width() const override;
    int Height() const override;
    // Refused: a JPEG image cannot be resized.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;

    // Takes the rest of the stream as the JPEG file and reads its header.
    void LoadFromStream(TStream& stream) override;
    void LoadFromFile(const std::string& fileName) override;
    // Compresses when needed, then writes the file's bytes.
    void SaveToStream(TStream& stream) override;
    // From a TJPEGImage: shares its compressed data. From a TBitmap: holds a
    // copy of it as the image to compress.
    void Assign(const TGraphic& source) override;
    // To a TBitmap: the decoded image. To a TJPEGImage: shares the data.
    bool AssignTo(TGraphic& dest) const override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // The decoded image (nullptr when there is none to decode).
    const TBitmap* DecodedRows() const override;
    // Decodes into dest's rows unless a decoded bitmap is already held.
    bool DecodeInto(TBitmap32& dest) const override;

    // Compresses the assigned bitmap unless compressed data is already there.
    // Without a bitmap, or with an empty one, the data becomes an empty file.
    void Compress();
    // Compresses a 32-bit image straight from its rows (the alpha byte is
    // ignored); the result replaces data and bitmap alike.
    void CompressFrom(const TBitmap32& source);
    // The decoded image, decoded on first use: 8-bit with a 256-level grey
    // palette for a greyscale result, else PixelFormat (24 or 32 bits, fourth
    // byte 255). CMYK and YCCK files always give 32 bits.
    const TBitmap& DecodedBitmap() const;

    // The compressed file; empty before loading or compressing.
    const TByteBuffer& Bytes() const { return FImageData->Bytes; }
    bool IsCMYK() const { return FImageData->IsCMYK; }

    uint8_t CompressionQuality() const { return FCompressionQuality; }
    // libjpeg clamps it to 1..100.
    void SetCompressionQuality(uint8_t value) { FCompressionQuality = value; }
    bool ProgressiveEncoding() const { return FProgressiveEncoding; }
    void SetProgressiveEncoding(bool value) { FProgressiveEncoding = value; }
    bool Smoothing() const { return FSmoothing; }
    // Drops the decoded (or assigned) bitmap when the value changes.
    void SetSmoothing(bool value);
    bool Grayscale() const { return FGrayscale; }
    // Drops the decoded (or assigned) bitmap when the value changes.
    void SetGrayscale(bool value);
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // pf24bit or pf32bit; drops a decoded bitmap when the value changes.
    void SetPixelFormat(TPixelFormat value);
    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale value);
    // Whether CMYK samples are stored inverted, as Adobe's encoders do.
    bool InvertedCMYK() const { return FInvertedCMYK; }
    void SetInvertedCMYK(bool value);

private:
    struct TProgressState;
    friend struct TProgressState;

    void DropBitmap();
    void LoadBytes(TByteBuffer bytes);
    // Fills in the header fields of data, which nothing shares yet.
    void ReadHeader(TJPEGData& data);
    void CompressPixels(const TJpegPixels& pixels);
    void Decode() const;
    // Runs the decoder into sink's rows; the settings follow this image's properties.
    void DecodeTo(TJpegRowSink& sink, bool thirtyTwoBits) const;
    void CalcScaledSize() const;
    void ReportProgress(TProgressStage stage, int percent, bool redraw, const TRect& rect) const;

    std::shared_ptr<const TJPEGData> FImageData;
    mutable std::unique_ptr<TBitmap> FBitmap;
    mutable int FScaledWidth = 0;
    mutable int FScaledHeight = 0;
    mutable bool FNeedRecalc = false;
    bool FSmoothing = true;
    bool FGrayscale = false;
    TPixelFormat FPixelFormat = pf24bit;
    uint8_t FCompressionQuality = 90;
    bool FProgressiveEncoding = false;
    TJPEGPerformance FPerformance = TJPEGPerformance::jpBestQuality;
    TJPEGScale FScale = TJPEGScale::jsFullSize;
    bool FInvertedCMYK = true;
};
