#include "service/service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>

#include <httplib.h>

#include "core/platform/files.h"
#include "core/text/date_time.h"
#include "service/demo.h"
#include "service/router.h"
#include "service/routes.h"
#include "service/store.h"

namespace kelvari::service {

struct Service::State {
    explicit State(ServiceSettings s) : settings(std::move(s)) {}

    ServiceSettings settings;
    Store store;
    httplib::Server server;
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<Router> router;
    int port = 0;
};

namespace {

// Requests are short; more workers than cores keep idle keep-alive connections from holding
// up new ones.
constexpr std::size_t kWorkers = 16;

void SocketOptions(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The packaged cpp-httplib leaves Nagle on, which stalls each keep-alive answer by ~40 ms.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// One line per request on stderr: no query (it may hold a code or an address), no headers, no
// body, so no secret ever reaches the log.
void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    std::string line = text::FormatDateTime(text::CurrentLocalDateTime(), "yyyy-MM-dd HH:mm:ss") +
                       " " + req.remote_addr + " " + req.method + " " + req.path + " " +
                       std::to_string(res.status) + "\n";
    std::fputs(line.c_str(), stderr);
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
    s.context.reset(new ServiceContext{s.store, s.settings,
                                       DataFolder(s.settings.dataFolder, s.settings.outbox)});
    if (!s.context->data.Prepare(error))
        return false;
    if (!s.store.Open(s.settings.database, error))
        return false;
    if (s.settings.demo && s.store.IsEmpty() &&
        !SeedDemoWorld(s.store, s.context->data, s.settings.passwordIterations, std::time(nullptr),
                       error))
        return false;

    s.router = std::make_unique<Router>(s.server, s.store, s.settings);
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
    s.server.set_read_timeout(10, 0);
    s.server.set_write_timeout(10, 0);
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
            std::fprintf(stderr, "internal error while serving %s %s\n", req.method.c_str(),
                         req.path.c_str());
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
    std::string root = s.settings.publicUrl;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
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
