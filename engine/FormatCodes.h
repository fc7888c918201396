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

// Engine target types.
enum TTargetType : uint8_t {
    ttBMP = 0, ttJPEG = 1, ttGIF = 2, ttWMF = 3, ttEMF = 4, ttPNG = 5, ttTGA = 6, ttPCX = 7, ttTIFF = 8,
    ttPBM = 9, ttPGM = 10, ttPPM = 11, ttICO = 12, ttJP2 = 13, ttJNG = 15, ttMNG = 16, ttWBMP = 25,
};
