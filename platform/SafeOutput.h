#pragma once
// Every output file goes through here: the bytes go to a fresh temporary file
// in the target's folder, which replaces the target only once it is complete.
// A failed write removes the temporary file (or, when it cannot, names it in
// its error) and leaves any existing target,
// the source of a conversion included, untouched. A target that is a symbolic
// link has the file it points to replaced, and keeps being the link; one
// that is anything but a regular file (a device, a FIFO) is refused.

#include <functional>
#include <memory>
#include <string>

#include "Stream.h"

// Lets a batch run decide, at the last moment, whether a finished file may
// replace its target. Commit hands its rename to the guard, which either runs
// it (and returns true) or refuses (false): the temporary file is then
// removed and Commit raises EAbort "The conversion was stopped". A run holds
// its stop flag's lock while it renames, so a stop is either before the file
// exists or after it.
using TCommitGuard = std::function<bool(const std::function<void()>& rename)>;

// Lets the code that writes a file finish it on disk before it replaces its
// target (a library that edits a complete file by name, such as a metadata
// writer). Commit closes the temporary file and calls the hook with its name
// and the target's; an exception from the hook fails the Commit, the
// temporary file is removed and the target stays as it was.
using TFinishHook = std::function<void(const std::string& tempName, const std::string& targetName)>;

// What the caller of a write wants done at its commit; either may be empty.
struct TOutputHooks {
    TCommitGuard Guard;
    TFinishHook Finish;
};

class TSafeOutputFile {
public:
    // Creates the temporary file exclusively; raises EFCreateError.
    explicit TSafeOutputFile(std::string targetName, TOutputHooks hooks = {});
    // Removes the temporary file unless Commit succeeded.
    ~TSafeOutputFile();
    // Closes and removes the temporary file now, unless Commit succeeded;
    // returns "" when it is gone, else a sentence naming the file left
    // behind and why (a folder that turned read-only meanwhile).
    std::string Discard();
    TSafeOutputFile(const TSafeOutputFile&) = delete;
    TSafeOutputFile& operator=(const TSafeOutputFile&) = delete;

    TStream& Stream() { return *FStream; }
    // For libraries that insist on writing by name: write to this path, then Commit.
    const std::string& TempName() const { return FTempName; }
    // The file that will be replaced: the output name with its links followed.
    const std::string& TargetName() const { return FTargetName; }
    // Closes the temporary file, runs the finish hook and renames it over the
    // target through the guard; raises EWriteError and removes the temporary
    // file on failure.
    void Commit();

private:
    std::string FTargetName;
    std::string FTempName;
    std::unique_ptr<TFileStream> FStream;
    TOutputHooks FHooks;
    bool FCommitted = false;
    bool FDiscarded = false;
};

// Runs write against a temporary stream and commits it over fileName.
void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write,
                     const TOutputHooks& hooks = {});
