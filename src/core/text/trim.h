#pragma once
// Removal of leading and trailing blanks, as used for typed fields and for Config.ini lines, and
// of a given set of characters.

#include <string>
#include <string_view>

namespace kelvari::text {

// Blanks are the ASCII space, tab, CR, LF, vertical tab, form feed and the ideographic space
// U+3000 (the full-width space of Chinese input methods).
std::string_view TrimBlanksView(std::string_view s);
std::string TrimBlanks(std::string_view s);

// s without the leading and trailing bytes that occur in `chars`: for protocol texts whose
// blanks the protocol fixes (" " in header values, " \t" in header lines, "\r\n" at line ends).
std::string_view TrimCharsView(std::string_view s, std::string_view chars);
std::string_view TrimLeadingCharsView(std::string_view s, std::string_view chars);
std::string_view TrimTrailingCharsView(std::string_view s, std::string_view chars);

}  // namespace kelvari::text
