#pragma once
// Registers every readable format with the picture registry, in the order
// that decides which class serves an extension. Both programs call it once
// at start-up, before any file is loaded.

void RegisterImageFormats();
