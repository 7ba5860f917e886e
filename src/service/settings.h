#pragma once
// The settings of one running service, from its command line.

#include <cstddef>
#include <string>

#include "service/secrets.h"

namespace kelvari::service {

struct ServiceSettings {
    std::string host = "127.0.0.1";
    int port = 8640;  // 0: any free port
    std::string database;
    std::string dataFolder;
    std::string outbox;  // "": <data folder>/outbox
    // The address clients reach the service under (for image, page and paging URLs); "": the
    // listening address.
    std::string publicUrl;
    bool demo = false;
    bool quiet = false;  // no request log on stderr

    std::size_t maxBodyBytes = 4u << 20;
    int connectionsPerAddress = 16;  // open connections per client address (IPv6: per /64)
    int headSeconds = 10;  // to receive a request's head, from when the connection is ready
    // A reverse proxy's address: its connections are not limited by address, and their
    // X-Real-IP header names the client. "": no proxy is trusted.
    std::string trustedProxy;
    int passwordIterations = kDefaultPasswordIterations;
    int sessionMinutes = 120;   // a session ends after this long without a request
    int heartbeatSeconds = 60;  // the period the heartbeat answers with
    int timestampTolerance = 300;
    int codeMinutes = 10;    // a mailed code works this long
    int resendSeconds = 60;  // before another code may be mailed
    int resetMinutes = 15;   // a reset token works this long

    // Filled once the port is bound: "http://127.0.0.1:8640" (no trailing "/").
    std::string publicRoot;
};

}  // namespace kelvari::service
