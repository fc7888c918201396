#pragma once
// The failures of the PNG codec. Each class carries its own fixed message, so
// a caller that shows the text shows the same words whatever raised it.

#include <string>

#include "Exceptions.h"

RASTIVA_EXCEPTION(EPngError, Exception);
RASTIVA_EXCEPTION(EPNGInvalidFileHeader, EPngError);
RASTIVA_EXCEPTION(EPngUnexpectedEnd, EPngError);
RASTIVA_EXCEPTION(EPNGIHDRNotFirst, EPngError);
RASTIVA_EXCEPTION(EPNGUnknownCriticalChunk, EPngError);
RASTIVA_EXCEPTION(EPngInvalidCRC, EPngError);
RASTIVA_EXCEPTION(EPngInvalidIHDR, EPngError);
RASTIVA_EXCEPTION(EPNGSizeExceeds, EPngError);
RASTIVA_EXCEPTION(EPNGUnknownCompression, EPngError);
RASTIVA_EXCEPTION(EPNGUnknownInterlace, EPngError);
RASTIVA_EXCEPTION(EPNGInvalidPalette, EPngError);
RASTIVA_EXCEPTION(EPNGMissingMultipleIDAT, EPngError);
RASTIVA_EXCEPTION(EPNGZLIBError, EPngError);
RASTIVA_EXCEPTION(EPNGNoImageData, EPngError);
RASTIVA_EXCEPTION(EPNGOutMemory, EPngError);
RASTIVA_EXCEPTION(EPNGHeaderNotPresent, EPngError);

// The texts of the messages, for raising and for tests that check them.
namespace pngmsg {
extern const char* const InvalidFileHeader;
extern const char* const UnexpectedEnd;
extern const char* const IHDRNotFirst;
extern const char* const UnknownCriticalChunk;
extern const char* const InvalidCRC;
extern const char* const InvalidIHDR;
extern const char* const SizeExceeds;
extern const char* const UnknownCompression;
extern const char* const UnknownInterlace;
extern const char* const InvalidPalette;
extern const char* const MissingMultipleIDAT;
extern const char* const ZLIBErrorPrefix;
extern const char* const NoImageData;
extern const char* const OutMemory;
extern const char* const HeaderNotPresent;
extern const char* const CannotResize;
extern const char* const IncompatibleChunks;
extern const char* const NoSuchPaletteEntry;
extern const char* const CompressFailed;
} // namespace pngmsg

// Raises EPNGZLIBError for a negative (or dictionary-asking) inflate result.
[[noreturn]] void RaiseInflateError(int zlibResult);
// Raises EPngError when compressing image data or text fails.
[[noreturn]] void RaiseDeflateError(int zlibResult);
