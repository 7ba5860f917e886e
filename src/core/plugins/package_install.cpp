/*
 * Unpacks or copies a downloaded plugin package into a work folder and swaps it into the plugins
 * folder under its id. UnpackArchive runs in two passes: PlanEntries checks every zip entry (name,
 * type, encryption, size, total) before WriteEntry writes anything, and WriteEntry counts the
 * bytes actually inflated against the same limit. InstallPackage then expects exactly one
 * top-level library, writes the record file, locks any installed copy, moves it aside, renames the
 * new folder in, and calls activate; a refusal puts the previous copy back. RemovePackage locks
 * the installed folder and moves it into a work folder.
 */
#include "core/plugins/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/platform/files.h"
#include "core/plugins/plugin_folder.h"
#include "core/plugins/plugin_host.h"

namespace kelvari::plugins {
namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Owns one file descriptor and closes it on destruction. Get returns a reference so a callee can
// fill it and a caller that closed it can set -1 to prevent a second close.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int& Get() { return fd_; }

private:
    int fd_;
};

UnpackResult Refused(std::string message) {
    return {false, std::move(message)};
}

// An entry's name as folder parts; nothing when the name is refused.
std::optional<std::vector<std::string>> EntryParts(std::string_view name, bool& isFolder,
                                                   std::string& why) {
    // The refusal reason is started here, so each rule below only appends its cause.
    why = "the entry \"" + std::string(name) + "\" ";
    if (name.empty()) {
        why += "has no name";
        return std::nullopt;
    }
    // Refuses names starting with '/' or '\' and drive-letter names such as "C:x".
    if (name.front() == '/' || name.front() == '\\' ||
        (name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))) {
        why += "is an absolute path";
        return std::nullopt;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            why += "has a control character";
            return std::nullopt;
        }
    }
    // A trailing separator marks a folder entry and is removed before splitting; e.g. "lib/" gives
    // {"lib"} as a folder and "lib/x" gives {"lib", "x"}.
    isFolder = name.back() == '/' || name.back() == '\\';
    if (isFolder)
        name.remove_suffix(1);
    std::vector<std::string> parts;
    while (true) {
        const std::size_t end = name.find_first_of("/\\");
        std::string_view part = name.substr(0, end);
        // Refuses "..", "." and empty parts, so "a//b", "./x" and "../x" all fail; both '/' and
        // '\' separate parts.
        if (part.empty() || part == "." || part == "..") {
            why += "leaves its folder or has an empty part";
            return std::nullopt;
        }
        if (part.size() > 255) {
            why += "has a part longer than 255 bytes";
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        name.remove_prefix(end + 1);
    }
    // Only the record at the top level is protected; a nested file of the same name is allowed.
    if (parts.size() == 1 && parts.front() == kRecordFileName) {
        why += "would replace the installer's record";
        return std::nullopt;
    }
    if (parts.size() > 64) {
        why += "is nested too deep";
        return std::nullopt;
    }
    return parts;
}

// Makes the folders of parts [0, count) under root; each must be a real folder.
bool MakeParents(const std::string& root, const std::vector<std::string>& parts,
                 std::size_t count) {
    std::string path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path = platform::JoinPath(path, parts[i]);
        // An existing entry is accepted only when lstat shows a real folder, so a symbolic link,
        // even one to a folder, is refused and nothing is written through it.
        if (mkdir(path.c_str(), 0755) != 0) {
            struct stat st {};
            if (errno != EEXIST || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
    }
    return true;
}

struct EntryPlan {
    zip_uint64_t index = 0;
    std::vector<std::string> parts;
    bool isFolder = false;
    std::string name;
};

// Checks every entry before anything is written.
UnpackResult PlanEntries(zip_t* archive, const PluginLimits& limits,
                         std::vector<EntryPlan>& plans) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count means libzip could not count the entries.
    if (count < 0 || count > limits.maxEntries)
        return Refused("the archive holds too many entries");
    std::int64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!raw || zip_stat_index(archive, index, 0, &st) != 0)
            return Refused("an entry of the archive cannot be read");
        EntryPlan plan;
        plan.index = index;
        plan.name = raw;
        std::string why;
        auto parts = EntryParts(plan.name, plan.isFolder, why);
        if (!parts)
            return Refused(why);
        plan.parts = std::move(*parts);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Refused("the entry \"" + plan.name + "\" is encrypted");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return Refused("an entry of the archive cannot be read");
        if (system == ZIP_OPSYS_UNIX) {
            // For Unix-made entries the file type sits in the high 16 bits of the external
            // attributes; type 0 (none recorded) is allowed, otherwise folders must be folders and
            // files regular files.
            const unsigned type = (attributes >> 16) & S_IFMT;
            const bool fits = type == 0 || (plan.isFolder ? type == S_IFDIR : type == S_IFREG);
            if (!fits)
                return Refused("the entry \"" + plan.name + "\" is a link or a special file");
        }
        if (plan.isFolder && (st.valid & ZIP_STAT_SIZE) && st.size != 0)
            return Refused("the entry \"" + plan.name + "\" is a folder with contents");
        // Compares against the remaining allowance instead of adding, so the sum cannot overflow;
        // e.g. limit 100, total 60, size 50: 50 > 40, refused. An entry of unknown size is refused
        // too.
        if (!(st.valid & ZIP_STAT_SIZE) ||
            st.size > static_cast<zip_uint64_t>(limits.maxUnpackedBytes - total))
            return Refused("the archive unpacks to more than " +
                           std::to_string(limits.maxUnpackedBytes) + " bytes");
        total += static_cast<std::int64_t>(st.size);
        plans.push_back(std::move(plan));
    }
    return {true, {}};
}

