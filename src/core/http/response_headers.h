#pragma once
// Readings of a raw response header block that go beyond one header value: the reason phrase,
// the parts of Content-Disposition, the cookies a response sets, and where a redirect points.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvari::http {

// The reason phrase: the rest of the status line after the code ("Not Found").
std::string StatusTextOf(std::string_view headerBlock);

// "Content-Length:" as a 64-bit number; 0 when absent or not a number.
std::int64_t ContentLengthOf(std::string_view headerBlock);

// Of a Content-Disposition value: part 1 the disposition type (before the first ";"), part 2
// the text after "filename=" up to the next ";" (empty without one), any other part the whole.
std::string DispositionPart(std::string_view disposition, int part);

// Every cookie the response sets, each as "name=value;", joined by single spaces. A cookie
// without ";" on its line is left out, and so is one whose text ends in "=deleted;".
std::string CookiesOf(std::string_view headerBlock);

// The value one "Set-Cookie:" line gives the named cookie (up to its ";"); "" when none does.
std::string CookieValueOf(std::string_view headerBlock, std::string_view name);

// The Location target made absolute against the URL of the request that got it: "//host/x"
// takes the scheme, "/x" the scheme, host and port (always written), and "x" also the
// directory of the current path. Absolute targets, and every target when `absolute` is false,
// come back as they are.
std::string ResolveRedirect(std::string_view requestUrl, std::string_view location,
                            bool absolute = true);

}  // namespace kelvari::http
