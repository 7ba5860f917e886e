#pragma once
// The demo world that `--demo` puts into an empty database: the account demo1 (password
// demo1234, balance 1000.00, tier 2), a default agent with its pictures, two notices, three
// plugins with their packages, the current release and six courier companies.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "service/data_folder.h"
#include "service/store.h"

namespace kelvari::service {

inline constexpr const char* kDemoUserName = "demo1";
inline constexpr const char* kDemoPassword = "demo1234";

bool SeedDemoWorld(Store& store, const DataFolder& data, int passwordIterations, std::time_t now,
                   std::string& error);

// A zip archive holding the named text files (for plugin packages); "" on failure.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace kelvari::service
