/*
 * Assembles the service: State owns the settings, the database and the stores, plus the context,
 * router and front built on them. Calls must come in order Open, then Bind, then Run. Open
 * prepares the data folder, the plugin signer and the database, seeds the demo data into an empty
 * database when asked, registers each route group and builds the HTTP front. Bind starts listening
 * and fixes the public root that URLs are built from. Run serves until Stop.
 */
#include "service/service.h"

#include <cstdio>
#include <iostream>

#include "core/platform/files.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"
#include "service/demo.h"
#include "service/http_front.h"
#include "service/request_check.h"
#include "service/router.h"
#include "service/routes.h"
#include "service/stores.h"

namespace kelvari::service {

namespace {

// Requests are short; more workers than cores keep a few slow routes from holding up the rest,
// and an eighth of them per client address leaves the others room.
constexpr int kWorkers = 64;

// Every limit except the two worker counts comes from settings; workerShare works out to 64 / 8 =
// 8.
FrontLimits LimitsOf(const ServiceSettings& settings) {
    FrontLimits limits;
    limits.perAddress = settings.connectionsPerAddress;
    limits.headSeconds = settings.headSeconds;
    limits.requestSeconds = settings.requestSeconds;
    limits.minBodyBytesPerSecond = settings.minBodyRate;
    limits.maxBodyBytes = settings.maxBodyBytes;
    limits.workers = kWorkers;
    limits.workerShare = kWorkers / 8;
    limits.trustedProxy = settings.trustedProxy;
    return limits;
}

}  // namespace

// Declaration order matters. database is built before stores{database}, and it is destroyed in
// reverse, so the front goes before the router it was given and the router before the context.
struct Service::State {
    explicit State(ServiceSettings s) : settings(std::move(s)) {}

    ServiceSettings settings;
    Database database;
    Stores stores{database};
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<Router> router;
    std::unique_ptr<HttpFront> front;
    int port = 0;
};

namespace {

// One line per request on stderr: no query (it may hold a code or an address), no headers, no
// body, so no secret ever reaches the log; what the request chose is escaped (LogText).
void LogRequest(const HttpRequest& req, int status) {
    std::string line = text::FormatDateTime(text::CurrentLocalDateTime(), "yyyy-MM-dd HH:mm:ss") +
                       " " + LogText(req.remoteAddress) + " " + LogText(req.method) + " " +
                       LogText(req.path) + " " + std::to_string(status) + "\n";
    std::fputs(line.c_str(), stderr);
}

// An IPv6 literal contains ':' and needs brackets in a URL, so ::1 becomes [::1].
std::string HostForUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

Service::Service(ServiceSettings settings) : state_(std::make_unique<State>(std::move(settings))) {}

Service::~Service() {
    // The front stops before State and the router it serves are destroyed.
    Stop();
}

const ServiceSettings& Service::Settings() const {
    return state_->settings;
}

bool Service::Open(std::string& error) {
    State& s = *state_;
    // The context refers to the stores and settings held in this same State.
    s.context.reset(new ServiceContext{s.stores, s.settings,
                                       DataFolder(s.settings.dataFolder, s.settings.outbox)});
    if (!s.context->data.Prepare(error))
        return false;
    s.context->pluginSigner = PluginSigner::Open(s.settings.dataFolder, error);
    if (!s.context->pluginSigner)
        return false;
    if (!s.database.Open(s.settings.database, error))
        return false;
    // Seeding only when the database is empty keeps a restart from seeding again over existing
    // data.
    if (s.settings.demo && s.database.IsEmpty() &&
        !SeedDemoWorld(s.stores, s.context->data, s.settings.passwordIterations, std::time(nullptr),
                       error))
        return false;

    // Routes are registered only once the database is open and any seeding is done.
    s.router = std::make_unique<Router>(s.stores, s.settings);
    AddAccountRoutes(*s.router, *s.context);
    AddProductRoutes(*s.router, *s.context);
    AddPaymentRoutes(*s.router, *s.context);
    AddAddressRoutes(*s.router, *s.context);
    AddParcelRoutes(*s.router, *s.context);
    s.front = std::make_unique<HttpFront>(LimitsOf(s.settings), *s.router);
    // With quiet set, no logger is installed and requests go unlogged.
    if (!s.settings.quiet)
        s.front->SetLogger(LogRequest);
    return true;
}

bool Service::Bind(std::string& error) {
    State& s = *state_;
    if (!s.front) {
        error = "the service is not open";
        return false;
    }
    if (!s.front->Bind(s.settings.host, s.settings.port, error))
        return false;
    s.port = s.front->Port();
    std::string root(text::TrimTrailingCharsView(s.settings.publicUrl, "/"));
    if (root.ends_with("/v2"))
        root.resize(root.size() - 3);
    // With no public URL, the root uses the bound port. This matters for port 0, where only the
    // front knows the port actually taken.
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
    // Also returns false when Open never built a front.
    return state_->front && state_->front->Run();
}

void Service::Stop() {
    // Does nothing when Open never built a front.
    if (state_ && state_->front)
        state_->front->Stop();
}

}  // namespace kelvari::service
