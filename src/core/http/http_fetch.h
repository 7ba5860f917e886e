#pragma once
// One complete HTTP/1.1 exchange per call, and the small text routines both HTTP paths share:
// URL splitting, header lookup in a raw response header block and the status code.
//
//   std::string headers;
//   std::string body = HttpFetch("http://127.0.0.1:8640/v2/login",
//                                {.verb = "POST", .body = form, .responseHeaders = &headers});
//   if (StatusCode(headers) == 0) { /* no answer arrived */ }

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvari::http {

// Bits of FetchOptions::features.
inline constexpr int kFeatureNoCookies = 1;
inline constexpr int kFeatureNoRedirects = 2;
inline constexpr int kFeatureNoAuthentication = 4;
inline constexpr int kFeatureNoKeepAlive = 8;

struct FetchOptions {
    std::optional<std::string> verb;         // not given: "GET"; given: upper-cased
    std::string body;                        // empty: no request body
    std::optional<std::string> headerBlock;  // not given: the default header block; given: used
                                             // unchanged (may be empty)
    std::string* responseHeaders = nullptr;  // given when non-null: receives the raw response
                                             // header block
    int timeoutSeconds = 0;                  // 0: 30 s
    std::string proxy;                       // empty: no proxy
    int features = 0;  // bit mask: 1 cookies off, 2 redirects off, 4 authentication off,
                       // 8 keep-alive off
    std::size_t maxBodyBytes = 0;  // 0: kDefaultMaxBodyBytes; a longer body ends the exchange
    bool* bodyTooLarge = nullptr;  // given when non-null: whether the body was over the bound
};

// The most HttpFetch takes of a response body unless told otherwise: far above any answer of
// the service (a full page of orders is a few hundred kilobytes).
inline constexpr std::size_t kDefaultMaxBodyBytes = 16u << 20;

// Sends one request and returns the whole response body; empty on every failure (no connection,
// time-out, bad URL, a header line without a colon, out of memory, a body over the bound). Nothing
// is kept between calls: no connection, no cookies. Safe to call from several threads at once.
//
// The response header block is the one of the final response (after redirects), passed on as
// received: the status line first, every line ended by CR LF, then the empty line. It stays
// empty when no response arrived. For "HEAD" the result is the status code as a 4-byte
// little-endian integer.
//
// The timeout bounds name resolution plus connecting, and every wait for bytes to move while
// sending and receiving. A proxy is a URL "http://user:password@host:port"; user and password
// answer the proxy's authentication challenge (unless authentication is switched off).
std::string HttpFetch(const std::string& url, const FetchOptions& options = {});

// The value of the first header of the block named so (given with its colon,
// "Content-Length:"; the line must start with it, compared without case): the rest of that
// line, spaces trimmed. "" when absent.
std::string HeaderValue(std::string_view headerBlock, std::string_view nameWithColon);

// The code of the status line ("HTTP/1.1 404 Not Found" -> 404, any HTTP version); 0 when the
// block has no status line.
int StatusCode(std::string_view headerBlock);

struct UrlParts {
    std::string scheme, host;
    int port = 0;
    std::string user, password, path;
};

// Splits "scheme://user:password@host:port/path?query#fragment". The scheme is "https" or
// "http" (by the start of the URL, without case), or empty for anything else; the port is the
// one named, else 443 / 80 by scheme, else 0. The path is "/" followed by everything after host
// and port, query and fragment included. False when the URL names no host or a port that is
// not a number from 1 to 65535.
bool SplitUrl(std::string_view url, UrlParts& out);

// The same, with the fragment (after "#") and then the query (after "?") cut off the path into
// their own texts (without the separators).
bool SplitUrl(std::string_view url, UrlParts& out, std::string& query, std::string& fragment);

}  // namespace kelvari::http
