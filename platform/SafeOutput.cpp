#include "SafeOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Exceptions.h"

namespace {

std::string FolderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A replaced file keeps its permission bits, but never set-user-id,
// set-group-id or sticky: a converted picture is not a program.
mode_t NewFileMode(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 0777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

[[noreturn]] void RefuseTarget(const std::string& target, const char* reason)
{
    throw EFCreateError(Format("Cannot create file \"%s\". %s", PrintableName(target).c_str(), reason));
}

// The file an output name stands for: a symbolic link is followed, so that
// the file it points to is replaced and the link stays (as cp does). What is
// found there must be a regular file or nothing yet.
std::string ResolveTarget(const std::string& target)
{
    constexpr int kMaxLinks = 40;
    std::string path = target;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return path; // a new file
        if (S_ISREG(st.st_mode))
            return path;
        if (!S_ISLNK(st.st_mode))
            RefuseTarget(target, "Not a regular file");
        if (links == kMaxLinks)
            RefuseTarget(target, SysErrorMessage(ELOOP).c_str());
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0)
            RefuseTarget(target, SysErrorMessage(errno).c_str());
        std::string next(buffer.data(), static_cast<size_t>(length));
        path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
    }
}

} // namespace

TSafeOutputFile::TSafeOutputFile(std::string targetName, TOutputHooks hooks)
    : FTargetName(ResolveTarget(targetName)), FHooks(std::move(hooks))
{
    std::string folder = FolderOf(FTargetName);
    std::string pattern = folder + "/." + NameOf(FTargetName) + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", PrintableName(FTargetName).c_str(),
                                   SysErrorMessage(errno).c_str()));
    FTempName = buffer.data();
    FStream = std::make_unique<TFileStream>(fd, FTempName);
}

TSafeOutputFile::~TSafeOutputFile()
{
    Discard();
}

std::string TSafeOutputFile::Discard()
{
    if (FCommitted || FDiscarded)
        return {};
    FDiscarded = true;
    FStream.reset();
    if (::unlink(FTempName.c_str()) == 0 || errno == ENOENT)
        return {};
    return Format("The unfinished file \"%s\" could not be removed: %s", PrintableName(FTempName).c_str(),
                  SysErrorMessage(errno).c_str());
}

void TSafeOutputFile::Commit()
{
    FStream->Flush();
    const mode_t mode = NewFileMode(FTargetName);
    ::fchmod(FStream->Handle(), mode);
    FStream->Close();
    if (FHooks.Finish) {
        FHooks.Finish(FTempName, FTargetName);
        // The hook may have written the file anew under the same name.
        ::chmod(FTempName.c_str(), mode);
    }
    auto rename = [this] {
        if (::rename(FTempName.c_str(), FTargetName.c_str()) != 0)
            throw EWriteError(Format("Cannot write file \"%s\". %s", PrintableName(FTargetName).c_str(),
                                     SysErrorMessage(errno).c_str()));
        FCommitted = true;
    };
    if (!FHooks.Guard)
        rename();
    else if (!FHooks.Guard(rename))
        throw EAbort("The conversion was stopped");
}

void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write,
                     const TOutputHooks& hooks)
{
    TSafeOutputFile output(fileName, hooks);
    try {
        write(output.Stream());
        output.Commit();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        // A failure that also leaves its unfinished file behind says where it is.
        const std::string leftover = output.Discard();
        if (leftover.empty())
            throw;
        throw EWriteError(std::string(e.what()) + ". " + leftover);
    }
}
