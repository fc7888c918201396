// Reading metafiles: our own output comes back pixel for pixel, vector
// records are played at the picture size over what the canvas holds, and
// damaged records are refused with the reason before anything is played.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "HostileFiles.h"
#include "Metafile.h"
#include "MetafileBuilder.h"
#include "Stream.h"

using namespace testsupport;

namespace {

constexpr TColor32 kBackground = Color32(10, 200, 30);
constexpr uint32_t kRedColorRef = 0x000000FF; // 0x00BBGGRR

TMetafile Load(const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    return metafile;
}

TBitmap32 DrawOverBackground(const TMetafile& metafile)
{
    TBitmap32 target(metafile.Width(), metafile.Height());
    target.Clear(kBackground);
    TCanvas canvas(target);
    canvas.Draw(0, 0, metafile);
    return target;
}

std::string RefusalOf(const std::vector<uint8_t>& bytes)
{
    try {
        Load(bytes);
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "(loaded)";
}

void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

TEST(MetafilePlayback, OurOwnOutputComesBackPixelForPixel)
{
    TBitmap32 picture(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.SetPixel(x, y, Color32(static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 51), 90));
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "EMF" : "WMF");
        TMetafile written;
        written.SetWidth(7);
        written.SetHeight(5);
        {
            TMetafileCanvas canvas(written);
            canvas.Draw(0, 0, picture);
        }
        written.SetEnhanced(enhanced);
        TMemoryStream stream;
        written.SaveToStream(stream);
        const TMetafile read = Load(stream.Bytes());
        EXPECT_EQ(read.Enhanced(), enhanced);
        EXPECT_FALSE(read.Played()); // taken as its bitmap, not resampled
        const TBitmap32 drawn = DrawOverBackground(read);
        ASSERT_EQ(drawn.Width(), 7);
        ASSERT_EQ(drawn.Height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(drawn.Pixel(x, y), picture.Pixel(x, y)) << x << "," << y;
    }
}

// A red square from (20, 20) to (80, 80) pixels on a picture of 200 x 100:
// the square is red, the rest of the picture keeps the background.
TEST(MetafilePlayback, VectorRecordsArePlayedAtThePictureSize)
{
    TWmfBuilder square;
    square.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    TWmfBuilder twips; // 1440 units to the inch: 15 to a pixel
    twips.SolidFillNoOutline(kRedColorRef).Rectangle(300, 300, 1200, 1200);
    TWmfBuilder windowed;
    windowed.Record(0x020B, {0, 0}).Record(0x020C, {100, 200}).SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    TEmfBuilder enhanced(200, 100);
    enhanced.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    TEmfBuilder anisotropic(200, 100); // a window of 1 x 1 over the default viewport of 1 x 1
    anisotropic.Record(17, {8}).Record(9, {1, 1}).SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"placeable WMF at 96 dpi", square.Placeable(0, 0, 200, 100, 96)},
        {"placeable WMF in twips", twips.Placeable(0, 0, 3000, 1500, 1440)},
        {"plain WMF with a window", windowed.Bytes()},
        {"EMF", enhanced.Bytes()},
        {"EMF with a window and no viewport", anisotropic.Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMetafile metafile = Load(c.Bytes);
        EXPECT_TRUE(metafile.Played());
        ASSERT_EQ(metafile.Width(), 200);
        ASSERT_EQ(metafile.Height(), 100);
        const TBitmap32 drawn = DrawOverBackground(metafile);
        for (const auto& [x, y] : {std::pair{25, 25}, {50, 50}, {75, 75}})
            EXPECT_EQ(drawn.Pixel(x, y), Color32(255, 0, 0)) << x << "," << y;
        for (const auto& [x, y] : {std::pair{10, 50}, {90, 50}, {150, 10}, {199, 99}, {50, 90}})
            EXPECT_EQ(drawn.Pixel(x, y), kBackground) << x << "," << y;
    }
}

