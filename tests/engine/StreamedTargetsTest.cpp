// BMP, TGA and PPM files are written row by row from the working bitmap:
// each must hold exactly the bytes the whole-image writers give for the
// same picture and options.

#include <gtest/gtest.h>

#include <functional>

#include "Bitmap.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "PnmWriter.h"
#include "Stream.h"
#include "TargaReader.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Every channel varies, alpha included, so that a dropped or kept alpha byte shows.
void FillWithAlpha(TBitmap32& image, int width, int height)
{
    // SetSize comes first, so every SetPixel below lands inside the picture.
    image.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, static_cast<TColor32>((x * 37 + y) % 256) << 24 | ((x * 7) % 256) << 16 |
                                     ((y * 11) % 256) << 8 | ((x + y * 3) % 256));
}

std::vector<uint8_t> SavedBytes(TGraphic& graphic)
{
    // The whole-image writer saves into memory, giving the bytes the streamed file is compared
    // with.
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

TEST(StreamedTargets, WriteTheBytesOfTheWholeImageWriters)
{
    TempDir dir;
    struct Case {
        const char* Name;
        uint8_t Target;
        const char* Ext;
        std::function<void(TConvertEngine&)> Set;
        std::function<std::vector<uint8_t>(const TConvertEngine&)> Whole;
    };
    auto bmp = [](uint8_t format) {
        return [format](const TConvertEngine& engine) {
            TBitmap bitmap;
            // Reference BMP: the engine image is copied into a TBitmap at the case's pixel format,
            // then saved whole.
            CopyToBitmap(engine.Image(), bitmap, format);
            return SavedBytes(bitmap);
        };
    };
    auto tga = [](uint8_t format, bool opaque) {
        return [format, opaque](const TConvertEngine& engine) {
            TTargaGraphic targa;
            CopyToBitmap(engine.Image(), targa, format);
            // For a 32-bit Targa of an opaque source, each pixel's fourth byte is set to 255, the
            // bytes the streamed writer must match; the loop condition skips this for 24 bits and
            // for the alpha case.
            for (int y = 0; opaque && format == pf32bit && y < targa.Height(); ++y)
                for (int x = 0; x < targa.Width(); ++x)
                    targa.ScanLine(y)[4 * x + 3] = 255;
            return SavedBytes(targa);
        };
    };
    auto ppm = [](uint8_t mode) {
        return [mode](const TConvertEngine& engine) {
            TPpmGraphic pnm;
            // The mode is set before Assign and the save, matching the engine's PpmMode for the
            // case.
            pnm.SetMode(mode);
            pnm.Assign(engine.Image());
            return SavedBytes(pnm);
        };
    };
    const Case cases[] = {
        {"BMP 32", ttBMP, ".bmp", [](TConvertEngine& e) { e.File().OutputPixelFormat = pf32bit; }, bmp(pf32bit)},
        {"BMP 24", ttBMP, ".bmp", [](TConvertEngine& e) { e.File().OutputPixelFormat = pf24bit; }, bmp(pf24bit)},
        {"BMP device", ttBMP, ".bmp", [](TConvertEngine& e) { e.File().OutputPixelFormat = pfDevice; }, bmp(pfDevice)},
        {"TGA 24", ttTGA, ".tga", [](TConvertEngine& e) { e.Options().TgaPixelFormat = pf24bit; }, tga(pf24bit, true)},
        {"TGA 32 opaque", ttTGA, ".tga", [](TConvertEngine& e) { e.Options().TgaPixelFormat = pf32bit; },
         tga(pf32bit, true)},
        {"TGA 32 alpha", ttTGA, ".tga",
         [](TConvertEngine& e) {
             e.Options().TgaPixelFormat = pf32bit;
             // With the source marked as having alpha, the alpha bytes are kept, so the reference
             // is not made opaque.
             e.File().SourceHasAlpha = true;
         },
         tga(pf32bit, false)},
        {"PPM binary", ttPPM, ".ppm", [](TConvertEngine& e) { e.Options().PpmMode = TPpmGraphic::kBinaryMode; },
         ppm(TPpmGraphic::kBinaryMode)},
        {"PPM ASCII", ttPPM, ".ppm", [](TConvertEngine& e) { e.Options().PpmMode = TPpmGraphic::kAsciiMode; },
         ppm(TPpmGraphic::kAsciiMode)},
    };
    // Widths whose rows need padding in a BMP (1, 3) and one that does not
    // (4); one row, and a photo-sized run of rows.
    const int sizes[][2] = {{1, 1}, {3, 5}, {4, 2}, {301, 67}};
    for (const Case& c : cases) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            // A fresh engine for each case and size, so no option or image carries over.
            TConvertEngine engine;
            FillWithAlpha(engine.Image(), size[0], size[1]);
            engine.SetOutputDir(dir.Path().string());
            c.Set(engine);
            // Each save writes photo with the target's extension into the shared folder, over the
            // file from the previous size.
            std::string name = "photo.png";
            ASSERT_TRUE(engine.SaveAs(name, c.Target));
            EXPECT_EQ(name, dir.File(std::string("photo") + c.Ext));
            // Byte-for-byte equality, header and row padding included.
            EXPECT_EQ(ReadBytes(name), c.Whole(engine));
        }
    }
}

TEST(StreamedTargets, AnEmptyImageRaisesAndLeavesNoFile)
{
    TempDir dir;
    for (const uint8_t target : {ttBMP, ttTGA, ttPPM}) {
        SCOPED_TRACE(int{target});
        // A new engine's image has no pixels.
        TConvertEngine engine;
        engine.SetOutputDir(dir.Path().string());
        std::string name = "empty.png";
        EXPECT_THROW(engine.SaveAs(name, target), EInvalidGraphicOperation);
        // The folder is shared by all three targets, so it must still be empty after each failed
        // save.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}
