#include "service/guarded_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kelvari::service {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(250);
// How long a connection over its address's limit waits for a place.
constexpr auto kSlotWait = std::chrono::seconds(2);

// One accepted connection, as the worker serving it sees it.
struct Connection {
    std::string peer;
    int peerPort = 0;
    bool fromProxy = false;
    Clock::time_point idleDeadline;  // for the first byte of the next request
    Clock::time_point headDeadline;  // for the whole head
    bool started = false;            // a byte of the current request has come
    bool headDone = false;           // the current request's head is in
    bool expired = false;            // the head did not arrive in time: close without an answer
    bool closeAfter = false;         // a refused request announced a body: close after the answer
};

// The connection the current worker thread serves (set while it serves one).
thread_local Connection* currentConnection = nullptr;

bool NumericAddress(const sockaddr* address, socklen_t length, std::string& ip, int& port) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(address, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    ip = host.data();
    port = std::atoi(service.data());
    return true;
}

void PeerAddress(int sock, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        NumericAddress(reinterpret_cast<sockaddr*>(&address), length, ip, port);
}

// Waits until the socket can be read (or written), the deadline passes, or the server stops
// (for reads); false unless it is ready.
bool WaitReady(int sock, short events, Clock::time_point deadline,
               const std::atomic<socket_t>* listening) {
    for (;;) {
        if (listening && *listening == INVALID_SOCKET)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{sock, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()) + 1);
        if (n > 0)
            return true;  // hang-ups and errors show in the read or write that follows
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The socket stream cpp-httplib reads requests from and writes answers to: buffered reads
// (the head is read a byte at a time), with the head's deadline instead of a per-read one.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int sock, Connection& connection, const ConnectionLimits& limits,
                  const std::atomic<socket_t>& listening)
        : sock_(sock), connection_(connection), limits_(limits), listening_(listening) {}

    bool is_readable() const override {
        return pos_ < length_ || WaitReady(sock_, POLLIN, ReadDeadline(), &listening_);
    }

    bool is_writable() const override {
        return !connection_.expired &&
               WaitReady(sock_, POLLOUT, Clock::now() + std::chrono::seconds(limits_.writeSeconds),
                         nullptr);
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (pos_ < length_) {
            std::size_t n = std::min(size, length_ - pos_);
            std::memcpy(ptr, buffer_.data() + pos_, n);
            pos_ += n;
            connection_.started = true;
            return static_cast<ssize_t>(n);
        }
        if (connection_.expired)
            return -1;
        if (!WaitReady(sock_, POLLIN, ReadDeadline(), &listening_)) {
            if (!connection_.headDone)
                connection_.expired = true;
            return -1;
        }
        if (size >= buffer_.size()) {
            ssize_t n = Receive(ptr, size);
            connection_.started = connection_.started || n > 0;
            return n;
        }
        ssize_t n = Receive(buffer_.data(), buffer_.size());
        if (n <= 0)
            return n;
        connection_.started = true;
        length_ = static_cast<std::size_t>(n);
        pos_ = std::min(size, length_);
        std::memcpy(ptr, buffer_.data(), pos_);
        return static_cast<ssize_t>(pos_);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable())
            return -1;
        for (;;) {
            ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.peer;
        port = connection_.peerPort;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            NumericAddress(reinterpret_cast<sockaddr*>(&address), length, ip, port);
    }

    socket_t socket() const override { return sock_; }

