#include "core/platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform/files.h"

namespace kelvari::platform {

std::string ExecutableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string EnvironmentSetting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string RunDirectory() {
    std::string home = EnvironmentSetting("KELVARI_HOME", "");
    if (!home.empty()) {
        MakeFolders(home);
        return home;
    }
    // A program installed in PREFIX/bin shares that folder with others (and root may write
    // there): it keeps its files per user, as from a folder it cannot write.
    std::string exeDir = ExecutableDirectory();
    if (std::filesystem::path(exeDir).filename() != "bin" && ::access(exeDir.c_str(), W_OK) == 0)
        return exeDir;
    std::string data = EnvironmentSetting("XDG_DATA_HOME", "");
    if (data.empty())
        data = JoinPath(EnvironmentSetting("HOME", "/tmp"), ".local/share");
    std::string dir = JoinPath(data, "kelvari");
    MakeFolders(dir);
    return dir;
}

}  // namespace kelvari::platform
