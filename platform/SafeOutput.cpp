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

thread_local const TCommitGuard* CurrentCommitGuard = nullptr;

mode_t NewFileMode(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TSafeOutputFile::TSafeOutputFile(std::string targetName) : FTargetName(std::move(targetName))
{
    std::string folder = FolderOf(FTargetName);
    std::string pattern = folder + "/." + NameOf(FTargetName) + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", FTargetName.c_str(), SysErrorMessage(errno).c_str()));
    FTempName = buffer.data();
    FStream = std::make_unique<TFileStream>(fd, FTempName);
}

TSafeOutputFile::~TSafeOutputFile()
{
    if (!FCommitted) {
        FStream.reset();
        ::unlink(FTempName.c_str());
    }
}

void TSafeOutputFile::Commit()
{
    ::fchmod(FStream->Handle(), NewFileMode(FTargetName));
    FStream->Close();
    auto rename = [this] {
        if (::rename(FTempName.c_str(), FTargetName.c_str()) != 0)
            throw EWriteError(
                Format("Cannot write file \"%s\". %s", FTargetName.c_str(), SysErrorMessage(errno).c_str()));
        FCommitted = true;
    };
    if (CurrentCommitGuard == nullptr)
        rename();
    else if (!(*CurrentCommitGuard)(rename))
        throw EAbort("The conversion was stopped");
}

TCommitGuardScope::TCommitGuardScope(TCommitGuard guard) : FGuard(std::move(guard)), FPrevious(CurrentCommitGuard)
{
    CurrentCommitGuard = &FGuard;
}

TCommitGuardScope::~TCommitGuardScope()
{
    CurrentCommitGuard = FPrevious;
}

void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write)
{
    TSafeOutputFile output(fileName);
    write(output.Stream());
    output.Commit();
}
