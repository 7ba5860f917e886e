#pragma once
// Where the program lives and where it keeps its files.

#include <string>

namespace kelvari::platform {

// The folder of the running executable.
std::string ExecutableDirectory();

// The run directory that holds Config.ini, logs and plugins: KELVARI_HOME when set; else the
// executable's folder when it is writable and not an installed bin/ folder; else the per-user
// data folder ($XDG_DATA_HOME/kelvari or ~/.local/share/kelvari), created when missing. Throws
// std::runtime_error when that folder is needed and no home folder is known (never a shared
// folder such as /tmp in its place).
std::string RunDirectory();

// $HOME, else the home folder of the account's entry in the user database; "" when neither.
std::string HomeDirectory();

// The value of an environment variable, or the fallback when it is unset or empty.
std::string EnvironmentSetting(const char* name, const std::string& fallback);

}  // namespace kelvari::platform
