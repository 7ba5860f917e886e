#pragma once
// A list of request header lines ("Name:value", joined by CR LF) and the flags that say how a new
// header joins it: added when absent, replaced when present, or both.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvari::http {

inline constexpr std::uint32_t kHeaderAdd = 0x20000000;       // add when absent
inline constexpr std::uint32_t kHeaderAddIfNew = 0x10000000;  // add only when absent
inline constexpr std::uint32_t kHeaderReplace = 0x80000000;   // replace when present
inline constexpr std::uint32_t kHeaderAddOrReplace = kHeaderAdd | kHeaderReplace;
// HttpRequest: keep the header for every later request instead of the open one only.
inline constexpr std::uint32_t kHeaderRecordOnly = 0x1;

enum class HeaderChange { kAdded, kReplaced, kRemoved, kUnchanged };

// Applies one header to the list. The name is trimmed of spaces and looked up without case at
// the start of each line. Absent and ADD or ADD_IF_NEW: "name:value" is appended. Present and
// REPLACE: the value is replaced, or, with `emptyRemoves` and an empty value, the line removed.
// Anything else leaves the list unchanged (also an empty name, or a CR or LF in name or value).
HeaderChange ApplyHeaderLine(std::string& list, std::string_view name, std::string_view value,
                             std::uint32_t flags, bool emptyRemoves = false);

}  // namespace kelvari::http
