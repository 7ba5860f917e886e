#pragma once
// Comparisons that ignore the case of ASCII letters, as header names and URL schemes need.

#include <cstddef>
#include <string_view>

namespace kelvari::text {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix);
// The position of the first occurrence at or after `from`; npos when there is none or the
// needle is empty.
std::size_t FindIgnoringCase(std::string_view haystack, std::string_view needle,
                             std::size_t from = 0);

}  // namespace kelvari::text