// A font millions of pixels tall made the SVG renderer abort the process.
TEST(MetafilePlayback, TextInAFontOfAbsurdSizeIsDrawnWithoutAborting)
{
    const auto textIn = [](int64_t fontHeight) {
        TEmfBuilder emf(40, 40);
        emf.Record(22, {24}); // SETTEXTALIGN: the baseline at the reference point
        std::initializer_list<int64_t> font = {1, fontHeight, 0, 0, 0, 400, 0, 0,
                                               'A' | 'r' << 16, 'i' | 'a' << 16, 'l', 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0};
        emf.Record(82, font).Record(37, {1});        // EXTCREATEFONTINDIRECTW, SELECTOBJECT
        emf.Record(84, {0, 0, 40, 20, 1, 0, 0, 2, 15, 2, 76, 0, 0, 0, 40, 20, 0, 'H' | 'i' << 16}); // EXTTEXTOUTW
        return emf.Bytes();
    };
    for (const int64_t height : {-12, -4000000, -16711681, 0x7FFFFFFF}) {
        SCOPED_TRACE(height);
        const TBitmap32 drawn = DrawOverBackground(Load(textIn(height)));
        int inked = 0;
        for (int y = 0; y < drawn.Height(); ++y)
            for (int x = 0; x < drawn.Width(); ++x)
                inked += drawn.Pixel(x, y) != kBackground;
        if (height == -12) {
            EXPECT_GT(inked, 10); // the text is drawn, not dropped
        }
    }
}

