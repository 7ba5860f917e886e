/*
 * Pulls single facts out of a raw header block (the status line and header lines joined by CRLF)
 * by plain text search, not through a parsed header map. Header names are found case-insensitively
 * together with their colon. CookieValueOf takes the first match, while CookiesOf walks every
 * Set-Cookie line. CookieEnd keeps a cookie's value from running on into the next header line.
 * ResolveRedirect relies on SplitUrl from the fetch code for the request's scheme, host, port and
 * path.
 */
#include "core/http/response_headers.h"

#include "core/text/ascii_case.h"
#include "core/text/trim.h"

#include <cctype>

#include "core/http/http_fetch.h"

namespace kelvari::http {
namespace {

// The ";" that closes a cookie, searched only up to the end of its own line.
std::size_t CookieEnd(std::string_view block, std::size_t from) {
    const std::size_t lineEnd = block.find("\r\n", from);
    const std::size_t semicolon = block.find(';', from);
    // Both searches start at `from`. A ';' that lies past the line's CRLF belongs to a later
    // header, so it is rejected. When no CRLF follows at all, any ';' counts.
    if (semicolon == std::string_view::npos ||
        (lineEnd != std::string_view::npos && semicolon > lineEnd))
        return std::string_view::npos;
    return semicolon;
}

}  // namespace

std::string StatusTextOf(std::string_view headerBlock) {
    // The status line is everything before the first CRLF, or the whole block if there is none.
    // For "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, which gives "Not
    // Found".
    const std::string_view line = headerBlock.substr(0, headerBlock.find("\r\n"));
    const std::size_t codeStart = line.find(' ');
    if (codeStart == std::string_view::npos)
        return {};
    // A status line with no second space, such as "HTTP/1.1 200", has no reason phrase and yields
    // "".
    const std::size_t reasonStart = line.find(' ', codeStart + 1);
    if (reasonStart == std::string_view::npos)
        return {};
    return std::string(text::TrimCharsView(line.substr(reasonStart + 1), " "));
}

std::int64_t ContentLengthOf(std::string_view headerBlock) {
    const std::string text = HeaderValue(headerBlock, "Content-Length:");
    std::int64_t value = 0;
    // Digits are read from the start of the value and reading stops at the first non-digit, so
    // "123abc" gives 123 and a leading sign gives 0. The guard stops before value * 10 + 9 could
    // pass INT64_MAX, and the digits read so far are kept.
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string DispositionPart(std::string_view disposition, int part) {
    if (part == 1)
        return std::string(disposition.substr(0, disposition.find(';')));
    if (part == 2) {
        // The search ignores case, so "FileName=" matches too; 9 is the length of "filename=". The
        // text comes back raw, so the quotes in filename="a.zip" stay in the result.
        const std::size_t at = text::FindIgnoringCase(disposition, "filename=");
        if (at == std::string_view::npos)
            return {};
        std::string_view name = disposition.substr(at + 9);
        return std::string(name.substr(0, name.find(';')));
    }
    // Every part number other than 1 and 2, including 0, gives the whole value unchanged.
    return std::string(disposition);
}

std::string CookiesOf(std::string_view headerBlock) {
    constexpr std::string_view kSetCookie = "Set-Cookie:";
    std::string out;
    std::size_t pos = 0;
    while ((pos = text::FindIgnoringCase(headerBlock, kSetCookie, pos)) != std::string_view::npos) {
        // pos always moves past the matched name before the next search. A Set-Cookie with no ';'
        // on its line is therefore skipped without looping forever.
        pos += kSetCookie.size();
        const std::size_t end = CookieEnd(headerBlock, pos);
        if (end == std::string_view::npos)
            continue;
        // end + 1 keeps the ';' itself, so each cookie ends in "name=value;". Only the blanks
        // after the colon are trimmed.
        std::string_view cookie = headerBlock.substr(pos, end + 1 - pos);
        cookie = text::TrimLeadingCharsView(cookie, " ");
        // A cookie counts as deleted only when "=deleted" sits right before its first ';'.
        if (cookie.ends_with("=deleted;"))
            continue;
        out.append(cookie).append(" ");
    }
    return std::string(text::TrimCharsView(out, " "));
}

std::string CookieValueOf(std::string_view headerBlock, std::string_view name) {
    // The spaced form is tried first. Each needle ends in "=", so the name "id" does not match a
    // line setting "idx".
    for (const std::string_view prefix : {"Set-Cookie: ", "Set-Cookie:"}) {
        const std::string needle = std::string(prefix) + std::string(name) + "=";
        const std::size_t at = text::FindIgnoringCase(headerBlock, needle);
        if (at == std::string_view::npos)
            continue;
        const std::size_t valueStart = at + needle.size();
        const std::size_t end = CookieEnd(headerBlock, valueStart);
        // A match whose value has no ';' on its line gives "", and the other prefix is not tried.
        if (end == std::string_view::npos)
            return {};
        return std::string(headerBlock.substr(valueStart, end - valueStart));
    }
    return {};
}

std::string ResolveRedirect(std::string_view requestUrl, std::string_view location, bool absolute) {
    // An empty Location, or absolute == false, passes straight through before any parsing.
    if (location.empty() || !absolute)
        return std::string(location);
    // Anything that starts with "http" in any case, "https" included, is taken as already
    // absolute.
    if (text::FindIgnoringCase(location.substr(0, 4), "http") == 0)
        return std::string(location);
    UrlParts parts;
    std::string query, fragment;
    if (!SplitUrl(requestUrl, parts, query, fragment))
        return std::string(location);
    const std::string scheme = parts.scheme.empty() ? "http" : parts.scheme;
    if (location.starts_with("//"))
        return scheme + ":" + std::string(location);
    const std::string origin = scheme + "://" + parts.host + ":" + std::to_string(parts.port);
    if (location.starts_with('/'))
        return origin + std::string(location);
    // The directory is everything up to and including the last '/' of the path; a path without '/'
    // gives npos + 1 = 0, an empty directory. With the path "/a/b.html" and the target "c.html",
    // the result ends in "/a/c.html".
    const std::string directory = parts.path.substr(0, parts.path.rfind('/') + 1);
    return origin + directory + std::string(location);
}

}  // namespace kelvari::http
