#pragma once
// Where the settings file lives. A program folder that can be written (the
// build tree, an unpacked archive) keeps it in "data/options.ini" beside the
// program; an installed program's folder is read-only, so the file then goes
// to "options.ini" in the user's configuration folder.

#include <string>

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

// The settings file for a program in programFolder. With createFolder, the
// folder that is to hold it is made when it is missing.
std::string SettingsFileName(const std::string& programFolder, bool createFolder = true);