private:
    Clock::time_point ReadDeadline() const {
        if (connection_.headDone)
            return Clock::now() + std::chrono::seconds(limits_.readSeconds);
        return connection_.started ? connection_.headDeadline
                                   : std::min(connection_.idleDeadline, connection_.headDeadline);
    }

    ssize_t Receive(char* into, std::size_t size) {
        for (;;) {
            ssize_t n = ::recv(sock_, into, size, 0);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    int sock_;
    Connection& connection_;
    const ConnectionLimits& limits_;
    const std::atomic<socket_t>& listening_;
    std::array<char, 4096> buffer_{};
    std::size_t pos_ = 0;
    std::size_t length_ = 0;
};

bool IsAddressText(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

bool AnnouncesBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding"))
        return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(std::move(limits)) {
    set_keep_alive_timeout(limits_.idleSeconds);  // what the Keep-Alive header announces
    set_read_timeout(limits_.readSeconds, 0);
    set_write_timeout(limits_.writeSeconds, 0);
    // cpp-httplib calls this once the head is parsed and before it reads any body.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Connection* connection = currentConnection;
        if (connection) {
            connection->headDone = true;
            std::string realIp = req.get_header_value("X-Real-IP");
            // The request object is cpp-httplib's own, passed here as const only: the address
            // is set before anything else (routes, the log) reads it.
            if (connection->fromProxy && IsAddressText(realIp))
                const_cast<httplib::Request&>(req).remote_addr = realIp;
        }
        if (!gate_ || gate_(req, res) == HandlerResponse::Unhandled)
            return HandlerResponse::Unhandled;
        if (AnnouncesBody(req)) {
            res.set_header("Connection", "close");
            if (connection)
                connection->closeAfter = true;
        }
        return HandlerResponse::Handled;
    });
}

void GuardedServer::SetRequestGate(HandlerWithResponse gate) {
    gate_ = std::move(gate);
}

std::string GuardedServer::AddressGroup(const std::string& address) {
    std::string text = address.substr(0, address.find('%'));  // no IPv6 zone
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        char out[INET_ADDRSTRLEN] = {};
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : std::string();
    }
    static const char* const hex = "0123456789abcdef";
    std::string group;
    for (int i = 0; i < 8; ++i) {
        group.push_back(hex[v6.s6_addr[i] >> 4]);
        group.push_back(hex[v6.s6_addr[i] & 15]);
        if (i % 2 == 1)
            group.push_back(':');
    }
    return group + ":/64";
}

bool GuardedServer::TakeSlot(const std::string& group) {
    std::unique_lock lock(mutex_);
    Count& count = counts_[group];  // stays in the map while it is counted or waited for
    if (count.open < limits_.perAddress) {
        ++count.open;
        return true;
    }
    if (count.waiting >= limits_.perAddress)
        return false;
    ++count.waiting;
    bool freed = freed_.wait_for(lock, kSlotWait, [&] {
        return count.open < limits_.perAddress || svr_sock_ == INVALID_SOCKET;
    });
    --count.waiting;
    if (freed && count.open < limits_.perAddress) {
        ++count.open;
        return true;
    }
    if (count.open == 0 && count.waiting == 0)
        counts_.erase(group);
    return false;
}

void GuardedServer::ReleaseSlot(const std::string& group) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(group);
    if (it == counts_.end())
        return;
    if (--it->second.open <= 0 && it->second.waiting == 0)
        counts_.erase(it);
    freed_.notify_all();
}

// Serves the requests of one connection, as cpp-httplib's own loop does, but with the limits
// above; the connection is closed at the end.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    Connection connection;
    PeerAddress(sock, connection.peer, connection.peerPort);
    connection.fromProxy = !limits_.trustedProxy.empty() && connection.peer == limits_.trustedProxy;
    const std::string group = connection.fromProxy ? std::string() : AddressGroup(connection.peer);
    const bool counted = limits_.perAddress > 0 && !group.empty();
    bool served = false;
    if (!counted || TakeSlot(group)) {
        // The slot and the thread's connection are given back however serving ends.
        struct Release {
            GuardedServer* server;
            const std::string& group;
            bool counted;
            ~Release() {
                currentConnection = nullptr;
                if (counted)
                    server->ReleaseSlot(group);
            }
        } release{this, group, counted};
        GuardedStream stream(sock, connection, limits_, svr_sock_);
        currentConnection = &connection;
        std::size_t left = keep_alive_max_count_;
        while (svr_sock_ != INVALID_SOCKET && left > 0) {
            const auto ready = Clock::now();
            connection.started = false;
            connection.headDone = false;
            connection.idleDeadline = ready + std::chrono::seconds(limits_.idleSeconds);
            connection.headDeadline = ready + std::chrono::seconds(limits_.headSeconds);
            bool closed = false;
            served = process_request(stream, left == 1, closed, nullptr);
            if (!served || closed || connection.closeAfter || connection.expired)
                break;
            --left;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace kelvari::service
