#pragma once
// The version information of a Windows executable (a PE file), read portably from its bytes:
// the string table of the VS_VERSIONINFO resource, e.g. {"ProductName": "Kelvari", ...}.
// Installers keep the reseller's product name there, so the program can read it on any system.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvari::platform {

// Key/value pairs of the first string table of the version resource, in file order, as UTF-8.
using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// nullopt when the bytes are not a PE image (32 or 64 bit) or carry no readable version
// resource. Every offset is checked against the bytes, so damaged files are refused safely.
std::optional<VersionStrings> ParseVersionStrings(std::string_view image);

// The same for a file; nullopt when it is missing, unreadable or larger than 256 MB.
std::optional<VersionStrings> ReadVersionStrings(const std::string& path);

// One value of the table, "" when it is absent.
std::string VersionString(const VersionStrings& strings, std::string_view key);

}  // namespace kelvari::platform
