#pragma once
// The HTTP server of the service: cpp-httplib's server with the connection handling of our own,
// so that a few clients cannot hold every worker.
//
// - Each client address (IPv6: each /64) may keep at most `perAddress` connections open. A
//   connection over that waits a moment for one of them to end (clients that open a connection
//   per request reconnect before the service has seen the last one end), as many at a time as
//   the limit; otherwise it is closed before anything is read from it.
// - A request's head must be complete within `headSeconds` of the connection being ready for it
//   (accepted, or the previous answer sent), and its first byte must come within `idleSeconds`;
//   otherwise the connection is closed without an answer. cpp-httplib alone restarts its read
//   time-out on every byte, so a client that sends one byte every few seconds would hold a
//   worker for ever.
// - A request gate runs once the head is in and before any body is read. A request it refuses
//   gets the refusal and the connection is closed after it when a body was announced, so the
//   body is never read.
// - Behind a reverse proxy every connection comes from the proxy: connections from
//   `trustedProxy` are not limited by address (the proxy limits its clients), and the client
//   address of their requests is taken from the proxy's X-Real-IP header. The header is ignored
//   from every other peer.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kelvari::service {

struct ConnectionLimits {
    int perAddress = 16;   // open connections per client address; 0: no limit
    int headSeconds = 10;  // time to receive a request's head
    int idleSeconds = 5;   // time for its first byte (a kept-alive connection's idle time)
    int readSeconds = 10;  // longest wait for one piece of a body
    int writeSeconds = 10;
    std::string trustedProxy;  // "": none
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits);

    // The gate: Handled with `res` filled refuses the request before its body is read;
    // Unhandled lets it through to the routes.
    void SetRequestGate(HandlerWithResponse gate);

    // The key connections are counted under: the address text for IPv4 (also IPv4 mapped into
    // IPv6), the first 64 bits for IPv6; "" when the address cannot be read.
    static std::string AddressGroup(const std::string& address);

private:
    bool process_and_close_socket(socket_t sock) override;

    bool TakeSlot(const std::string& group);
    void ReleaseSlot(const std::string& group);

    ConnectionLimits limits_;
    HandlerWithResponse gate_;
    struct Count {
        int open = 0;
        int waiting = 0;  // for a place
    };
    std::mutex mutex_;
    std::condition_variable freed_;
    std::map<std::string, Count> counts_;  // by address group
};

}  // namespace kelvari::service
