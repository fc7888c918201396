/*
 * Makes the picture once, on the first call, and hands the same bitmap to every later caller.
 */
#include "BenchPictures.h"

const TBitmap32& PhotoLike()
{
    static const TBitmap32 image = [] {
        TBitmap32 b(3000, 2000);
        uint32_t noise = 12345;
        for (int y = 0; y < b.Height(); ++y) {
            TColor32* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x) {
                noise = noise * 1103515245u + 12345u;
                // Bits 16 to 18 of the generator give 0 to 7, so each channel moves by -3 to +4.
                const int n = static_cast<int>((noise >> 16) & 7) - 3;
                auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
                row[x] = Color32(clamp(x * 255 / 3000 + n), clamp(y * 255 / 2000 + n), clamp((x + y) * 255 / 5000 + n));
            }
        }
        return b;
    }();
    return image;
}
