#pragma once
// A loopback HTTP server for fault tests: every request, whatever its path, gets the status,
// headers and body set last, after an optional delay. Runs on a thread of its own from the
// constructor to the destructor.
// Order requests of 100 rows are far longer than cpp-httplib's default bound for form bodies.
#ifndef CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH
#define CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH (16 * 1024 * 1024)
#endif
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvari::testing {

class ScriptedServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};
    };

    ScriptedServer() {
        auto handler = [this](const httplib::Request&, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            ++requests_;
            // The delay ends early when the server stops, so the destructor is never held up.
            const auto until = std::chrono::steady_clock::now() + answer.delay;
            while (std::chrono::steady_clock::now() < until && !stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers)
                response.set_header(name, value);
            response.set_content(std::move(answer.body), "text/html; charset=utf-8");
        };
        // Enough threads that an answer held back does not hold up the next request.
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        const std::string any = R"(/.*)";
        server_.Get(any, handler);
        server_.Post(any, handler);
        server_.Put(any, handler);
        server_.Delete(any, handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from the bind on; connections wait until the loop takes them.
        if (port_ > 0)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~ScriptedServer() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Started() const { return port_ > 0; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v2"; }
    int Requests() const { return requests_; }

    void Set(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mutex_;
    Answer answer_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace kelvari::testing
