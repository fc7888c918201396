/*
 * Settles every output name of a run before anything is written. AddSource records each source by
 * device and inode, and all sources must be added before the first Plan so that an early row
 * cannot overwrite a file a later row reads. Plan turns each extension the target writes into a
 * base name (beside the source, in the destination folder, or mirrored below a tree root). Settle
 * then applies the ExistingFiles policy and checks for collisions. Names accepted for a row go
 * into FClaimed, keyed by a normalised absolute path, so later rows in the same run see them as
 * taken. SkipWhenItself is a separate pre-check that drops files which are themselves the outputs
 * of this plan.
 */
#include "OutputPlan.h"

#include <sys/stat.h>

#include <filesystem>

#include "Exceptions.h"
#include "FormatTable.h"
#include "Picture.h"

namespace fs = std::filesystem;

namespace {

// Rename gives up after this many numbered names are taken.
constexpr int kMostRenames = 9999;

// Uses stat, which follows links, so a link to a folder counts as a folder; a failing stat gives
// false.
bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks for the dot only in the name part, so a dot in a folder name is never taken:
// "d.x/photo.tif" with ".bmp" gives "d.x/photo.bmp", and "d.x/readme" gives "d.x/readme.bmp".
std::string ReplaceExtension(const std::string& fileName, const std::string& ext)
{
    const std::string name = ExtractFileName(fileName);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return fileName + ext;
    // fileName.size() - name.size() is where the name part starts; adding dot gives the position
    // of that dot within the whole path.
    return fileName.substr(0, fileName.size() - name.size() + dot) + ext;
}

// An empty folder stays empty, so the joined name becomes just the file name.
std::string WithSeparator(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// One key per place in the file system, however the name was written:
// absolute, with links of its folders followed.
std::string PlaceKey(const std::string& name)
{
    // On failure the key falls back to the absolute, lexically normalised path, with its links
    // left unresolved.
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(name, ec), ec);
    return ec ? fs::absolute(name).lexically_normal().string() : key.string();
}

// Uses lstat, so a dangling link still counts as an existing name even though stat on it fails.
bool Exists(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

} // namespace

// A destination that is not an existing folder is ignored, and the output goes beside the source.
std::string DefaultOutputName(const std::string& fileName, const std::string& ext, const std::string& outputDir)
{
    if (!outputDir.empty() && IsDirectory(outputDir))
        return ReplaceExtension(WithSeparator(outputDir) + ExtractFileName(fileName), ext);
    return ReplaceExtension(fileName, ext);
}

// The first planned name whose extension matches case-insensitively wins, so a planned "a.JPG"
// answers ".jpg"; with no match the name is rebuilt from Dir.
std::string TOutputNames::For(const std::string& fileName, const std::string& ext) const
{
    for (const std::string& planned : Planned)
        if (LowerCase(ExtractFileExt(planned)) == LowerCase(ext))
            return planned;
    return DefaultOutputName(fileName, ext, Dir);
}

// An unknown target, or one without Write, writes nothing. A target with a fixed Extension writes
// that one. Otherwise the target is JPEG and writes one file for each bit set in Extensions, in
// kJpegExtensions order.
std::vector<std::string> OutputExtensions(uint8_t targetType, const TConvertOptions& options)
{
    const TTargetInfo* target = TargetFor(targetType);
    if (target == nullptr || target->Write == nullptr)
        return {};
    if (target->Extension != nullptr)
        return {target->Extension};
    std::vector<std::string> extensions;
    for (const TJpegExtension& ext : kJpegExtensions)
        if ((options.JpegOptions.Extensions & ext.Bit) != 0)
            extensions.emplace_back(ext.Extension);
    return extensions;
}

TOutputPlanner::TOutputPlanner(TOutputPlanSettings settings, const TConvertOptions& options)
    : FSettings(std::move(settings)), FOptions(options)
{
}

// A source that stat cannot reach is not registered. A file reached under two names keeps the
// first name, because emplace does not replace.
void TOutputPlanner::AddSource(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0)
        FSources.emplace(TFileId{st.st_dev, st.st_ino}, fileName);
}

// With a tree root and a destination, the source's folder is made relative to the root. For root
// /p, file /p/x/a.tif, destination /out and ".bmp" the result is /out/x/a.bmp. A file directly in
// the root gives ".", which normalises away. A relative path that is empty or starts with ".."
// means the file lies outside the root.
std::optional<std::string> TOutputPlanner::BaseName(const std::string& fileName, const std::string& ext,
                                                    const std::string& treeRoot, std::string& failure) const
{
    if (treeRoot.empty() || FSettings.OutputDir.empty())
        return DefaultOutputName(fileName, ext, FSettings.OutputDir);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(fileName).parent_path()), ec);
    const fs::path root = fs::weakly_canonical(fs::absolute(treeRoot), ec);
    const fs::path below = folder.lexically_relative(root);
    if (ec || below.empty() || *below.begin() == "..") {
        failure =
            Format("%s is not inside the folder %s", PrintableName(fileName).c_str(), PrintableName(treeRoot).c_str());
        return std::nullopt;
    }
    const fs::path place = fs::path(FSettings.OutputDir) / below / ExtractFileName(fileName);
    return ReplaceExtension(place.lexically_normal().string(), ext);
}

