/*
 * Compares and searches byte strings with only the ASCII letters A to Z folded to lower case, so
 * every other byte, including each byte of a UTF-8 sequence, must match exactly.
 */
#include "core/text/ascii_case.h"

namespace kelvari::text {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::size_t FindIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.empty() || haystack.size() < needle.size())
        return std::string_view::npos;
    // When `from` is past the last possible match start, the loop runs zero times and the result
    // is npos.
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (EqualsIgnoringCase(haystack.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

}  // namespace kelvari::text
