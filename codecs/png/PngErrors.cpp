/*
 * Defines the fixed message texts of the PNG errors and turns zlib result codes into readable
 * descriptions. RaiseInflateError and RaiseDeflateError append that description to the text prefix
 * that ends in "Description: " and throw. Inflate failures raise EPNGZLIBError, and compression
 * failures raise the base EPngError.
 */
#include "PngErrors.h"

#include <zlib.h>

namespace pngmsg {
const char* const InvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
const char* const UnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
const char* const IHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the "
    "first)";
const char* const UnknownCriticalChunk = "This \"Portable Network Graphics\" image contains an unknown critical part "
                                         "which could not be decoded.";
const char* const InvalidCRC = "This \"Portable Network Graphics\" image is not valid because it contains invalid "
                               "pieces of data (crc error)";
const char* const InvalidIHDR = "The \"Portable Network Graphics\" image could not be loaded because one of its main "
                                "piece of data (ihdr) might be corrupted";
const char* const SizeExceeds = "This \"Portable Network Graphics\" image is not supported because either it's width "
                                "or height exceeds the maximum size, which is 65535 pixels length.";
const char* const UnknownCompression = "This \"Portable Network Graphics\" image is encoded with an unknown "
                                       "compression scheme which could not be decoded.";
const char* const UnknownInterlace = "This \"Portable Network Graphics\" image uses an unknown interlace scheme which "
                                     "could not be decoded.";
const char* const InvalidPalette = "The \"Portable Network Graphics\" image contains an invalid palette.";
const char* const MissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
// The text ends with a space after "Description:" so that the zlib description can follow it
// directly.
const char* const ZLIBErrorPrefix =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
const char* const NoImageData = "This \"Portable Network Graphics\" image contains no data.";
const char* const OutMemory = "Some operation could not be performed because the system is out of resources. Close "
                              "some windows and try again.";
const char* const HeaderNotPresent = "This operation is not valid because the current image contains no valid header.";
const char* const CannotResize = "The \"Portable Network Graphics\" image can not be resize by changing width and "
                                 "height properties. Try assigning the image from a bitmap.";
const char* const IncompatibleChunks = "The chunks must be compatible to be assigned.";
const char* const NoSuchPaletteEntry = "There is no such palette entry.";
// Like ZLIBErrorPrefix, this text ends ready for a zlib description.
const char* const CompressFailed = "The \"Portable Network Graphics\" image could not be written because its data "
                                   "could not be compressed.\r\n Description: ";
} // namespace pngmsg

namespace {

// Each known zlib code maps to its name with the numeric value in brackets, so the message still
// shows the code when the name is unfamiliar.
std::string ZlibResultText(int result)
{
    switch (result) {
    case Z_VERSION_ERROR:
        return "incompatible version (-6)";
    case Z_BUF_ERROR:
        return "buffer error (-5)";
    case Z_MEM_ERROR:
        return "insufficient memory (-4)";
    case Z_DATA_ERROR:
        return "data error (-3)";
    case Z_STREAM_ERROR:
        return "stream error (-2)";
    case Z_ERRNO:
        return "file error (-1)";
    case Z_NEED_DICT:
        // A preset dictionary is never part of a PNG stream.
        return "need dictionary (2)";
    default:
        // Codes not listed, including positive ones other than Z_NEED_DICT, are shown by number
        // alone.
        return Format("unknown error (%d)", result);
    }
}

} // namespace

// A data error gives the prefix followed by "data error (-3)".
void RaiseInflateError(int zlibResult)
{
    throw EPNGZLIBError(pngmsg::ZLIBErrorPrefix + ZlibResultText(zlibResult));
}

// Deflate failures use the compression text, and the error raised is the base EPngError rather
// than EPNGZLIBError.
void RaiseDeflateError(int zlibResult)
{
    throw EPngError(pngmsg::CompressFailed + ZlibResultText(zlibResult));
}
