#pragma once
// Turning a bitmap upright by a camera's orientation code (the EXIF and TIFF
// Orientation tag): 1 upright, 2 mirrored left to right, 3 turned half way,
// 4 mirrored top to bottom, 5 mirrored along the main diagonal, 6 stored
// turned a quarter anticlockwise (shown turned clockwise), 7 mirrored along
// the other diagonal, 8 stored turned a quarter clockwise. Codes 5 to 8 swap
// width and height.

class TBitmap32;

// Whether code is one of the eight orientations and not upright already.
bool NeedsTurning(int orientation);

// Turns bitmap upright for its orientation code; any code but 2 to 8 leaves
// it as it is. Mirrors and the half turn work in place; the quarter turns and
// diagonal mirrors fill spare from the bitmap's rows and swap the two, so
// that a batch that keeps its spare reuses one block from file to file
// instead of having fresh memory mapped in for every photo.
void TurnUpright(TBitmap32& bitmap, int orientation, TBitmap32& spare);
void TurnUpright(TBitmap32& bitmap, int orientation);
