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
    // A fault for tests and demos (only with `demo`): the Nth order request (from 1) is
    // carried out, and then its connection is closed without an answer. 0: off.
    int dropOrderAnswer = 0;

    std::size_t maxBodyBytes = 4u << 20;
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
