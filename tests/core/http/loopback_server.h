#pragma once
// A small HTTP server on 127.0.0.1 with an ephemeral port, for tests that must see the exact
// bytes a client sends and control every byte of the answer (pauses, silence, early close).
// Each connection is served on its own thread; every loop watches the stop flag, so the server
// always ends with the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvari::http::testing {

struct SeenRequest {
    std::string raw;   // head and body exactly as received
    std::string head;  // request line and header lines, up to and including the empty line
    std::string body;
    int connection = 0;  // 1 for the first connection accepted
};

struct Reply {
    std::vector<std::string> pieces;  // written in order
    int pauseMs = 0;                  // before every piece after the first
    bool silent = false;              // write nothing; hold the connection open
    bool close = false;               // close the connection after the reply
};

// "HTTP/1.1 200 OK" + header lines (each ending in CR LF) + Content-Length + body.
inline std::string RawResponse(std::string_view statusLine, std::string_view headerLines,
                               std::string_view body, bool withLength = true) {
    std::string out(statusLine);
    out += "\r\n";
    out += headerLines;
    if (withLength)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

inline Reply Answer(std::string_view statusLine, std::string_view headerLines,
                    std::string_view body) {
    return Reply{{RawResponse(statusLine, headerLines, body)}};
}

class LoopbackServer {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (auto& t : workers_)
            t.join();
        ::close(listener_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string Url(std::string_view pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
    }
    std::string HostHeader() const { return "Host: 127.0.0.1:" + std::to_string(port_); }

    std::vector<SeenRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int Connections() const { return connections_.load(); }
    // Every byte received on a connection (1-based), HTTP or not.
    std::string ConnectionBytes(int connection) const {
        std::lock_guard lock(mutex_);
        return connection >= 1 && connection <= static_cast<int>(received_.size())
                   ? received_[connection - 1]
                   : std::string();
    }

private:
    static constexpr int kSliceMs = 20;
    static constexpr int kMaxConnections = 64;

    void AcceptLoop() {
        while (!stop_ && connections_ < kMaxConnections) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, kSliceMs) <= 0)
                continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int number = ++connections_;
            {
                std::lock_guard lock(mutex_);
                received_.emplace_back();
            }
            workers_.emplace_back([this, fd, number] {
                Serve(fd, number);
                ::close(fd);
            });
        }
    }

    // Waits for readable data in slices; false when the server stops first.
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kSliceMs) > 0)
                return true;
        }
        return false;
    }

    static std::size_t ContentLength(std::string_view head) {
        std::string lower(head);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return 0;
        return std::stoul(lower.substr(at + 17));
    }

    void Serve(int fd, int number) {
        std::string buffer;
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!Receive(fd, number, buffer))
                    return;
            }
            SeenRequest request;
            request.connection = number;
            request.head = buffer.substr(0, headEnd + 4);
            const std::size_t length = ContentLength(request.head);
            while (buffer.size() < headEnd + 4 + length)
                if (!Receive(fd, number, buffer))
                    return;
            request.body = buffer.substr(headEnd + 4, length);
            request.raw = buffer.substr(0, headEnd + 4 + length);
            buffer.erase(0, headEnd + 4 + length);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Reply reply = handler_(request);
            if (reply.silent) {
                // Hold on until the client gives up (it closes) or the server stops.
                std::string ignored;
                while (Receive(fd, number, ignored)) {
                }
                return;
            }
            for (std::size_t i = 0; i < reply.pieces.size() && !stop_; ++i) {
                if (i > 0 && reply.pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
                if (!SendAll(fd, reply.pieces[i]))
                    return;
            }
            if (reply.close)
                return;
        }
    }

    bool Receive(int fd, int number, std::string& buffer) {
        if (!WaitReadable(fd))
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        received_[number - 1].append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static bool SendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched only by the acceptor and the destructor
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    std::vector<std::string> received_;
};

}  // namespace kelvari::http::testing
