#pragma once
// The HTTP/1.1 front of the service, on Boost.Beast: a few I/O threads read and write every
// connection; only a request that is whole and allowed reaches a worker, which runs its route.
// A slow client therefore costs a connection, never a worker.
//
//   HttpFront front(limits, router);
//   if (!front.Bind("127.0.0.1", 0, error)) fail(error);
//   std::thread server([&] { front.Run(); });  // until Stop()
//
// What it refuses, answering with the status (a Chinese text from Router::StatusMessage,
// "Connection: close") and then closing the connection, so that no byte after the refused head
// is ever read as a request:
// - a head that is malformed (400), has a line over 16 KB or is over 64 KB in all (431), or a
//   target over 8 KB (414);
// - a repeated or malformed Content-Length (400), any Transfer-Encoding (411);
// - a path no route answers (404), a body on a route that takes none (400), a length over the
//   body limit (413). Without Content-Length (and Transfer-Encoding) a request has no body.
// Closed without an answer: a head not in within `headSeconds` of the connection being ready
// for it (its first byte within `idleSeconds`), a body not in within `requestSeconds` of that
// or arriving slower than `minBodyBytesPerSecond` (after a short grace).
//
// Each client address (IPv6: each /64) keeps at most `perAddress` connections open (one more
// waits up to two seconds for a place, as many at a time as the limit) and has at most
// `workerShare` requests running on the workers; more wait their turn without holding one.
// Connections from `trustedProxy` are exempt from both (the proxy limits its clients), and the
// client address of their requests is the proxy's X-Real-IP header, ignored from anyone else.

#include <functional>
#include <memory>
#include <string>

#include "service/http_request.h"

namespace kelvari::service {

class Router;

struct FrontLimits {
    int perAddress = 16;  // open connections per client address; 0: no limit
    int headSeconds = 10;
    int idleSeconds = 5;      // for a request's first byte (a kept-alive connection's idle time)
    int requestSeconds = 60;  // for a whole request, head and body
    int minBodyBytesPerSecond = 1024;  // 0: no rate
    int writeSeconds = 10;             // for each piece of an answer the client takes
    std::size_t maxBodyBytes = 4u << 20;
    int workers = 64;
    int workerShare = 8;       // requests running per client address; 0: no share
    std::string trustedProxy;  // "": none
};

class HttpFront {
public:
    HttpFront(FrontLimits limits, const Router& router);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Called with each request answered or refused and its status (the request may be partly
    // empty when its head could not be read).
    void SetLogger(std::function<void(const HttpRequest&, int status)> logger);

    // Listens on host:port (port 0: a free one).
    bool Bind(const std::string& host, int port, std::string& error);
    int Port() const;
    // Serves until Stop(); false when it was not bound or was stopped before.
    bool Run();
    void Stop();
    bool IsRunning() const;

    // The key connections and workers are shared under: the address text for IPv4 (also IPv4
    // mapped into IPv6), the first 64 bits for IPv6; "" when the address cannot be read.
    static std::string AddressGroup(const std::string& address);

private:
    struct State;
    class Session;
    std::unique_ptr<State> state_;
};

}  // namespace kelvari::service
