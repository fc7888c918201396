#pragma once
// The pictures the kernels work on, made once per run.

#include "Bitmap32.h"

// 3000 x 2000, smooth gradients with mild noise: compresses like a photo.
const TBitmap32& PhotoLike();
