#pragma once
// The plugin catalogue: each product's plugins with their package (a file in the data folder)
// and its digest.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/database.h"

namespace kelvari::service {

struct Plugin {
    std::int64_t id = 0;
    std::string product;
    std::string name;
    std::string title;
    std::string description;
    int version = 0;
    std::int64_t priceCents = 0;
    std::string file;      // the package's file name inside the data folder
    std::string fileName;  // the name it is downloaded under
    std::int64_t size = 0;
    std::string sha256;
    std::int64_t logoImage = 0;
};

class PluginStore : SqlStore {
public:
    explicit PluginStore(Database& database) : SqlStore(database) {}

    // By product and name: inserted or replaced (keeping the id); the plugin's id.
    std::optional<std::int64_t> SavePlugin(const Plugin& plugin, std::time_t now);
    // One page of the product's plugins, in the order they were first published.
    std::vector<Plugin> Plugins(std::string_view product, int offset, int limit);
    int PluginCount(std::string_view product);
    std::optional<Plugin> PluginById(std::int64_t id);
};

}  // namespace kelvari::service
