/*
 * Reads and maintains the plugins folder on disk: subfolders named by a decimal id, each holding a
 * record file that names the plugin and its library. ListInstalled scans for canonical decimal
 * folder names and sorts the ids. It then reads each id through ReadInstalled and drops any whose
 * record is unsound, so FindInstalled, which walks that list, returns the lowest id carrying a
 * name. WorkFolder makes a fresh ".work-" folder and holds an exclusive flock on a descriptor of
 * it until the object goes. RemoveStaleWork deletes only the work folders whose lock it can take
 * without waiting, so a folder held by a running process is left alone.
 */
#include "core/plugins/plugin_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/platform/files.h"

namespace kelvari::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkPrefix = ".work-";

// Accepts only canonical positive decimals: no leading zero (which also rejects "0" and "007") and
// at most 10 characters. A value past int32 such as "2147483648" makes from_chars report out of
// range, and "-5" parses but fails the id <= 0 test.
std::optional<std::int32_t> FolderId(std::string_view name) {
    if (name.empty() || name.size() > 10 || name.front() == '0')
        return std::nullopt;
    std::int32_t id = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (ec != std::errc() || end != name.data() + name.size() || id <= 0)
        return std::nullopt;
    return id;
}

// Rejects ".", "..", and any slash, backslash or NUL, so the library name cannot point outside the
// plugin's folder.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The cast to unsigned char keeps UTF-8 bytes at 0x80 and above, which are negative as signed
// char, from counting as control characters.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string PluginsFolder(std::string_view runDirectory) {
    return platform::JoinPath(runDirectory, "plugins");
}

std::string RecordText(std::string_view name, std::string_view library) {
    // This is the format ReadInstalled parses; neither value is checked here.
    return "name=" + std::string(name) + "\nlibrary=" + std::string(library) + "\n";
}

std::optional<InstalledPlugin> ReadInstalled(const std::string& pluginsFolder, std::int32_t id) {
    if (id <= 0)
        return std::nullopt;
    InstalledPlugin out;
    out.id = id;
    out.folder = platform::JoinPath(pluginsFolder, std::to_string(id));
    std::error_code ec;
    // symlink_status keeps a symlink named like an id from counting as a plugin folder; on an
    // error the status is not a directory, so the result is nothing.
    if (!fs::is_directory(fs::symlink_status(out.folder, ec)))
        return std::nullopt;
    auto text = platform::ReadWholeFile(platform::JoinPath(out.folder, kRecordFileName));
    // Records larger than 4096 bytes are refused before parsing.
    if (!text || text->size() > 4096)
        return std::nullopt;
    std::string library;
    std::string_view rest = *text;
    // Each line is split at '\n'; unknown lines are ignored and a repeated key overwrites the
    // earlier value.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with("name="))
            out.name = line.substr(5);
        else if (line.starts_with("library="))
            library = line.substr(8);
    }
    // The library must be a bare file name ending in the suffix, so a record naming "../x.so" or
    // "lib.txt" yields nothing.
    if (out.name.empty() || HasControl(out.name) || !IsPlainFileName(library) ||
        !library.ends_with(kLibrarySuffix))
        return std::nullopt;
    out.library = platform::JoinPath(out.folder, library);
    return out;
}

std::vector<InstalledPlugin> ListInstalled(const std::string& pluginsFolder) {
    std::vector<std::int32_t> ids;
    std::error_code ec;
    // If the folder cannot be opened the loop never runs, giving an empty list; an error while
    // advancing ends the scan with the ids found so far.
    for (fs::directory_iterator it(pluginsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto id = FolderId(it->path().filename().string()))
            ids.push_back(*id);
    }
    // Sorting fixes the order both of the listing and of which id FindInstalled returns.
    std::sort(ids.begin(), ids.end());
    std::vector<InstalledPlugin> out;
    for (std::int32_t id : ids) {
        if (auto installed = ReadInstalled(pluginsFolder, id))
            out.push_back(std::move(*installed));
    }
    return out;
}

std::optional<InstalledPlugin> FindInstalled(const std::string& pluginsFolder,
                                             std::string_view name) {
    if (name.empty())
        return std::nullopt;
    // Every call rereads every record in the folder.
    for (InstalledPlugin& installed : ListInstalled(pluginsFolder)) {
        if (installed.name == name)
            return std::move(installed);
    }
    return std::nullopt;
}

// On any failure path_ stays empty, so Ok() is false. mkdtemp rewrites the XXXXXX in place, which
// is why it is given the string's own buffer.
WorkFolder::WorkFolder(const std::string& pluginsFolder, std::int32_t id) {
    if (!platform::MakeFolders(pluginsFolder))
        return;
    std::string pattern = platform::JoinPath(
        pluginsFolder, std::string(kWorkPrefix) + std::to_string(id) + "-XXXXXX");
    if (!mkdtemp(pattern.data()))
        return;
    lockFd_ = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When open succeeded but flock failed, lockFd_ stays open and the destructor closes it.
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX) != 0) {
        RemoveTree(pattern);
        return;
    }
    path_ = std::move(pattern);
}

WorkFolder::~WorkFolder() {
    // The tree is removed while the lock is still held; closing the descriptor afterwards releases
    // the lock.
    if (!path_.empty())
        RemoveTree(path_);
    if (lockFd_ >= 0)
        close(lockFd_);
}

void RemoveStaleWork(const std::string& pluginsFolder) {
    std::vector<std::string> stale;
    std::error_code ec;
    for (fs::directory_iterator it(pluginsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // Paths are collected first so that removals do not disturb the directory iteration.
        if (it->path().filename().string().starts_with(kWorkPrefix))
            stale.push_back(it->path().string());
    }
    for (const std::string& path : stale) {
        // O_NOFOLLOW makes open fail on a symlink entry, so such an entry is skipped rather than
        // followed.
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // LOCK_NB fails while a live process holds its exclusive lock, so only abandoned folders
        // are removed.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            RemoveTree(path);
        close(fd);
    }
}

bool RemoveTree(const std::string& path) {
    std::error_code ec;
    // remove_all removes symlinks themselves, not their targets; a missing path removes nothing
    // and reports no error, so the result is true.
    fs::remove_all(path, ec);
    return !ec;
}

}  // namespace kelvari::plugins
