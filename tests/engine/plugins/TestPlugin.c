/* A plug-in for the loader's tests. Built three ways: complete
 * (TEST_PLUGIN_COMPLETE), with LibLoadImage alone (TEST_PLUGIN_LOAD_ONLY), and
 * without LibFreeImage (TEST_PLUGIN_NO_FREE).
 *
 * A load reads a request from the file, "width height bytesPerLine layout
 * flags result", and hands back a container of exactly that: pixel bytes
 * (i * 7 + 1) mod 256 over bytesPerLine * height bytes per plane (flag 1: a
 * palette whose entry i is i, i + 50, i + 100 mod 256; flag 2: no pixel data),
 * or the result code when it is not 0. A save writes "width height
 * bytesPerLine layout extension options" on one line, then the packed rows
 * and the palette when there is one; an option text "result=N" makes it
 * return N instead. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RastivaPlugin.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int TestPluginFreeCount = 0;

#if defined(TEST_PLUGIN_COMPLETE) || defined(TEST_PLUGIN_LOAD_ONLY) || defined(TEST_PLUGIN_NO_FREE)
EXPORT int LibLoadImage(const char* fileName, const char* extension, TImageContainer* c)
{
    (void)extension;
    long width, height, bytesPerLine, layout, flags, result;
    FILE* file = fopen(fileName, "r");
    if (file == NULL)
        return RASTIVA_PLUGIN_CANNOT_OPEN;
    int fields = fscanf(file, "%li %li %li %li %li %li", &width, &height, &bytesPerLine, &layout, &flags, &result);
    fclose(file);
    if (fields != 6)
        return RASTIVA_PLUGIN_BAD_DATA;
    if (result != 0)
        return (int)result;
    long planes = (layout & 0xF0) == 0x10 ? (layout & 0x0F) : 1;
    long size = bytesPerLine * height * planes;
    /* A bad size is the loader's to refuse before it reads: give it a little. */
    if (width <= 0 || height <= 0 || bytesPerLine <= 0 || size <= 0 || size > (1L << 24))
        size = 64;
    unsigned char* pixels = (unsigned char*)malloc((size_t)size);
    for (long i = 0; i < size; ++i)
        pixels[i] = (unsigned char)(i * 7 + 1);
    c->Width = (int)width;
    c->Height = (int)height;
    c->BytesPerLine = (int)bytesPerLine;
    c->PixelFormat = (int)layout;
    c->PixelData = pixels;
    if (flags & 2) {
        free(pixels);
        c->PixelData = NULL;
    }
    c->PaletteData = NULL;
    if (flags & 1) {
        c->PaletteData = (unsigned char*)malloc(768);
        for (int i = 0; i < 256; ++i) {
            c->PaletteData[i * 3] = (unsigned char)i;
            c->PaletteData[i * 3 + 1] = (unsigned char)(i + 50);
            c->PaletteData[i * 3 + 2] = (unsigned char)(i + 100);
        }
    }
    return 0;
}
#endif

#if defined(TEST_PLUGIN_COMPLETE) || defined(TEST_PLUGIN_NO_FREE)
EXPORT int LibSaveImage(const char* fileName, const char* extension, TImageContainer* c)
{
    const char* result = strstr(c->Options, "result=");
    if (result != NULL)
        return atoi(result + 7);
    FILE* file = fopen(fileName, "wb");
    if (file == NULL)
        return RASTIVA_PLUGIN_CANNOT_OPEN;
    fprintf(file, "%d %d %d %d %s %s\n", c->Width, c->Height, c->BytesPerLine, c->PixelFormat, extension,
            c->Options);
    int bytesPerPixel = c->PixelFormat == RASTIVA_LAYOUT_BGR24 ? 3 : 1;
    for (int y = 0; y < c->Height; ++y)
        fwrite((const unsigned char*)c->PixelData + (size_t)y * (size_t)c->BytesPerLine, 1,
               (size_t)c->Width * (size_t)bytesPerPixel, file);
    if (c->PaletteData != NULL)
        fwrite(c->PaletteData, 1, 768, file);
    return fclose(file) == 0 ? 0 : RASTIVA_PLUGIN_CANNOT_CLOSE;
}
#endif

#if defined(TEST_PLUGIN_COMPLETE)
EXPORT int LibFreeImage(TImageContainer* c)
{
    free(c->PixelData);
    free(c->PaletteData);
    c->PixelData = NULL;
    c->PaletteData = NULL;
    ++TestPluginFreeCount;
    return 0;
}
#endif

/* Each pattern named twice, "pgm" among them, and a "*.TS" that must not
 * match "TST" nor "TSTX" match "TST". */
EXPORT const char* LibGetLoadFilter(void)
{
    return "Test pictures (*.tst;*.lay;*.pgm)|*.tst;*.LAY;*.pgm;*.tstx";
}

EXPORT const char* LibGetSaveFilter(void)
{
    return "Test pictures (*.tst)|*.tst";
}
