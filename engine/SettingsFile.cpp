#include "SettingsFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "IniFile.h"

namespace {

constexpr std::array<uint8_t, 16> kExtensionSets = {1, 2, 4, 8, 3, 5, 9, 7, 11, 13, 15, 6, 10, 14, 12, 0};

int ClampedLowByte(int value, int maximum)
{
    return std::min(static_cast<int>(static_cast<uint8_t>(value)), maximum);
}

void LoadDestination(const TIniFile& ini, TSettings& s)
{
    s.SameDirectory = ini.ReadBool("Settings", "SameDirectory", true);
    s.OutputPath = ini.ReadString("Settings", "Path", "");
    s.StartCount = ini.ReadInteger("Settings", "Count", 0);
}

void LoadJpeg(const TIniFile& ini, TJPEGOptions& o)
{
    o.Quality = static_cast<uint8_t>(ClampedLowByte(ini.ReadInteger("JPEGOptions", "CompressionQuality", 70), 100));
    o.ProgressiveEncoding = ini.ReadBool("JPEGOptions", "ProgressiveEncoding", false);
    o.Smoothing = ini.ReadBool("JPEGOptions", "Smoothing", true);
    o.Grayscale = ini.ReadBool("JPEGOptions", "Grayscale", false);
    int ext = ini.ReadInteger("JPEGOptions", "Ext", 0);
    if (ext >= 0 && ext <= 15)
        o.Extensions = JpegExtensionsFromIndex(ext);
}

void LoadGif(const TIniFile& ini, TGIFOptions& o)
{
    o.IsTransparent = ini.ReadBool("GIFOptions", "IsTransparent", false);
    int compression = ini.ReadInteger("GIFOptions", "Compression", 0);
    if (compression == 0 || compression == 1)
        o.Compression = static_cast<uint8_t>(compression);
    o.BackColor = ini.ReadInteger("GIFOptions", "BackColor", 0xFFFFFF);
}

void LoadPng(const TIniFile& ini, TPNGOptions& o)
{
    o.CompressionLevel = static_cast<uint8_t>(ClampedLowByte(ini.ReadInteger("PNGOptions", "CompressionLevel", 7), 9));
    int interlace = ini.ReadInteger("PNGOptions", "InterlaceMethod", 0);
    if (interlace == 0 || interlace == 1)
        o.InterlaceMethod = static_cast<uint8_t>(interlace);
    o.UseCustomColor = ini.ReadBool("PNGOptions", "UseCustomColor", false);
    o.BackColor = ini.ReadInteger("PNGOptions", "BackColor", 0xFFFFFF);
}

void LoadOthers(const TIniFile& ini, TConvertOptions& o)
{
    int tga = ini.ReadInteger("TGAOptions", "PixelFormat", 1);
    if (tga >= 0 && tga <= 2)
        o.TgaPixelFormat = static_cast<uint8_t>(tga + 5);
    int tif = ini.ReadInteger("TIFOptions", "Compression", 0);
    if (tif == 0 || tif == 1)
        o.TifOptions.Compression = static_cast<uint8_t>(tif + 5);
    o.TifOptions.CompressionQuality =
        static_cast<uint8_t>(ClampedLowByte(ini.ReadInteger("TIFOptions", "CompressionQuality", 70), 100));
    o.Jp2Quality = std::clamp(ini.ReadInteger("JP2Options", "CompressionQuality", 70), 0, 100);
    int ppm = ini.ReadInteger("PPMOptions", "Mode", 1);
    if (ppm == 0 || ppm == 1)
        o.PpmMode = static_cast<uint8_t>(ppm);
}

} // namespace

uint8_t JpegExtensionsFromIndex(int index)
{
    return kExtensionSets.at(static_cast<size_t>(index));
}

int IndexFromJpegExtensions(uint8_t extensions)
{
    auto it = std::find(kExtensionSets.begin(), kExtensionSets.end(), extensions & 0x0F);
    return static_cast<int>(it - kExtensionSets.begin());
}

