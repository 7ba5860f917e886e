#include "service/router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/api/cipher.h"
#include "core/api/service_protocol.h"
#include "service/request_check.h"
#include "service/secrets.h"
#include "service/settings.h"
#include "service/stores.h"

namespace kelvari::service {
namespace {

// The port of a socket address, or -1.
int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Shuts the connection of the request down both ways, so that the client reads its end without
// a byte of an answer. cpp-httplib does not hand its socket to a handler, so the socket is the
// one of this process whose two ends are the request's ports; cpp-httplib closes it when its
// write fails.
void DropConnection(const httplib::Request& req) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace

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
    auto it = fields.find(std::string(key));
    return it == fields.end() ? std::string() : it->second;
}

std::optional<std::string> Call::Query(std::string_view key, bool plusIsSpace) const {
    return api::QueryValue(TargetQuery(request.target), key, plusIsSpace);
}

std::optional<std::string> Call::Secret(std::string_view key) const {
    auto it = fields.find(std::string(key));
    if (it == fields.end())
        return std::nullopt;
    if (it->second.empty())
        return std::string();
    // The client mixed its key with the hour of its own clock, which the signed timestamp
    // shows; that clock may be up to the timestamp tolerance away from ours, across an hour.
    if (auto stamp = api::ParamsTimestamp(fields)) {
        if (auto plain = api::OpenSessionField(it->second, xsrfToken, *stamp))
            return plain;
    }
    return api::OpenSessionField(it->second, xsrfToken, now);
}

Router::Router(httplib::Server& server, Stores& stores, const ServiceSettings& settings)
    : server_(server), stores_(stores), settings_(settings) {}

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
        case 500:
            return "服务器内部错误，请稍后重试";
        default:
            return status >= 500 ? "服务器暂时无法处理请求" : "请求被拒绝";
    }
}

void Router::Remember(const std::string& method, const std::string& pattern) {
    routes_.emplace_back(method, std::regex(pattern));
}

bool Router::Serves(const std::string& method, const std::string& path) const {
    const std::string& verb = method == "HEAD" ? std::string("GET") : method;
    for (const auto& [routeMethod, pattern] : routes_)
        if (routeMethod == verb && std::regex_match(path, pattern))
            return true;
    return false;
}

void Router::Get(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Remember("GET", pattern);
    server_.Get(pattern,
                [this, spec, handler](const httplib::Request& req, httplib::Response& res) {
                    Serve(spec, handler, req, {}, res);
                });
}

void Router::Delete(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Remember("DELETE", pattern);
    server_.Delete(pattern, WithBody(spec, std::move(handler)));
}

void Router::Post(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Remember("POST", pattern);
    server_.Post(pattern, WithBody(spec, std::move(handler)));
}

void Router::Put(const std::string& pattern, RouteSpec spec, RouteHandler handler) {
    Remember("PUT", pattern);
    server_.Put(pattern, WithBody(spec, std::move(handler)));
}

// Bodies are read here rather than by cpp-httplib, which would also parse a form body itself
// and refuse one over 8 KB; the size limit of the server (set_payload_max_length) still holds.
httplib::Server::HandlerWithContentReader Router::WithBody(RouteSpec spec, RouteHandler handler) {
    return [this, spec, handler](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
        std::string body;
        bool tooBig = false;
        bool read = reader([&](const char* data, std::size_t length) {
            if (body.size() + length > settings_.maxBodyBytes) {
                tooBig = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (!read || tooBig) {
            // cpp-httplib sets 413 itself when the announced length is over the limit.
            res.status = tooBig || res.status == 413 ? 413 : 400;
            res.set_content(StatusMessage(res.status), "text/plain; charset=utf-8");
            return;
        }
        Serve(spec, handler, req, std::move(body), res);
    };
}

void Router::Serve(const RouteSpec& spec, const RouteHandler& handler, const httplib::Request& req,
                   std::string body, httplib::Response& res) {
    Call call{req};
    call.now = clock_ ? clock_() : std::time(nullptr);
    for (std::size_t i = 1; i < req.matches.size(); ++i)
        call.match.push_back(req.matches[i].str());

    std::string xsrf = req.get_header_value("X-XSRF-TOKEN");
    if (IsTokenText(xsrf))
        call.xsrfToken = xsrf;

    std::string token = req.get_header_value("X-TOKEN");
    if (IsTokenText(token)) {
        // The idle time slides with each request; the lifetime counts from the login.
        std::time_t expiry = call.now + static_cast<std::time_t>(settings_.sessionMinutes) * 60;
        std::time_t createdAfter =
            call.now - static_cast<std::time_t>(settings_.sessionLifetimeMinutes) * 60;
        if (auto userId =
                stores_.sessions.TouchSession(Digest(token), call.now, expiry, createdAfter)) {
            call.user = stores_.accounts.UserById(*userId);
            if (call.user)
                call.sessionToken = token;
        }
    }
    if (spec.access == Access::Session && !call.user) {
        Call plain{req};  // nothing to envelope under
        Send(spec, plain, Reply::Text(401, StatusMessage(401)), res);
        return;
    }

    std::string signature = req.get_header_value("SIGN");
    if (!signature.empty()) {
        std::string_view text = req.method == "GET" ? TargetQuery(req.target) : body;
        CheckedFields checked =
            CheckSignedFields(text, signature, call.now, settings_.timestampTolerance);
        if (checked.result != FieldsCheck::Ok) {
            Send(spec, call,
                 Reply::Text(400, FieldsMessage(checked.result, settings_.timestampTolerance)),
                 res);
            return;
        }
        call.fields = std::move(checked.fields);
    } else if (spec.fields == Fields::Required) {
        Send(spec, call, Reply::Text(400, "请求缺少签名"), res);
        return;
    }
    Send(spec, call, handler(call), res);
}

void Router::Send(const RouteSpec& spec, const Call& call, Reply reply, httplib::Response& res) {
    if (reply.dropConnection) {
        DropConnection(call.request);
        res.status = 500;
        return;
    }
    res.status = reply.status;
    for (auto& [name, value] : reply.headers)
        res.set_header(name, value);
    if (spec.answer == Answer::Raw) {
        if (!reply.filePath.empty()) {
            std::shared_ptr<FILE> file(std::fopen(reply.filePath.c_str(), "rb"), [](FILE* f) {
                if (f)
                    std::fclose(f);
            });
            if (!file) {
                res.status = 404;
                res.set_content(StatusMessage(404), "text/plain; charset=utf-8");
                return;
            }
            res.set_content_provider(
                static_cast<std::size_t>(reply.fileSize), reply.contentType,
                [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    char chunk[64 * 1024];
                    std::size_t want = std::min(length, sizeof chunk);
                    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
                        return false;
                    std::size_t n = std::fread(chunk, 1, want, file.get());
                    return n > 0 && sink.write(chunk, n);
                });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
        return;
    }
    // An answer is enveloped exactly when it names the token it is enveloped under.
    std::string key;
    if (!reply.newSessionToken.empty()) {
        key = reply.newSessionToken;
        res.set_header("X-TOKEN", key);
    } else if (!call.sessionToken.empty() && !reply.sessionEnded) {
        key = call.sessionToken;
        res.set_header("X-TOKEN", key);
    } else if (!call.xsrfToken.empty()) {
        key = call.xsrfToken;
        res.set_header("X-XSRF-TOKEN", key);
    }
    if (key.empty()) {
        res.set_content(reply.body, reply.contentType);
        return;
    }
    res.set_content(api::EncryptBytes(reply.body, key), "text/plain; charset=utf-8");
}

}  // namespace kelvari::service
