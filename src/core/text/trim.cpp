/*
 * Trims UTF-8 text at both ends of ASCII blanks and the three-byte ideographic space, in any mix.
 * It also trims any bytes from a given set, and every result is a view into the caller's string.
 */
#include "core/text/trim.h"

namespace kelvari::text {
namespace {

// The UTF-8 bytes of U+3000.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool IsAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view TrimBlanksView(std::string_view s) {
    // Loops until neither kind of blank is at the front, so interleaved ASCII and ideographic
    // spaces all go.
    for (;;) {
        if (!s.empty() && IsAsciiBlank(s.front())) {
            s.remove_prefix(1);
        } else if (s.starts_with(kIdeographicSpace)) {
            s.remove_prefix(kIdeographicSpace.size());
        } else {
            break;
        }
    }
    for (;;) {
        if (!s.empty() && IsAsciiBlank(s.back())) {
            s.remove_suffix(1);
        } else if (s.ends_with(kIdeographicSpace)) {
            s.remove_suffix(kIdeographicSpace.size());
        } else {
            break;
        }
    }
    return s;
}

std::string TrimBlanks(std::string_view s) {
    return std::string(TrimBlanksView(s));
}

std::string_view TrimLeadingCharsView(std::string_view s, std::string_view chars) {
    const std::size_t first = s.find_first_not_of(chars);
    // When every byte is in `chars` the result is empty, and an empty `chars` leaves s unchanged.
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view TrimTrailingCharsView(std::string_view s, std::string_view chars) {
    const std::size_t last = s.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view TrimCharsView(std::string_view s, std::string_view chars) {
    return TrimTrailingCharsView(TrimLeadingCharsView(s, chars), chars);
}

}  // namespace kelvari::text
