#pragma once
// Where installed plugins live. Everything is inside the plugins folder, "plugins" under the run
// directory, and every name in it is made by the program:
//
//   <run directory>/plugins/
//       <id>/                      one installed plugin: the files of its package, where <id> is
//                                  the plugin's catalogue id in decimal
//           .kelvari-plugin        the installer's record: "name=<technical name>" and
//                                  "library=<file name>", one per line
//           <library>              the plugin library, a top-level file ending in ".so"
//       .work-<id>-<random>/       an install or removal under way, locked by its process and
//                                  removed when it ends (stale ones at the next start)
//
// A plugin is found by its catalogue name through the records: FindInstalled reads the record
// of every <id> folder and takes the one naming it (the lowest id when several do).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::plugins {

inline constexpr std::string_view kRecordFileName = ".kelvari-plugin";
inline constexpr std::string_view kLibrarySuffix = ".so";

// <run directory>/plugins.
std::string PluginsFolder(std::string_view runDirectory);

struct InstalledPlugin {
    std::int32_t id = 0;
    std::string name;
    std::string folder;   // <plugins>/<id>
    std::string library;  // full path of the library
};

// The record of <plugins>/<id>; nothing when the folder or a sound record is missing.
std::optional<InstalledPlugin> ReadInstalled(const std::string& pluginsFolder, std::int32_t id);
// The installed plugin of that name; nothing when none is (or the name is empty).
std::optional<InstalledPlugin> FindInstalled(const std::string& pluginsFolder,
                                             std::string_view name);
// Every sound installation, by id.
std::vector<InstalledPlugin> ListInstalled(const std::string& pluginsFolder);

// The record's text for a plugin name and library file name.
std::string RecordText(std::string_view name, std::string_view library);

// A private folder for one install or removal: created with a fresh name and locked until it
// is removed, with everything in it, when the object goes.
class WorkFolder {
public:
    WorkFolder(const std::string& pluginsFolder, std::int32_t id);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int lockFd_ = -1;
};

// Removes the work folders that no process holds (left by a process that ended half-way).
void RemoveStaleWork(const std::string& pluginsFolder);

// Removes a folder with everything in it; links are removed, never followed.
bool RemoveTree(const std::string& path);

}  // namespace kelvari::plugins
