/*
 * Picks the settings file's path. The program's "data" folder is used when it exists and can be
 * written, or when it is absent and the program folder can be written. Otherwise the user's
 * configuration folder is used.
 */
#include "SettingsLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool Writable(const std::string& folder)
{
    // Adding an entry to a folder needs both write and search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/rastiva/";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/rastiva/";
}

} // namespace

std::string ProgramFolder()
{
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable; without it the current folder is
    // used.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return exe.parent_path().string() + "/";
}

std::string SettingsFileName(const std::string& programFolder, bool createFolder)
{
    std::error_code ec;
    const std::string dataFolder = programFolder + "data";
    if (fs::is_directory(dataFolder, ec) ? Writable(dataFolder) : Writable(programFolder)) {
        if (createFolder)
            fs::create_directories(dataFolder, ec);
        return dataFolder + "/options.ini";
    }
    const std::string userFolder = UserConfigFolder();
    if (createFolder)
        fs::create_directories(userFolder, ec);
    return userFolder + "options.ini";
}
