/* The interface between Rastiva and its image plug-ins: shared objects that
 * read and write formats the program does not code itself. See README.md in
 * this folder for how plug-ins are found and what each call must do. */
#ifndef RASTIVA_PLUGIN_H
#define RASTIVA_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Layout codes of TImageContainer.PixelFormat. */
enum {
    RASTIVA_LAYOUT_INDEXED8 = 0x01, /* 8 bits a pixel, palette indexes (any code whose low 4 bits are 1, but 0x21) */
    RASTIVA_LAYOUT_GREY16 = 0x21,   /* 16 bits a pixel, grey, little-endian */
    RASTIVA_LAYOUT_BGR24 = 0x03,    /* 24 bits a pixel: blue, green, red */
    RASTIVA_LAYOUT_BGRX32 = 0x04,   /* 32 bits a pixel: blue, green, red, a fourth byte that is dropped */
    RASTIVA_LAYOUT_BGRA32 = 0x24,   /* 32 bits a pixel: blue, green, red, straight (unassociated) alpha */
    RASTIVA_LAYOUT_PLANAR = 0x10    /* 0x12 ... 0x1F: planar, the low 4 bits are the number of planes */
};

/* Results of the load and save calls. */
enum {
    RASTIVA_PLUGIN_OK = 0,
    RASTIVA_PLUGIN_CANNOT_OPEN = 2,       /* "Unable to open file" */
    RASTIVA_PLUGIN_BAD_DATA = 3,          /* "Error in bitmap data" */
    RASTIVA_PLUGIN_UNSUPPORTED_PIXELS = 4, /* "Unsupported pixel format" */
    RASTIVA_PLUGIN_CANNOT_CLOSE = 5,      /* "Unable to close file" */
    /* A load refused before decoding: Width and Height hold the size the file
     * declares (read as unsigned 32-bit values); the program names it with
     * its pixel limit. */
    RASTIVA_PLUGIN_TOO_LARGE = 16,     /* beyond the load's "maxpixels=" */
    RASTIVA_PLUGIN_TOO_MUCH_WORK = 17, /* more memory or work than "maxpixels=" allows */
    RASTIVA_PLUGIN_NO_IMAGE_DATA = 18, /* the file holds no coded pixels at all */
    /* A save whose file could not be written; errno holds the system's reason
     * when the call returns. */
    RASTIVA_PLUGIN_WRITE_FAILED = 19
};

/* The record an image travels in, both ways. */
typedef struct TImageContainer {
    int32_t Width;        /* pixels a row */
    int32_t Height;       /* rows */
    int32_t BytesPerLine; /* distance from one row to the next; at least the packed row */
    int32_t PixelFormat;  /* layout code */
    void* PixelData;      /* rows, top row first (planar: plane after plane, each Height rows) */
    uint8_t* PaletteData; /* 256 red, green, blue triples for indexed images, else NULL */
    const char* Options;  /* zero-terminated option text, never NULL */
} TImageContainer;

/* The five exports. The extension is upper case without the dot ("JP2").
 * LibLoadImage and LibSaveImage may be called from several threads at once,
 * each with its own container. */
typedef int (*TLibLoadImage)(const char* fileName, const char* extension, TImageContainer* container);
typedef int (*TLibSaveImage)(const char* fileName, const char* extension, TImageContainer* container);
typedef int (*TLibFreeImage)(TImageContainer* container);
typedef const char* (*TLibGetFilter)(void);

#ifdef __cplusplus
}
#endif

#endif