bool TSettingsFile::Exists() const
{
    struct stat st {};
    return ::stat(FFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TSettingsFile::WriteDefaults()
{
    TIniFile ini(FFileName);
    ini.BeginUpdate();
    ini.WriteBool("Settings", "SameDirectory", true);
    ini.WriteString("Settings", "Path", "");
    ini.WriteInteger("Settings", "Count", 0);
    ini.WriteInteger("METAOptions", "BackColor", 16777215);
    ini.WriteInteger("ICONOptions", "BackColor", 16777215);
    ini.WriteInteger("JPEGOptions", "CompressionQuality", 70);
    ini.WriteBool("JPEGOptions", "ProgressiveEncoding", false);
    ini.WriteBool("JPEGOptions", "Smoothing", true);
    ini.WriteBool("JPEGOptions", "Grayscale", false);
    ini.WriteInteger("JPEGOptions", "Ext", 0);
    ini.WriteBool("GIFOptions", "IsTransparent", false);
    ini.WriteInteger("GIFOptions", "Compression", 0);
    ini.WriteInteger("GIFOptions", "BackColor", 16777215);
    ini.WriteInteger("PNGOptions", "CompressionLevel", 7);
    ini.WriteInteger("PNGOptions", "InterlaceMethod", 0);
    ini.WriteInteger("PNGOptions", "BackColor", 16777215);
    ini.WriteBool("PNGOptions", "UseCustomColor", false);
    ini.WriteInteger("TGAOptions", "PixelFormat", 1);
    ini.WriteInteger("TIFOptions", "Compression", 0);
    ini.WriteInteger("TIFOptions", "CompressionQuality", 70);
    ini.WriteInteger("JP2Options", "CompressionQuality", 70);
    ini.WriteInteger("PPMOptions", "Mode", 1);
    ini.EndUpdate();
}

bool TSettingsFile::Load(TSettings& settings)
{
    if (!Exists()) {
        WriteDefaults();
        return false;
    }
    TIniFile ini(FFileName);
    ini.BeginUpdate(); // one read of the file for every key
    LoadDestination(ini, settings);
    TConvertOptions& o = settings.Options;
    LoadJpeg(ini, o.JpegOptions);
    o.MetaBackColor = ini.ReadInteger("METAOptions", "BackColor", 0xFFFFFF);
    o.IconBackColor = ini.ReadInteger("ICONOptions", "BackColor", 0xFFFFFF);
    LoadGif(ini, o.GifOptions);
    LoadPng(ini, o.PngOptions);
    LoadOthers(ini, o);
    return true;
}

void TSettingsFile::Save(const TSettings& settings)
{
    if (!Exists())
        WriteDefaults();
    TIniFile ini(FFileName);
    ini.BeginUpdate();
    const TConvertOptions& o = settings.Options;
    ini.WriteBool("Settings", "SameDirectory", settings.SameDirectory);
    ini.WriteString("Settings", "Path", settings.OutputPath);
    ini.WriteInteger("METAOptions", "BackColor", o.MetaBackColor);
    ini.WriteInteger("ICONOptions", "BackColor", o.IconBackColor);
    ini.WriteInteger("JPEGOptions", "CompressionQuality", o.JpegOptions.Quality);
    ini.WriteBool("JPEGOptions", "ProgressiveEncoding", o.JpegOptions.ProgressiveEncoding);
    ini.WriteBool("JPEGOptions", "Smoothing", o.JpegOptions.Smoothing);
    ini.WriteBool("JPEGOptions", "Grayscale", o.JpegOptions.Grayscale);
    ini.WriteInteger("JPEGOptions", "Ext", IndexFromJpegExtensions(o.JpegOptions.Extensions));
    ini.WriteBool("GIFOptions", "IsTransparent", o.GifOptions.IsTransparent);
    if (o.GifOptions.Compression <= 1)
        ini.WriteInteger("GIFOptions", "Compression", o.GifOptions.Compression);
    ini.WriteInteger("GIFOptions", "BackColor", o.GifOptions.BackColor);
    ini.WriteInteger("PNGOptions", "CompressionLevel", o.PngOptions.CompressionLevel);
    if (o.PngOptions.InterlaceMethod <= 1)
        ini.WriteInteger("PNGOptions", "InterlaceMethod", o.PngOptions.InterlaceMethod);
    ini.WriteBool("PNGOptions", "UseCustomColor", o.PngOptions.UseCustomColor);
    ini.WriteInteger("PNGOptions", "BackColor", o.PngOptions.BackColor);
    if (o.TgaPixelFormat >= 5 && o.TgaPixelFormat <= 7)
        ini.WriteInteger("TGAOptions", "PixelFormat", o.TgaPixelFormat - 5);
    if (o.TifOptions.Compression == 5 || o.TifOptions.Compression == 6)
        ini.WriteInteger("TIFOptions", "Compression", o.TifOptions.Compression - 5);
    ini.WriteInteger("TIFOptions", "CompressionQuality", o.TifOptions.CompressionQuality);
    ini.WriteInteger("JP2Options", "CompressionQuality", o.Jp2Quality);
    if (o.PpmMode <= 1)
        ini.WriteInteger("PPMOptions", "Mode", o.PpmMode);
    ini.EndUpdate();
}

void TSettingsFile::SaveStartCount(int count)
{
    TIniFile ini(FFileName);
    ini.WriteInteger("Settings", "Count", count);
}
