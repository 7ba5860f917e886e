#pragma once
// Literal, case-sensitive replacement of every occurrence of a text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvari::text {

// Replaces every non-overlapping occurrence of `from`, scanning left to right; text put in by
// `to` is not searched again. An empty `from` changes nothing. Returns the number replaced.
std::size_t ReplaceAll(std::string& s, std::string_view from, std::string_view to);

}  // namespace kelvari::text
