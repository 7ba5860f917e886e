#pragma once
// The service's request handling behind the HTTP front: every route states whether it needs a
// session and a signed parameter set, and whether its answer is an API answer (enveloped under
// the session or xsrf token when the request carries one) or a raw file or page. The router
// does the checks before a route runs and the envelope after it, so the routes only see
// verified fields and a known account.

#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/protocol.h"
#include "service/account_store.h"
#include "service/http_request.h"

namespace kelvari::service {

struct ServiceSettings;
struct Stores;

// What a route answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // A file to send instead of the body (raw routes), with its length known up front.
    std::string filePath;
    std::int64_t fileSize = 0;
    // Login: the answer goes under this new session token.
    std::string newSessionToken;
    // Logout: the session is gone, so the answer is plain.
    bool sessionEnded = false;
    // Close the connection without answering (the drop-order-answer fault).
    bool dropConnection = false;

    static Reply Text(int status, std::string text);
    static Reply Json(int status, std::string json);
    static Reply Html(int status, std::string html);
};

// One request as a route sees it.
struct Call {
    const HttpRequest& request;
    std::time_t now = 0;
    api::Params fields;              // the verified signed fields; empty when none were sent
    std::string xsrfToken;           // X-XSRF-TOKEN when it has the form of a token
    std::string sessionToken;        // X-TOKEN of a live session
    std::optional<User> user;        // that session's account
    std::vector<std::string> match;  // the route pattern's groups

    // A signed field; "" when absent.
    std::string Field(std::string_view key) const;
    // A value of the query written into the path (not signed).
    std::optional<std::string> Query(std::string_view key, bool plusIsSpace = false) const;
    // An (enc) field opened with the xsrf token's key; nullopt when it is missing or does not
    // open. An empty field reads as "".
    std::optional<std::string> Secret(std::string_view key) const;
};

enum class Access { Public, Session };
enum class Fields { Optional, Required };
enum class Answer { Api, Raw };

struct RouteSpec {
    Access access = Access::Public;
    Fields fields = Fields::Optional;
    Answer answer = Answer::Api;
};

using RouteHandler = std::function<Reply(Call&)>;

class Router {
public:
    Router(Stores& stores, const ServiceSettings& settings);

    void Get(const std::string& pattern, RouteSpec spec, RouteHandler handler);
    void Post(const std::string& pattern, RouteSpec spec, RouteHandler handler);
    void Put(const std::string& pattern, RouteSpec spec, RouteHandler handler);
    void Delete(const std::string& pattern, RouteSpec spec, RouteHandler handler);
    // The clock requests are served by (tests step it); the system's by default.
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

    // Whether a route answers this method ("HEAD" as "GET") and path.
    bool Serves(const std::string& method, const std::string& path) const;
    // The route that answers this method ("HEAD" as "GET") and path; -1 when none does.
    int Find(const std::string& method, const std::string& path) const;
    // Whether the route takes a request body (POST, PUT, DELETE); GET routes never do.
    bool ReadsBody(int route) const;
    // Runs the route for the request (found with Find) and gives the answer as it is sent:
    // enveloped, with its headers; a raw file answer keeps its path.
    Reply Answer(int route, const HttpRequest& request) const;

    // The answer for a request the front refused before any route (unknown path, body over
    // the limit, malformed request): a Chinese message, plain.
    static std::string StatusMessage(int status);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteSpec spec;
        RouteHandler handler;
    };

    void Add(const std::string& method, const std::string& pattern, RouteSpec spec,
             RouteHandler handler);
    Reply Serve(const Route& route, const HttpRequest& req, std::vector<std::string> match) const;
    Reply Send(const RouteSpec& spec, const Call& call, Reply reply) const;

    std::vector<Route> routes_;
    Stores& stores_;
    const ServiceSettings& settings_;
    std::function<std::time_t()> clock_;
};

}  // namespace kelvari::service
