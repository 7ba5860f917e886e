#pragma once
// Full-width forms typed with a Chinese input method, turned into their ASCII forms.

#include <string>
#include <string_view>

namespace kelvari::text {

// Full-width digits, letters and ASCII punctuation (U+FF01..U+FF5E, the full-width comma among
// them) become ASCII; the ideographic space U+3000 becomes a blank. Everything else is kept.
std::string ToHalfWidth(std::string_view utf8);

}  // namespace kelvari::text
