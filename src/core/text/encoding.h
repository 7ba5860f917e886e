#pragma once
// Conversions between the program's internal UTF-8 and "local text", the GB18030 bytes used
// for Config.ini, the daily logs, text exports and every length counted in bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvari::text {

// UTF-8 to GB18030. Bytes that are not valid UTF-8 become '?'.
std::string Utf8ToLocal(std::string_view utf8);

// GB18030 (and so GBK and ASCII) to UTF-8. Bytes that do not form a GB18030 character become
// U+FFFD.
std::string LocalToUtf8(std::string_view local);

// True when the bytes are strictly valid UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Text read from a file the user chose: a UTF-8 byte-order mark is dropped, strictly valid UTF-8
// is taken as it is, anything else is read as GB18030.
std::string DecodeImportedText(std::string_view bytes);

// Decodes the UTF-8 sequence that begins at s[i] (i < s.size()) into `codePoint`; returns its
// length in bytes, or 0 when it is not strictly valid UTF-8.
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& codePoint);

// Appends the UTF-8 form of one code point (below U+110000).
void AppendUtf8(std::string& out, char32_t codePoint);

// The length of UTF-8 text once written as local text: ASCII counts 1, a Chinese character 2.
std::size_t LocalByteLength(std::string_view utf8);

}  // namespace kelvari::text
