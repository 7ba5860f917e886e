#include "core/platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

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

std::string HomeDirectory() {
    std::string home = EnvironmentSetting("HOME", "");
    if (!home.empty())
        return home;
    // Started without HOME (a service manager, env -i): the account's own entry says it.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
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
    if (data.empty()) {
        const std::string home = HomeDirectory();
        if (home.empty())
            throw std::runtime_error(
                "the user's home folder is unknown: set HOME, XDG_DATA_HOME or KELVARI_HOME");
        data = JoinPath(home, ".local/share");
    }
    std::string dir = JoinPath(data, "kelvari");
    MakeFolders(dir);
    return dir;
}

}  // namespace kelvari::platform
