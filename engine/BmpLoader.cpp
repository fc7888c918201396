#include "BmpLoader.h"

#include "Bitmap.h"
#include "Bitmap32.h"
#include "ConvertEngine.h"
#include "Flattening.h"

namespace {

// Bitmaps have no background option of their own: their transparency is laid
// over white, the colour every other background option starts as and the
// page most viewers show behind a transparent bitmap.
constexpr TColor32 kBackground = 0x00FFFFFFu;

} // namespace

void LoadBmpSource(TConvertEngine& engine, const std::string& fileName)
{
    TBitmap bitmap;
    bitmap.SetPixelLimit(engine.PixelLimit());
    bitmap.LoadFromFile(fileName);
    engine.Image().Assign(bitmap);
    TFileContext& file = engine.File();
    file.SourceHasAlpha = bitmap.HasAlphaChannel();
    if (file.SourceHasAlpha)
        file.Flattening = TFlattening::Over(kBackground, true);
}
