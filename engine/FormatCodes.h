#pragma once
// The codes of an image-list row and of the engine's targets. Row states and
// format codes are indices into the shared picture list and are stored in
// image list files, so their values are fixed.

#include <cstdint>

enum TRowState : int {
    rsDone = 31,
    rsFailed = 19,
    rsWaiting = 35,
    rsConverting = 36,
};

using TFormatCode = int;

// The format codes of the "Convert to" rows: each row's picture and its byte
// in image list files.
enum : TFormatCode {
    fcBMP = 1, fcJPG = 2, fcGIF = 3, fcWMF = 4, fcEMF = 5, fcPNG = 6, fcPCX = 7, fcTGA = 8, fcTIF = 9,
    fcICO = 10, fcJP2 = 11, fcJNG = 12, fcMNG = 13, fcWAP = 14, fcPSD = 43, fcPDF = 44, fcPBM = 45,
    fcPGM = 46, fcPNM = 47, fcPPM = 48, fcPCD = 49, fcXBM = 50, fcXPM = 51,
};

// Engine target types.
enum TTargetType : uint8_t {
    ttBMP = 0, ttJPEG = 1, ttGIF = 2, ttWMF = 3, ttEMF = 4, ttPNG = 5, ttTGA = 6, ttPCX = 7, ttTIFF = 8,
    ttPBM = 9, ttPGM = 10, ttPPM = 11, ttICO = 12, ttJP2 = 13, ttJNG = 15, ttMNG = 16, ttWBMP = 25,
};
