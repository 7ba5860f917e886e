#pragma once
// Small Windows executables (PE files) made in memory for tests of the version-information
// reader: one .rsrc section holding a VS_VERSIONINFO resource with the given strings.

#include <string>
#include <utility>
#include <vector>

namespace kelvari::testing {

struct PeImageOptions {
    std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key/value pairs
    bool pe32Plus = false;                                     // 64-bit optional header
    bool withVersionResource = true;
};

std::string BuildPeImage(const PeImageOptions& options);

// An image whose version information carries ProductName = productName.
std::string PeWithProductName(const std::string& productName);

}  // namespace kelvari::testing
