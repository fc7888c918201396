/*
 * Holds the fixed format table in row-tag order and maps a row tag, a format code or an image-list
 * byte to a table row, a target type or a save-as text. The table is built once, on the first
 * call. Its rows are returned by pointer and stay valid for the program's life.
 */
#include "FormatCodes.h"

const std::vector<TFormatInfo>& FormatTable()
{
    static const std::vector<TFormatInfo> table = {
        {"BMP", 1, "BMP", true, "Convert to BMP"},
        {"JPG", 2, "JPG", true, "Convert to JPG"},
        {"GIF", 3, "GIF", true, "Convert to GIF"},
        {"WMF", 4, "WMF", true, "Convert to WMF"},
        {"EMF", 5, "EMF", true, "Convert to EMF"},
        {"PNG", 6, "PNG", true, "Convert to PNG"},
        {"PCX", 7, "PCX", true, "Convert to PCX"},
        {"TGA", 8, "TGA", true, "Convert to TGA"},
        {"TIF", 9, "TIF", true, "Convert to TIF"},
        {"ICO", 10, "ICO", true, "Convert to ICO"},
        {"JP2", 11, "JP2", true, "Convert to JP2"},
        {"JNG", 12, "JNG", false, ""},
        {"MNG", 13, "MNG", false, ""},
        {"WAP", 14, "WBMP", true, "Convert to WBMP"},
        {"PSD", 43, "PSD", false, ""},
        {"PCD", 49, "PCD", false, ""},
        {"PDF", 44, "PDF", false, ""},
        {"PBM", 45, "PBM", false, ""},
        {"PGM", 46, "PGM", false, ""},
        {"PPM", 48, "PPM", true, "Convert to PPM"},
        {"PNM", 47, "PNM", false, ""},
        {"XBM", 50, "XBM", false, ""},
        {"XPM", 51, "XPM", false, ""},
    };
    return table;
}

const TFormatInfo* FormatForTag(int tag)
{
    const auto& table = FormatTable();
    // Tags from 100 and from 200 both count rows from the top, so 105 and 205 both give offset 5,
    // the PNG row. Tags under 100, and 123 or 223 onward (offset 23 is past the last row), give
    // nullptr.
    int offset = tag >= 200 ? tag - 200 : tag - 100;
    if (tag < 100 || offset < 0 || offset >= static_cast<int>(table.size()))
        return nullptr;
    return &table[static_cast<size_t>(offset)];
}

const TFormatInfo* FormatForCode(TFormatCode code)
{
    for (const TFormatInfo& info : FormatTable())
        if (info.Code == code)
            return &info;
    return nullptr;
}

std::optional<uint8_t> TargetTypeForFormat(TFormatCode code)
{
    // Only codes with a target type map to one. PSD, PDF, PBM, PGM, PNM, PCD, XBM, XPM and unknown
    // codes give nullopt.
    switch (code) {
    case 1: return ttBMP;
    case 2: return ttJPEG;
    case 3: return ttGIF;
    case 4: return ttWMF;
    case 5: return ttEMF;
    case 6: return ttPNG;
    case 7: return ttPCX;
    case 8: return ttTGA;
    case 9: return ttTIFF;
    case 10: return ttICO;
    case 11: return ttJP2;
    case 12: return ttJNG;
    case 13: return ttMNG;
    case 14: return ttWBMP;
    case 48: return ttPPM;
    default: return std::nullopt;
    }
}

std::optional<std::string> SaveAsTextForListByte(int formatByte)
{
    // The byte is a format code. Byte 14 gives "WAP", the row's caption, not "WBMP". Codes without
    // a target type give nullopt.
    switch (formatByte) {
    case 1: return "BMP";
    case 2: return "JPG";
    case 3: return "GIF";
    case 4: return "WMF";
    case 5: return "EMF";
    case 6: return "PNG";
    case 7: return "PCX";
    case 8: return "TGA";
    case 9: return "TIF";
    case 10: return "ICO";
    case 11: return "JP2";
    case 12: return "JNG";
    case 13: return "MNG";
    case 14: return "WAP";
    case 48: return "PPM";
    default: return std::nullopt;
    }
}
