#include "service/service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>

#include <httplib.h>

#include "core/platform/files.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"
#include "service/demo.h"
#include "service/guarded_server.h"
#include "service/request_check.h"
#include "service/router.h"
#include "service/routes.h"
#include "service/stores.h"

namespace kelvari::service {

namespace {

ConnectionLimits LimitsOf(const ServiceSettings& settings) {
    ConnectionLimits limits;
    limits.perAddress = settings.connectionsPerAddress;
    limits.headSeconds = settings.headSeconds;
    limits.trustedProxy = settings.trustedProxy;
    return limits;
}

}  // namespace

struct Service::State {
    explicit State(ServiceSettings s) : settings(std::move(s)), server(LimitsOf(settings)) {}

    ServiceSettings settings;
    Database database;
    Stores stores{database};
    GuardedServer server;
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<Router> router;
    int port = 0;
};

namespace {

// Requests are short; more workers than cores keep idle keep-alive connections from holding
// up new ones, and four times the default connections of one address leave the others room.
constexpr std::size_t kWorkers = 64;

void SocketOptions(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The packaged cpp-httplib leaves Nagle on, which stalls each keep-alive answer by ~40 ms.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// One line per request on stderr: no query (it may hold a code or an address), no headers, no
// body, so no secret ever reaches the log; what the request chose is escaped (LogText).
void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    std::string line = text::FormatDateTime(text::CurrentLocalDateTime(), "yyyy-MM-dd HH:mm:ss") +
                       " " + LogText(req.remote_addr) + " " + LogText(req.method) + " " +
                       LogText(req.path) + " " + std::to_string(res.status) + "\n";
    std::fputs(line.c_str(), stderr);
}

// Refuses, before its body is read, a request no route answers, a body without a length
// (cpp-httplib holds no size limit for chunked bodies), and an announced length over the limit
// (which cpp-httplib would read through before refusing it).
httplib::Server::HandlerResponse GateRequest(const Router& router, std::size_t maxBodyBytes,
                                             const httplib::Request& req, httplib::Response& res) {
    int status = 0;
    const std::string length = req.get_header_value("Content-Length");
    if (req.has_header("Transfer-Encoding"))
        status = 411;
    else if (!router.Serves(req.method, req.path))
        status = 404;
    else if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
             (length.size() > 18 || std::stoull(length) > maxBodyBytes))
        status = 413;
    if (status == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    res.status = status;
    res.set_content(Router::StatusMessage(status), "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
}

std::string HostForUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

Service::Service(ServiceSettings settings) : state_(std::make_unique<State>(std::move(settings))) {}

Service::~Service() {
    Stop();
}

const ServiceSettings& Service::Settings() const {
    return state_->settings;
}

bool Service::Open(std::string& error) {
    State& s = *state_;
    s.context.reset(new ServiceContext{s.stores, s.settings,
                                       DataFolder(s.settings.dataFolder, s.settings.outbox)});
    if (!s.context->data.Prepare(error))
        return false;
    s.context->pluginSigner = PluginSigner::Open(s.settings.dataFolder, error);
    if (!s.context->pluginSigner)
        return false;
    if (!s.database.Open(s.settings.database, error))
        return false;
    if (s.settings.demo && s.database.IsEmpty() &&
        !SeedDemoWorld(s.stores, s.context->data, s.settings.passwordIterations, std::time(nullptr),
                       error))
        return false;

    s.router = std::make_unique<Router>(s.server, s.stores, s.settings);
    AddAccountRoutes(*s.router, *s.context);
    AddProductRoutes(*s.router, *s.context);
    AddPaymentRoutes(*s.router, *s.context);
    AddAddressRoutes(*s.router, *s.context);
    AddParcelRoutes(*s.router, *s.context);
    return true;
}

bool Service::Bind(std::string& error) {
    State& s = *state_;
    s.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.server.set_socket_options(SocketOptions);
    s.server.set_payload_max_length(s.settings.maxBodyBytes);
    s.server.set_keep_alive_max_count(1000);
    s.server.SetRequestGate([&s](const httplib::Request& req, httplib::Response& res) {
        if (!s.router)
            return httplib::Server::HandlerResponse::Unhandled;
        return GateRequest(*s.router, s.settings.maxBodyBytes, req, res);
    });
    s.server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Routes answer their own failures; only cpp-httplib's own refusals get a text here.
            if (!res.body.empty() || res.content_length_ > 0)
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(Router::StatusMessage(res.status), "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.server.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            std::fprintf(stderr, "internal error while serving %s %s\n",
                         LogText(req.method).c_str(), LogText(req.path).c_str());
            res.status = 500;
            res.set_content(Router::StatusMessage(500), "text/plain; charset=utf-8");
        });
    if (!s.settings.quiet)
        s.server.set_logger(LogRequest);

    if (s.settings.port == 0) {
        s.port = s.server.bind_to_any_port(s.settings.host);
    } else if (s.server.bind_to_port(s.settings.host, s.settings.port)) {
        s.port = s.settings.port;
    }
    if (s.port <= 0) {
        error = "cannot listen on " + s.settings.host + ":" + std::to_string(s.settings.port);
        return false;
    }
    std::string root(text::TrimTrailingCharsView(s.settings.publicUrl, "/"));
    if (root.ends_with("/v2"))
        root.resize(root.size() - 3);
    s.settings.publicRoot =
        root.empty() ? "http://" + HostForUrl(s.settings.host) + ":" + std::to_string(s.port)
                     : root;
    return true;
}

std::string Service::BaseUrl() const {
    return state_->settings.publicRoot + "/v2";
}

int Service::Port() const {
    return state_->port;
}

bool Service::Run() {
    return state_->server.listen_after_bind();
}

void Service::Stop() {
    if (state_ && state_->server.is_running())
        state_->server.stop();
}

}  // namespace kelvari::service