UnpackResult WriteEntry(zip_t* archive, const EntryPlan& plan, const std::string& folder,
                        std::int64_t& budget, std::stop_token stop) {
    if (plan.isFolder)
        return MakeParents(folder, plan.parts, plan.parts.size())
                   ? UnpackResult{true, {}}
                   : Refused("the folder \"" + plan.name + "\" clashes with a file");
    // Makes every folder but the last part, which is the file itself.
    if (!MakeParents(folder, plan.parts, plan.parts.size() - 1))
        return Refused("the entry \"" + plan.name + "\" goes through a file");
    std::string path = folder;
    for (const std::string& part : plan.parts)
        path = platform::JoinPath(path, part);
    // O_EXCL refuses a name met twice or an existing file; O_NOFOLLOW refuses a symbolic link in
    // the last part.
    Descriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return Refused(errno == EEXIST ? "the name \"" + plan.name + "\" comes twice"
                                       : "cannot write " + path);
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive, plan.index, 0));
    if (!in)
        return Refused("the entry \"" + plan.name + "\" cannot be read");
    char buffer[65536];
    for (;;) {
        // Checked once per 64 KiB chunk, so a stop request ends a long entry quickly.
        if (stop.stop_requested())
            return Refused("stopped");
        const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
        if (n < 0)
            return Refused("the entry \"" + plan.name + "\" is damaged");
        if (n == 0)
            break;
        // The budget is shared by all entries and counts the bytes actually inflated, so an
        // archive whose stated sizes are too small is still stopped at the limit.
        budget -= n;
        if (budget < 0)
            return Refused("the archive unpacks to more than it says");
        for (zip_int64_t done = 0; done < n;) {
            // write may take fewer bytes than asked, so the loop goes on until the whole chunk is
            // out; an interrupted write is retried.
            const ssize_t w = write(out.Get(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return Refused("cannot write " + path);
            done += w;
        }
    }
    // Write errors can first show up at close; the descriptor is marked closed either way so the
    // destructor does not close it again.
    if (close(out.Get()) != 0) {
        out.Get() = -1;
        return Refused("cannot write " + path);
    }
    out.Get() = -1;
    return {true, {}};
}

InstallOutcome Failed(std::string message) {
    InstallOutcome out;
    out.message = std::move(message);
    return out;
}

// The top-level library files of an unpacked package.
std::vector<std::string> TopLevelLibraries(const std::string& folder) {
    // Only the immediate entries of the folder count; a read error ends the walk with what was
    // found so far.
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The link check is needed because is_regular_file follows symbolic links.
        if (name.ends_with(kLibrarySuffix) && it->is_regular_file(ec) && !it->is_symlink(ec))
            found.push_back(name);
    }
    return found;
}

bool Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

// The text after the last dot of the file-name part; e.g. "a.tar.gz" gives "gz", "dir.v2/file"
// gives "", and the case is kept, so "ZIP" is not treated as a zip.
std::string PackageExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

UnpackResult UnpackArchive(const std::string& archivePath, const std::string& folder,
                           const PluginLimits& limits, std::stop_token stop) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return Refused("not a readable zip archive");
    std::vector<EntryPlan> plans;
    // Every entry is planned before the first is written, so a refused entry anywhere leaves
    // nothing behind from this archive.
    if (UnpackResult planned = PlanEntries(archive.get(), limits, plans); !planned.ok)
        return planned;
    std::int64_t budget = limits.maxUnpackedBytes;
    for (const EntryPlan& plan : plans) {
        UnpackResult written = WriteEntry(archive.get(), plan, folder, budget, stop);
        if (!written.ok)
            return written;
    }
    return {true, {}};
}

