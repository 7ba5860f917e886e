#pragma once
// Putting a downloaded plugin package in place. A package is a zip archive when its file
// name's extension is exactly "zip" (so "plugin.ZIP" is not), otherwise it is the plugin
// library itself. An archive's plugin library is its one top-level file whose name ends in
// ".so"; the other files go beside it.
//
// Nothing of a package is written outside its work folder until it has passed every check;
// it then replaces the plugin's folder (<plugins>/<id>, see plugin_folder.h) in one rename, and
// the previous installation comes back when the new library cannot be activated.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvari::plugins {

struct PluginLimits {
    std::int64_t maxPackageBytes = 64ll << 20;    // the largest download taken
    std::int64_t maxUnpackedBytes = 256ll << 20;  // the most an archive may unpack to
    std::int64_t maxEntries = 10000;              // the most entries an archive may hold
};

// The text after the last "." of the file name part of the path, "/" and "\" both ending
// folders; "" when the name has no ".".
std::string PackageExtension(std::string_view path);

struct UnpackResult {
    bool ok = false;
    std::string message;  // why it was refused
};

// Unpacks the archive into `folder`, which must exist and be empty, after checking every entry:
// refused are an archive over the limits, an encrypted entry, a name that is absolute (leading
// "/" or "\", or a drive "X:"), has an empty, "." or ".." part, a control character, or names
// the installer's record at the top, an entry that is a link or any other non-regular file,
// and a name that is already taken (so nothing is written twice). Both "/" and "\" separate
// folders. Files are created new (never through an existing name) with mode 0644. A refused
// or stopped unpack may leave files in `folder`; the caller removes it.
UnpackResult UnpackArchive(const std::string& archive, const std::string& folder,
                           const PluginLimits& limits, std::stop_token stop = {});

struct PackageTarget {
    std::string pluginsFolder;
    std::int32_t id = 0;  // the catalogue id; names the plugin's folder
    std::string name;     // the catalogue's technical name, written into the record
    PluginLimits limits;
};

struct InstallOutcome {
    bool ok = false;
    bool inUse = false;   // another process holds the installed plugin: nothing was changed
    std::string library;  // on success: the path of the installed library
    std::string message;  // on failure: why
};

// Installs the package file at `path` as plugin target.id: unpacks it (or takes the library)
// into a work folder, writes the record, moves the previous installation aside, renames the
// new folder into place and calls `activate` with the library's path. When activate answers
// false the new files go and the previous installation is put back. On success the package
// file is deleted; on failure it stays. An empty path fails.
InstallOutcome InstallPackage(const std::string& path, const PackageTarget& target,
                              const std::function<bool(const std::string& library)>& activate,
                              std::stop_token stop = {});

// Removes the installed plugin `id` (its whole folder). False with inUse when another process
// holds it; true when nothing is installed under that id.
InstallOutcome RemovePackage(const std::string& pluginsFolder, std::int32_t id);

}  // namespace kelvari::plugins
