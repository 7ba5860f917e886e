#pragma once
// Raw-socket helpers for the tests that speak HTTP to the service (or to a proxy in front of
// it) byte by byte. Every wait has a generous upper bound; nothing is timed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "support/service_process.h"

namespace kelvari::service {
namespace raw {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);
inline const std::string kRequest =
    "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\nHost: kelvari\r\n\r\n";

inline int PortOf(const std::string& baseUrl) {
    std::size_t colon = baseUrl.rfind(':');
    return std::stoi(baseUrl.substr(colon + 1));
}

// A connection to the service on 127.0.0.1, from `from` when given; -1 when it fails.
inline int Connect(int port, const char* from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (from) {
        inet_pton(AF_INET, from, &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether `bytes` hold a whole answer (head and Content-Length body).
inline bool WholeAnswer(const std::string& bytes) {
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::size_t at = bytes.find("Content-Length: ");
    std::size_t length = at < end ? std::stoul(bytes.substr(at + 16)) : 0;
    return bytes.size() >= end + 4 + length;
}

// Reads until `enough` holds for what came, the peer closes, or the patience runs out;
// whether the peer closed.
inline bool ReadUntil(int fd, std::string& bytes, bool (*enough)(const std::string&)) {
    auto deadline = Clock::now() + kPatience;
    while (!enough(bytes) && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

inline std::string ReadAnswer(int fd) {
    std::string bytes;
    ReadUntil(fd, bytes, WholeAnswer);
    return bytes;
}

// The status line of the answer to kRequest on the connection; "" when none came.
inline std::string Exchange(int fd) {
    if (fd < 0 || !SendAll(fd, kRequest))
        return {};
    std::string answer = ReadAnswer(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Waits for the peer to close the connection; what it sent before is kept in `received`.
inline bool WaitClosed(int fd, std::string& received) {
    return ReadUntil(fd, received, [](const std::string&) { return false; });
}

// How often `part` occurs in `text`.
inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Waits until the request log holds `count` lines with `text`.
inline std::string LogWith(const testing::ServiceProcess& service, const std::string& text,
                           std::size_t count) {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
        std::string log = service.Log();
        if (Count(log, text) >= count || Clock::now() > deadline)
            return log;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace raw
}  // namespace kelvari::service
