#pragma once
// An HTTP server on a free loopback port for tests of a client: every GET, POST, PUT and DELETE
// goes to one handler, served on a thread of its own from construction until destruction.
//
//   LoopbackServer server([](const httplib::Request&, httplib::Response& res) { ... });
//   client.SetBaseUrl(server.BaseUrl());  // http://127.0.0.1:PORT/v2

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace kelvari::testing {

class LoopbackServer {
public:
    explicit LoopbackServer(httplib::Server::Handler handler) {
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Delete(".*", std::move(handler));
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket listens from bind_to_any_port on, so a client may connect at once; this waits
        // only for the accept loop to start, with a bound far above any machine's start-up.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!server_.is_running() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool IsRunning() const { return server_.is_running(); }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v2"; }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace kelvari::testing
