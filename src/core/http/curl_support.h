#pragma once
// What the fetch function and the request object share on top of libcurl: start-up of the
// library, turning a request header block into libcurl's header list, collecting the raw
// response header block, and the URLs libcurl is given.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "core/http/http_fetch.h"

namespace kelvari::http::detail {

// Initialises libcurl once per process (thread-safe).
void EnsureCurlReady();

// Owns a curl_slist.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList();
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;

    bool Append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Splits a header block at every CR and LF; empty lines are skipped. False when a line has no
// colon (the whole block is then refused, as a malformed block would be).
bool ForEachHeaderLine(std::string_view block, const auto& visit);

// True when the block has a line whose name (before the colon, trimmed) equals `name`,
// compared without case.
bool BlockNamesHeader(std::string_view block, std::string_view name);

// Fills `list` with the lines of the block, in order, followed by what keeps libcurl from
// adding headers the block does not ask for (its own Accept, Content-Type and Expect).
// `closeConnection` adds "Connection: close" unless the block names Connection.
bool BuildCurlHeaders(std::string_view block, bool closeConnection, CurlHeaderList& list);

// Collects the response header block of the last response seen on a transfer: on every status
// line it starts anew (interim 1xx answers and followed redirects are dropped), lines are stored
// with CR LF and the block ends with the empty line. Trailer lines after the body are ignored.
class ResponseHeaderCollector {
public:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    void Clear();
    // The latest block whose empty line has arrived.
    const std::string& Complete() const { return complete_; }
    bool HasComplete() const { return !complete_.empty(); }
    // True when the complete block is the answer the caller gets: not an interim 1xx answer and
    // not a redirect that libcurl goes on to follow.
    bool CompleteIsFinal(bool followRedirects) const;
    // Counts status lines; a new one means a new response began.
    int Responses() const { return responses_; }

private:
    std::string current_;
    std::string complete_;
    bool inBlock_ = false;
    int responses_ = 0;
};

// The URL libcurl requests: scheme (plain http when none), host, the port when named, and the
// path with spaces, control bytes and non-ASCII bytes percent-encoded.
std::string CurlUrl(const UrlParts& parts);

// The named proxy: scheme, "://", host, ":" and port.
std::string ProxyName(const UrlParts& proxy);

// True when the verb is an HTTP token (letters, digits and the few marks a method may hold).
bool IsValidVerb(std::string_view verb);

// Upper-cased verb; "GET" when empty.
std::string NormalizeVerb(std::string_view verb);

// Redirect targets libcurl may follow: from https only https, from http both.
const char* RedirectProtocols(std::string_view scheme, bool evenHttpsToHttp);

// ---------------------------------------------------------------------------------------------

bool ForEachHeaderLine(std::string_view block, const auto& visit) {
    std::size_t pos = 0;
    while (pos <= block.size()) {
        std::size_t end = block.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        if (!line.empty()) {
            if (line.find(':') == std::string_view::npos)
                return false;
            visit(line);
        }
        pos = end + 1;
    }
    return true;
}

}  // namespace kelvari::http::detail
