/*
 * Maps a method and path to a registered handler and runs each request through a fixed sequence:
 * session lookup from X-TOKEN, the access check, signed-field verification, the handler, then
 * Send, which encrypts API answers under a token. Routes are tried in registration order by full
 * regex match, and HEAD is served by GET routes. Call carries the per-request state handlers read:
 * time, regex groups, user, tokens and fields.
 */
#include "service/router.h"

#include "core/api/cipher.h"
#include "core/api/service_protocol.h"
#include "service/request_check.h"
#include "service/secrets.h"
#include "service/settings.h"
#include "service/stores.h"

namespace kelvari::service {

Reply Reply::Text(int status, std::string text) {
    Reply r;
    r.status = status;
    r.body = std::move(text);
    return r;
}

Reply Reply::Json(int status, std::string json) {
    Reply r;
    r.status = status;
    r.body = std::move(json);
    r.contentType = "application/json; charset=utf-8";
    return r;
}

Reply Reply::Html(int status, std::string html) {
    Reply r;
    r.status = status;
    r.body = std::move(html);
    r.contentType = "text/html; charset=utf-8";
    return r;
}

std::string Call::Field(std::string_view key) const {
    // A missing key and an empty value both give "".
    auto it = fields.find(std::string(key));
    return it == fields.end() ? std::string() : it->second;
}

// Reads the raw query of the target, not the signed fields.
std::optional<std::string> Call::Query(std::string_view key, bool plusIsSpace) const {
    return api::QueryValue(TargetQuery(request.target), key, plusIsSpace);
}

std::optional<std::string> Call::Secret(std::string_view key) const {
    auto it = fields.find(std::string(key));
    if (it == fields.end())
        return std::nullopt;
    // An empty value is returned as it is, without trying to open it.
    if (it->second.empty())
        return std::string();
    // The client mixed its key with the hour of its own clock, which the signed timestamp
    // shows; that clock may be up to the timestamp tolerance away from ours, across an hour.
    if (auto stamp = api::ParamsTimestamp(fields)) {
        if (auto plain = api::OpenSessionField(it->second, xsrfToken, *stamp))
            return plain;
    }
    // Used when there is no timestamp or opening under its hour failed.
    return api::OpenSessionField(it->second, xsrfToken, now);
}

Router::Router(Stores& stores, const ServiceSettings& settings)
    : stores_(stores), settings_(settings) {}

std::string Router::StatusMessage(int status) {
    switch (status) {
        case 400:
            return "请求格式错误";
        case 401:
            return "登录已失效，请重新登录";
        case 404:
            return "请求的地址不存在";
        case 405:
            return "不支持的请求方式";
        case 411:
            return "请求须注明内容长度";
        case 413:
            return "请求内容过大";
        case 414:
            return "请求地址过长";
        case 416:
            return "请求的范围无效";
        case 431:
            return "请求头过大";
        case 500:
            return "服务器内部错误，请稍后重试";
        default:
            // Codes not listed get a generic text chosen by class.
            return status >= 500 ? "服务器暂时无法处理请求" : "请求被拒绝";
    }
}

void Router::Add(const std::string& method, const std::string& pattern, RouteSpec spec,
                 RouteHandler handler) {
    // Each pattern is compiled once here; an invalid one throws std::regex_error at registration.
    routes_.push_back({method, std::regex(pattern), spec, std::move(handler)});
}

int Router::Find(const std::string& method, const std::string& path) const {
    const std::string& verb = method == "HEAD" ? std::string("GET") : method;
    // The first match in registration order wins, so an earlier broader pattern shadows later
    // ones.
    for (std::size_t i = 0; i < routes_.size(); ++i)
        if (routes_[i].method == verb && std::regex_match(path, routes_[i].pattern))
            return static_cast<int>(i);
    return -1;
}

bool Router::Serves(const std::string& method, const std::string& path) const {
    return Find(method, path) >= 0;
}

bool Router::ReadsBody(int route) const {
    // Only GET routes, and so also HEAD requests, skip the body; an index out of range throws
    // std::out_of_range.
    return routes_.at(static_cast<std::size_t>(route)).method != "GET";
}

void Router::Get(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Add("GET", pattern, spec, std::move(handler));
}

void Router::Delete(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Add("DELETE", pattern, spec, std::move(handler));
}

void Router::Post(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Add("POST", pattern, spec, std::move(handler));
}

void Router::Put(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Add("PUT", pattern, spec, std::move(handler));
}

Reply Router::Answer(int route, const HttpRequest& request) const {
    const Route& chosen = routes_.at(static_cast<std::size_t>(route));
    std::smatch groups;
    std::vector<std::string> match;
    // Group 0 is the whole path, so captures start at 1; a path that does not match leaves the
    // list empty.
    if (std::regex_match(request.path, groups, chosen.pattern))
        for (std::size_t i = 1; i < groups.size(); ++i)
            match.push_back(groups[i].str());
    return Serve(chosen, request, std::move(match));
}

Reply Router::Serve(const Route& route, const HttpRequest& req,
                    std::vector<std::string> match) const {
    const RouteSpec& spec = route.spec;
    Call call{req};
    // An injected clock_ replaces the system time when set.
    call.now = clock_ ? clock_() : std::time(nullptr);
    call.match = std::move(match);

    std::string xsrf = req.Header("X-XSRF-TOKEN");
    // A header failing IsTokenText is treated as absent.
    if (IsTokenText(xsrf))
        call.xsrfToken = xsrf;

    std::string token = req.Header("X-TOKEN");
    if (IsTokenText(token)) {
        // The idle time slides with each request; the lifetime counts from the login.
        std::time_t expiry = call.now + static_cast<std::time_t>(settings_.sessionMinutes) * 60;
        std::time_t createdAfter =
            call.now - static_cast<std::time_t>(settings_.sessionLifetimeMinutes) * 60;
        if (auto userId =
                stores_.sessions.TouchSession(Digest(token), call.now, expiry, createdAfter)) {
            call.user = stores_.accounts.UserById(*userId);
            // The token is kept for enveloping only when its user still loads.
            if (call.user)
                call.sessionToken = token;
        }
    }
    if (spec.access == Access::Session && !call.user) {
        Call plain{req};  // nothing to envelope under
        // The fresh Call holds no token, so Send returns this 401 unencrypted.
        return Send(spec, plain, Reply::Text(401, StatusMessage(401)));
    }

    std::string signature = req.Header("SIGN");
    // A signed request is verified whatever the spec says; an unsigned one is refused only when
    // fields are required, and otherwise the handler sees no fields.
    if (!signature.empty()) {
        // GET signs its query, other methods their body.
        std::string_view text = req.method == "GET" ? TargetQuery(req.target) : req.body;
        CheckedFields checked =
            CheckSignedFields(text, signature, call.now, settings_.timestampTolerance);
        if (checked.result != FieldsCheck::Ok) {
            return Send(
                spec, call,
                Reply::Text(400, FieldsMessage(checked.result, settings_.timestampTolerance)));
        }
        call.fields = std::move(checked.fields);
    } else if (spec.fields == Fields::Required) {
        return Send(spec, call, Reply::Text(400, "请求缺少签名"));
    }
    return Send(spec, call, route.handler(call));
}

// Raw answers go out as the route made them (a file is streamed by the front); API answers
// are enveloped exactly when they name the token they are enveloped under.
Reply Router::Send(const RouteSpec& spec, const Call& call, Reply reply) const {
    // Dropped connections and raw answers bypass the token headers and encryption.
    if (reply.dropConnection || spec.answer == Answer::Raw)
        return reply;
    std::string key;
    // Key order: a newly issued session token, then the request's session unless the reply ended
    // it, then the XSRF token; the header added names which key the client must use.
    if (!reply.newSessionToken.empty()) {
        key = reply.newSessionToken;
        reply.headers.emplace_back("X-TOKEN", key);
    } else if (!call.sessionToken.empty() && !reply.sessionEnded) {
        key = call.sessionToken;
        reply.headers.emplace_back("X-TOKEN", key);
    } else if (!call.xsrfToken.empty()) {
        key = call.xsrfToken;
        reply.headers.emplace_back("X-XSRF-TOKEN", key);
    }
    // Without any key the body goes out as the handler made it.
    if (key.empty())
        return reply;
    // Once encrypted, the body goes out as text/plain whatever type the handler had set.
    reply.body = api::EncryptBytes(reply.body, key);
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

}  // namespace kelvari::service