InstallOutcome InstallPackage(const std::string& path, const PackageTarget& target,
                              const std::function<bool(const std::string& library)>& activate,
                              std::stop_token stop) {
    if (path.empty())
        return Failed("nothing was downloaded");
    if (target.id <= 0)
        return Failed("the plugin has no id");
    WorkFolder work(target.pluginsFolder, target.id);
    if (!work.Ok())
        return Failed("cannot write into " + target.pluginsFolder);
    const std::string files = platform::JoinPath(work.Path(), "files");
    // The files folder must not exist yet; mkdir fails on an existing one.
    if (mkdir(files.c_str(), 0755) != 0)
        return Failed("cannot write into " + work.Path());

    std::string library;
    if (PackageExtension(path) == "zip") {
        UnpackResult unpacked = UnpackArchive(path, files, target.limits, stop);
        if (!unpacked.ok)
            return Failed(unpacked.message);
        std::vector<std::string> libraries = TopLevelLibraries(files);
        if (libraries.size() != 1)
            return Failed(libraries.empty() ? "the package holds no plugin library"
                                            : "the package holds several plugin libraries");
        library = libraries.front();
    } else {
        // A single library is named after the id; e.g. id 42 gives "42" followed by
        // kLibrarySuffix.
        library = std::to_string(target.id) + std::string(kLibrarySuffix);
        std::error_code ec;
        if (!fs::copy_file(path, platform::JoinPath(files, library), ec))
            return Failed("cannot copy the plugin library");
    }
    if (!platform::WriteFileAtomically(platform::JoinPath(files, kRecordFileName),
                                       RecordText(target.name, library)))
        return Failed("cannot write the plugin's record");
    // This is the last stop check; once the folders start moving the install runs to its end or
    // its rollback.
    if (stop.stop_requested())
        return Failed("stopped");

    const std::string installed =
        platform::JoinPath(target.pluginsFolder, std::to_string(target.id));
    const std::string previous = platform::JoinPath(work.Path(), "previous");
    std::error_code ec;
    // symlink_status sees a link at the installed path without following it.
    const bool hadPrevious = fs::exists(fs::symlink_status(installed, ec));
    Descriptor previousLock;
    if (hadPrevious) {
        // Only kInUse refuses; the lock in previousLock is held until return, so through the swap
        // and activate.
        if (TryLockForChange(installed, previousLock.Get()) == ChangeLock::kInUse) {
            InstallOutcome out = Failed("the plugin is in use");
            out.inUse = true;
            return out;
        }
        if (!Rename(installed, previous))
            return Failed("cannot move the installed plugin aside");
    }
    // When the new folder cannot be put in place the previous one is moved back; that rename's own
    // result is not checked.
    if (!Rename(files, installed)) {
        if (hadPrevious)
            Rename(previous, installed);
        return Failed("cannot put the plugin in place");
    }
    const std::string libraryPath = platform::JoinPath(installed, library);
    // A refused library is moved to work/refused and the previous copy, if any, is restored.
    if (!activate(libraryPath)) {
        Rename(installed, platform::JoinPath(work.Path(), "refused"));
        if (hadPrevious)
            Rename(previous, installed);
        return Failed("the plugin library cannot be loaded as this plugin");
    }
    // The download is removed only after a successful install; a failure to remove it is ignored.
    fs::remove(path, ec);
    InstallOutcome out;
    out.ok = true;
    out.library = libraryPath;
    return out;
}

InstallOutcome RemovePackage(const std::string& pluginsFolder, std::int32_t id) {
    const std::string installed = platform::JoinPath(pluginsFolder, std::to_string(id));
    std::error_code ec;
    // Nothing installed, or no valid id, counts as removed.
    if (id <= 0 || !fs::exists(fs::symlink_status(installed, ec))) {
        InstallOutcome out;
        out.ok = true;
        return out;
    }
    Descriptor lock;
    if (TryLockForChange(installed, lock.Get()) == ChangeLock::kInUse) {
        InstallOutcome out = Failed("the plugin is in use");
        out.inUse = true;
        return out;
    }
    WorkFolder work(pluginsFolder, id);
    // The plugin is moved aside into the work folder under "removed" instead of being deleted
    // here.
    if (!work.Ok() || !Rename(installed, platform::JoinPath(work.Path(), "removed")))
        return Failed("cannot remove " + installed);
    InstallOutcome out;
    out.ok = true;
    return out;
}

}  // namespace kelvari::plugins
