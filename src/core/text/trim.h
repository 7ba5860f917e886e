#pragma once
// Removal of leading and trailing blanks, as used for typed fields and for Config.ini lines.

#include <string>
#include <string_view>

namespace kelvari::text {

// Blanks are the ASCII space, tab, CR, LF, vertical tab, form feed and the ideographic space
// U+3000 (the full-width space of Chinese input methods).
std::string_view TrimBlanksView(std::string_view s);
std::string TrimBlanks(std::string_view s);

}  // namespace kelvari::text
