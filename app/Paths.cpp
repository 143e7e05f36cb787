#include "app/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "script/ScriptHost.h"

std::filesystem::path ProgramDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

bool IsInstalledCopy(const std::filesystem::path& programDirectory) {
  // The same place the script host looks for its helper first.
  const auto helper = programDirectory / kInstalledScriptHelper;
  return access(helper.c_str(), X_OK) == 0;
}

std::filesystem::path FileDirectory(const std::filesystem::path& programDirectory) {
  // An installed copy never writes beside itself, not even when it could (run
  // as root, /usr/bin is writable): the files are the user's, not the system's,
  // and removing the package must not leave them behind there.
  if (!IsInstalledCopy(programDirectory) && access(programDirectory.c_str(), W_OK) == 0)
    return programDirectory;
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::filesystem::path(home) / ".local" / "share";
  } else {
    return programDirectory;  // nowhere better: the writes fail and say so
  }
  data /= "zhilan";
  std::error_code error;
  std::filesystem::create_directories(data, error);
  return data;
}
