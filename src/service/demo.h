#pragma once
// The demo world that `--demo` puts into an empty database: the account demo1 (password
// demo1234, balance 1000.00, tier 2), a default agent with its pictures, two notices, three
// plugins with their packages, the current release and six courier companies, and the demo
// plugin at version 1 when its library is there.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "service/data_folder.h"
#include "service/stores.h"

namespace kelvari::service {

inline constexpr const char* kDemoUserName = "demo1";
inline constexpr const char* kDemoPassword = "demo1234";

bool SeedDemoWorld(Stores& stores, const DataFolder& data, int passwordIterations, std::time_t now,
                   std::string& error);

// The demo plugin, a real plugin library built by the project in two versions (1 and 2).
inline constexpr const char* kDemoPluginName = "kelvari_demo";

// The path of the demo plugin's library of that version: beside the executable
// (demo-plugin/v<N>/kelvari_demo.so) or where the build put it; "" when neither exists.
std::string DemoPluginLibrary(int version);

// Publishes (or replaces) the demo plugin at that version: a zip holding kelvari_demo.so and a
// README. False with the reason when the library is missing.
bool PublishDemoPlugin(Stores& stores, const DataFolder& data, int version, std::time_t now,
                       std::string& error);

// A zip archive holding the named files (for plugin packages); "" on failure.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace kelvari::service
