#pragma once
// The program's persistent settings: Config.ini held in memory as an ordered list of named
// sections, each a TextMap. The file is GB18030 text with CR LF line ends:
//   [login]
//   account=zhang
//   auto=true
// One store exists per process; every operation is safe to call from any thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/text_map.h"

namespace kelvari::app {

class ConfigStore {
public:
    ConfigStore() = default;
    // Saves to the remembered path (if any).
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // Reads the file into the store. The path is remembered only when asked; otherwise the
    // remembered path is cleared. A missing file gives false and leaves the sections alone.
    bool Open(const std::string& path, bool rememberPath = false);
    // Loads the given contents and remembers the path.
    bool OpenBytes(std::string_view contents, const std::string& path);
    // Replaces the store by the parsed contents; false (and no change) when there is no line.
    bool Load(std::string_view contents);
    void Clear();

    // Removes a whole section, or one key of it. False when nothing was there to remove.
    bool Remove(std::string_view section);
    bool Remove(std::string_view section, std::string_view key);

    // Copies the named section into `out`; `out` is left alone when there is no such section.
    bool GetSection(std::string_view section, TextMap& out) const;
    // Replaces the section's contents in place, or appends a new section.
    void SetSection(std::string_view section, const TextMap& contents);
    std::size_t SectionNames(std::vector<std::string>& out) const;

    std::string ToBytes() const;
    // Writes to the given path, or to the remembered one; false when there is no path or the
    // write failed. The file is replaced atomically and readable by its owner only.
    bool Save(const std::string& path = {});

    std::string RememberedPath() const;

private:
    using Section = std::pair<std::string, TextMap>;
    static void PutSection(std::vector<Section>& sections, std::string_view section,
                           const TextMap& contents);
    std::string ToBytesLocked() const;

    mutable std::mutex mutex_;
    std::mutex saveMutex_;
    std::vector<Section> sections_;
    std::string path_;
};

}  // namespace kelvari::app