// Returns nullopt for an unknown format, when AllowInPlace is set, or when the source cannot be
// stat-ed. Otherwise each would-be output is compared with the source by device and inode, so a
// match is found through any name or link. An extension whose BaseName fails is simply passed over
// here.
std::optional<TPlannedRow> TOutputPlanner::SkipWhenItself(const std::string& fileName,
                                                          std::optional<TFormatCode> format,
                                                          const std::string& treeRoot) const
{
    const std::optional<uint8_t> targetType = format ? TargetTypeForFormat(*format) : std::nullopt;
    struct stat own {};
    if (FSettings.AllowInPlace || !targetType || ::stat(fileName.c_str(), &own) != 0)
        return std::nullopt;
    for (const std::string& ext : OutputExtensions(*targetType, FOptions)) {
        std::string failure;
        const std::optional<std::string> name = BaseName(fileName, ext, treeRoot, failure);
        struct stat st {};
        if (name && ::stat(name->c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino)
            return TPlannedRow{
                TPlannedRow::TVerdict::Skip,
                {},
                Format("%s would replace its own source", PrintableName(ExtractFileName(fileName)).c_str()),
                false};
    }
    return std::nullopt;
}

// A name is taken if it exists on disk, even as a dangling link, or if an earlier row of this run
// has claimed it.
bool TOutputPlanner::Taken(const std::string& name) const
{
    return Exists(name) || FClaimed.count(PlaceKey(name)) != 0;
}

// The number goes before the extension: a taken "out/a.bmp" becomes "out/a (1).bmp", then "(2)"
// and so on up to 9999. The empty string means every one of those names was taken.
std::string TOutputPlanner::FreeName(const std::string& base) const
{
    if (!Taken(base))
        return base;
    const std::string ext = ExtractFileExt(base);
    const std::string stem = base.substr(0, base.size() - ext.size());
    for (int number = 1; number <= kMostRenames; ++number) {
        std::string name = Format("%s (%d)%s", stem.c_str(), number, ext.c_str());
        if (!Taken(name))
            return name;
    }
    return std::string();
}

// Under efRename, FreeName already avoids both existing and claimed names, so nothing else is
// checked. Under every other policy a name claimed by an earlier row fails the row, whatever the
// file system holds.
bool TOutputPlanner::Settle(const std::string& fileName, std::string& name, TPlannedRow& row) const
{
    using V = TPlannedRow::TVerdict;
    if (FSettings.ExistingFiles == efRename) {
        name = FreeName(name);
        if (name.empty()) {
            row = {V::Fail, {}, Format("no free name for the output of %s", PrintableName(fileName).c_str()), false};
            return false;
        }
        return true;
    }
    if (auto claim = FClaimed.find(PlaceKey(name)); claim != FClaimed.end()) {
        row = {V::Fail,
               {},
               Format("%s would overwrite the output of %s", PrintableName(name).c_str(),
                      PrintableName(claim->second).c_str()),
               false};
        return false;
    }
    struct stat st {};
    // Exists catches a dangling link that stat misses; in that case st stays zero-filled.
    if (::stat(name.c_str(), &st) == 0 || Exists(name)) {
        // Under efSkip any existing file skips the row before sources are even considered.
        if (FSettings.ExistingFiles == efSkip) {
            row = {V::Skip, {}, Format("%s already exists", PrintableName(name).c_str()), false};
            return false;
        }
        auto source = FSources.find(TFileId{st.st_dev, st.st_ino});
        // st_ino != 0 excludes the zero-filled identity left when only lstat found the name.
        if (source != FSources.end() && st.st_ino != 0) {
            if (!FSettings.AllowInPlace) {
                struct stat own {};
                const bool itself = ::stat(fileName.c_str(), &own) == 0 && own.st_dev == st.st_dev &&
                                    own.st_ino == st.st_ino;
                const std::string what =
                    itself ? Format("%s would replace its own source", PrintableName(ExtractFileName(fileName)).c_str())
                           : Format("%s would replace %s, which this run also converts", PrintableName(name).c_str(),
                                    PrintableName(source->second).c_str());
                // The Fail row carries ReplacesSource true, so a caller can tell an in-place
                // refusal from other failures; the advice text is appended after the reason.
                row = {V::Fail, {}, what + FSettings.InPlaceAdvice, true};
                return false;
            }
            // Reached only under AllowInPlace: the row still converts, but is marked as replacing
            // a source.
            row.ReplacesSource = true;
        }
    }
    return true;
}

// The first extension that fails to name or settle returns at once, and nothing of that row is
// claimed.
TPlannedRow TOutputPlanner::Plan(const std::string& fileName, std::optional<TFormatCode> format,
                                 const std::string& treeRoot)
{
    TPlannedRow row;
    const std::optional<uint8_t> targetType = format ? TargetTypeForFormat(*format) : std::nullopt;
    if (!targetType)
        return row; // the conversion itself reports the missing format
    for (const std::string& ext : OutputExtensions(*targetType, FOptions)) {
        std::string failure;
        std::optional<std::string> name = BaseName(fileName, ext, treeRoot, failure);
        if (!name)
            return {TPlannedRow::TVerdict::Fail, {}, failure, false};
        if (!Settle(fileName, *name, row))
            return row;
        row.OutputNames.push_back(*name);
    }
    // Names are claimed only once every extension has settled, so a rejected row leaves FClaimed
    // as it was.
    for (const std::string& name : row.OutputNames)
        FClaimed.emplace(PlaceKey(name), fileName);
    return row;
}
