#pragma once
// Where the program lives and where it keeps its files.

#include <string>

namespace kelvari::platform {

// The folder of the running executable.
std::string ExecutableDirectory();

// The run directory that holds Config.ini, logs and plugins: KELVARI_HOME when set; else the
// executable's folder when it is writable and not an installed bin/ folder; else the per-user
// data folder ($XDG_DATA_HOME/kelvari or ~/.local/share/kelvari), created when missing.
std::string RunDirectory();

// The value of an environment variable, or the fallback when it is unset or empty.
std::string EnvironmentSetting(const char* name, const std::string& fallback);

}  // namespace kelvari::platform
