#pragma once
#include <filesystem>

// The directory that holds the running program file.
std::filesystem::path ProgramDirectory();

// Whether the program in that directory is an installed copy: a bin/ folder
// whose ../libexec/zhilan holds the script helper, as the package and
// `cmake --install` lay it out.
bool IsInstalledCopy(const std::filesystem::path& programDirectory);

// Where index.html and study.mdb live: beside the program, or, for an
// installed copy and whenever that directory cannot be written, in the user's
// data directory ($XDG_DATA_HOME/zhilan, else ~/.local/share/zhilan), made if
// needed.
std::filesystem::path FileDirectory(const std::filesystem::path& programDirectory);
