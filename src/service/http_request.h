#pragma once
// One HTTP request as the routes see it: the head the front read, the client it came from, and
// the body (read only for routes that take one).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvari::service {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: "/v2/agent?name=x"
    std::string path;    // the target without its query, percent-decoded: "/v2/agent"
    std::vector<std::pair<std::string, std::string>> headers;
    // The client: the peer's address, or the trusted proxy's X-Real-IP.
    std::string remoteAddress;
    std::string body;

    // The first header of that name (names compare without case); "" when there is none.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

// The path part of a request target, with %XX escapes decoded ('+' stays as it is).
std::string DecodeTargetPath(std::string_view target);

}  // namespace kelvari::service