// A WMF font of height 0 (the default size) held libwmf's text drawing for
// close to a minute; the font record is one a fuzzer made.
TEST(MetafilePlayback, AWmfFontOfHeightZeroIsDrawnPromptly)
{
    TWmfBuilder wmf;
    wmf.Record(0x0103, {8}).Record(0x020B, {0, 0}).Record(0x020C, {300, 400}); // anisotropic, window 400 x 300
    wmf.Record(0x02FB, {0, 1280, 0, 3072, 11266, 36865, 2049, 0, 64000, 2, 768, 0, 65280, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0}); // CREATEFONTINDIRECT
    wmf.Record(0x012D, {0}).Record(0x0521, {5, 'H' | 'e' << 8, 'l' | 'l' << 8, 'o', 250, 40}); // TEXTOUT
    const auto start = std::chrono::steady_clock::now();
    const TBitmap32 drawn = DrawOverBackground(Load(wmf.Bytes()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    int inked = 0;
    for (int y = 0; y < drawn.Height(); ++y)
        for (int x = 0; x < drawn.Width(); ++x)
            inked += drawn.Pixel(x, y) != kBackground;
    EXPECT_GT(inked, 10); // the text is drawn
}

TEST(MetafilePlayback, APlayedMetafileIsSavedAsReadInItsOwnKindOnly)
{
    TEmfBuilder builder(20, 10);
    const std::vector<uint8_t> bytes = builder.SolidFillNoOutline(kRedColorRef).Rectangle(2, 2, 8, 8).Bytes();
    TMetafile metafile = Load(bytes);
    TMemoryStream same;
    metafile.SaveToStream(same);
    EXPECT_EQ(same.Bytes(), bytes);
    metafile.SetEnhanced(false);
    TMemoryStream other;
    EXPECT_THROW(metafile.SaveToStream(other), EInvalidGraphic);
}

TEST(MetafileRecords, DamagedFilesAreRefusedWithTheReason)
{
    TWmfBuilder wmf;
    wmf.SolidFillNoOutline(kRedColorRef).Rectangle(1, 1, 5, 5).Record(0x020C, {10, 10});
    const std::vector<uint8_t> wmfBytes = wmf.Bytes();
    TEmfBuilder emf(10, 10);
    emf.SolidFillNoOutline(kRedColorRef);
    const std::vector<uint8_t> emfBytes = emf.Bytes();
    constexpr size_t firstWmfRecord = 18, firstEmfRecord = 108;
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        SetU32(bytes, at, value);
        return bytes;
    };
    TEmfBuilder polygon(10, 10);
    polygon.Record(3, {0, 0, 9, 9, 1000, 1, 1}); // claims 1000 points, holds one
    constexpr int64_t kEmfPlus = 0x2B464D45;
    TEmfBuilder longComment(10, 10);
    longComment.Record(70, {400, kEmfPlus, 0x4001, 12, 0}); // 400 bytes of data in a 20-byte record
    TEmfBuilder longPlusRecord(10, 10);
    longPlusRecord.Record(70, {16, kEmfPlus, 0x4001, 28, 16}); // an EMF+ record of 28 bytes in 12
    TEmfBuilder plusDataBeyond(10, 10);
    plusDataBeyond.Record(70, {16, kEmfPlus, 0x4001, 12, 4}); // 4 data bytes in a record of none
    TEmfBuilder plusCutShort(10, 10);
    plusCutShort.Record(70, {12, kEmfPlus, 0x4001, 12}); // 8 of the 12 header bytes
    TWmfBuilder huge;
    huge.Rectangle(0, 0, 10, 10);
    // A 4 x 2 bitmap of 24 bits whose header claims 39 bytes.
    TWmfBuilder shortHeader;
    shortHeader.Record(0x0F43, {0x0020, 0x00CC, 0, 2, 4, 0, 0, 40, 80, 0, 0, // SRCCOPY, source and target
                                39, 0, 4, 0, 2, 0, 1, 24, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Reason;
    };
    const Case cases[] = {
        {"WMF record below 3 words", patched(wmfBytes, firstWmfRecord, 2), "below 3"},
        {"WMF record past the end", patched(wmfBytes, firstWmfRecord, 1000), "runs past the end of the file"},
        {"WMF cut short", std::vector<uint8_t>(wmfBytes.begin(), wmfBytes.end() - 10), "runs past the end of the file"},
        {"WMF without its end record", wmf.Bytes(false), "ends without its end record"},
        {"EMF record below 8 bytes", patched(emfBytes, firstEmfRecord + 4, 4), "below 8 or not a multiple of 4"},
        {"EMF record of 26 bytes", patched(emfBytes, firstEmfRecord + 4, 26), "below 8 or not a multiple of 4"},
        {"EMF record past the end", patched(emfBytes, firstEmfRecord + 4, 4000), "runs past the end of the file"},
        {"EMF points beyond the record", polygon.Bytes(), "shorter than its contents"},
        {"EMF comment beyond its record", longComment.Bytes(), "comment record is shorter than its contents"},
        {"EMF+ record beyond its comment", longPlusRecord.Bytes(), "does not fit its comment"},
        {"EMF+ data beyond its record", plusDataBeyond.Bytes(), "does not fit its comment"},
        {"EMF+ header cut short", plusCutShort.Bytes(), "EMF+ record in an enhanced metafile comment is cut short"},
        {"picture beyond the pixel limit", huge.Placeable(0, 0, 32000, 32000, 1),
         "Image too large (3072000 x 3072000): the limit is 178956970 pixels"},
        {"neither kind", std::vector<uint8_t>(200, 7), "Not a Windows metafile"},
        {"bitmap header of 39 bytes", shortHeader.Bytes(), "A bitmap in the metafile has a header of 39 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NE(RefusalOf(c.Bytes).find(c.Reason), std::string::npos) << RefusalOf(c.Bytes);
    }
    // Comments that fit are played: an EMF+ header record, then an EMF+ end
    // of file, then a comment of another kind.
    TEmfBuilder comments(10, 10);
    comments.Record(70, {32, kEmfPlus, 0x14001, 28, 16, 0xDBC01002, 1, 96, 96})
        .Record(70, {16, kEmfPlus, 0x4002, 12, 0})
        .Record(70, {8, 0x43494447, 0})
        .SolidFillNoOutline(kRedColorRef)
        .Rectangle(0, 0, 10, 10);
    EXPECT_EQ(DrawOverBackground(Load(comments.Bytes())).Pixel(5, 5), Color32(255, 0, 0));
}

// What a canvas under the picture holds decides how the picture is played:
// straight onto one opaque colour (WMF) or onto opaque pixels (EMF), else
// into a layer that is blended. Each way gives the same square, and keeps
// the canvas where nothing is drawn, transparent pixels included.
TEST(MetafilePlayback, TheSquareIsTheSameOverAnyCanvas)
{
    TWmfBuilder wmf;
    wmf.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    TEmfBuilder emf(200, 100);
    emf.SolidFillNoOutline(kRedColorRef).Rectangle(20, 20, 80, 80);
    constexpr TColor32 kOther = Color32(40, 40, 200);
    constexpr TColor32 kClear = 0x00102030;
    for (const auto& bytes : {wmf.Placeable(0, 0, 200, 100, 96), emf.Bytes()}) {
        const TMetafile metafile = Load(bytes);
        SCOPED_TRACE(metafile.Enhanced() ? "EMF" : "WMF");
        for (const int canvasKind : {0, 1, 2}) { // one colour, two colours, one transparent pixel
            SCOPED_TRACE(canvasKind);
            TBitmap32 target(200, 100);
            target.Clear(kBackground);
            if (canvasKind == 1)
                for (int y = 0; y < 100; ++y)
                    target.SetPixel(150, y, kOther);
            if (canvasKind == 2)
                target.SetPixel(199, 99, kClear);
            TCanvas canvas(target);
            canvas.Draw(0, 0, metafile);
            for (const auto& [x, y] : {std::pair{25, 25}, {50, 50}, {75, 75}})
                EXPECT_EQ(target.Pixel(x, y), Color32(255, 0, 0)) << x << "," << y;
            for (const auto& [x, y] : {std::pair{10, 50}, {90, 50}, {150, 10}, {198, 99}, {50, 90}})
                EXPECT_EQ(target.Pixel(x, y), canvasKind == 1 && x == 150 ? kOther : kBackground) << x << "," << y;
            EXPECT_EQ(target.Pixel(199, 99), canvasKind == 2 ? kClear : kBackground);
        }
    }
}

// A picture of more than eight megapixels is played band by band: a shape
// that runs from one band into the next is drawn whole, without a seam,
// over one colour and over a canvas that is not one colour.
TEST(MetafilePlayback, ALargePictureIsDrawnBandByBandWithoutSeams)
{
    constexpr int kSide = 2900; // two bands; the second starts at row 2892
    TWmfBuilder wmf;
    wmf.SolidFillNoOutline(kRedColorRef).Rectangle(100, 2800, 300, 2896);
    const TMetafile metafile = Load(wmf.Placeable(0, 0, kSide, kSide, 96));
    for (const bool oneColour : {true, false}) {
        SCOPED_TRACE(oneColour ? "over one colour" : "over a canvas with a transparent pixel");
        TBitmap32 target(kSide, kSide);
        target.Clear(kBackground);
        if (!oneColour)
            target.SetPixel(0, 0, 0);
        TCanvas canvas(target);
        canvas.Draw(0, 0, metafile);
        for (int y = 2802; y < 2894; ++y)
            ASSERT_EQ(target.Pixel(200, y), Color32(255, 0, 0)) << "row " << y;
        for (const auto& [x, y] : {std::pair{200, 2790}, {200, 2898}, {200, 2899}, {50, 2891}, {50, 2892}, {350, 2893}})
            EXPECT_EQ(target.Pixel(x, y), kBackground) << x << "," << y;
    }
}

// Thousands of rectangles over the whole picture and its margin are slow
// even within the coordinate bounds: the player stops at its deadline.
TEST(MetafileBounds, PlayingStopsAtItsDeadline)
{
    const TMetafile metafile = Load(hostile::WmfRectangles(500, 500, 5000, -32767, -32767, 32767, 32767));
    const auto start = std::chrono::steady_clock::now();
    std::string refusal = "(drawn)";
    try {
        DrawOverBackground(metafile);
    } catch (const EInvalidGraphic& e) {
        refusal = e.Message();
    }
    EXPECT_EQ(refusal, "The Windows metafile cannot be played: playing it takes longer than a picture may take");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// Drawings that held the players for many seconds each: they now end
// promptly, drawn where they can be drawn within the bound and refused with
// the reason where they cannot.
TEST(MetafileBounds, CostlyDrawingsEndPromptly)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Refusal; // nullptr: drawn, red over the whole picture
    };
    const Case cases[] = {
        // libwmf filled the rectangle over its whole extent, off the picture too.
        {"WMF rectangle at the 16-bit limits", hostile::WmfRectangles(200, 200, 1, -32767, -32767, 32767, 32767),
         nullptr},
        {"WMF polygon at the 16-bit limits", [] {
             TWmfBuilder wmf;
             wmf.SolidFillNoOutline(kRedColorRef)
                 .Record(0x0324, {4, -32767, -32767, 32767, -32767, 32767, 32767, -32767, 32767});
             return wmf.Placeable(0, 0, 200, 200, 96);
         }(),
         nullptr},
        // Set after the first drawing state, the mapping is no longer known
        // from the records; the player's own bounds hold all the same.
        {"WMF polygon at the 16-bit limits after a change of mapping", hostile::WmfPolygonAfterMappingChange(200, 200),
         nullptr},
        // cairo draws every rectangle over the whole picture, and cannot be stopped.
        {"EMF of many full-picture rectangles", hostile::EmfShapes(3000, 3000, 2000, 43),
         "2000 drawing records over a picture of 3000 x 3000 pixels"},
        {"WMF beyond the pixel limit", hostile::WmfRectangles(13378, 13378, 1, 10, 10, 20, 20),
         "Image too large (13378 x 13378): the limit is 178956970 pixels; raise it in the options or with "
         "--max-pixels"},
        {"EMF beyond the pixel limit", hostile::EmfShapes(13378, 13378, 0, 43),
         "Image too large (13378 x 13378): the limit is 178956970 pixels; raise it in the options or with "
         "--max-pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto start = std::chrono::steady_clock::now();
        if (c.Refusal != nullptr) {
            EXPECT_NE(RefusalOf(c.Bytes).find(c.Refusal), std::string::npos) << RefusalOf(c.Bytes);
        } else {
            const TBitmap32 drawn = DrawOverBackground(Load(c.Bytes));
            for (const auto& [x, y] : {std::pair{0, 0}, {100, 60}, {199, 199}})
                EXPECT_EQ(drawn.Pixel(x, y), Color32(255, 0, 0)) << x << "," << y;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}
