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
    int connectionsPerAddress = 16;  // open connections per client address (IPv6: per /64)
    int headSeconds = 10;     // to receive a request's head, from when the connection is ready
    int requestSeconds = 60;  // to receive a whole request, head and body, from the same time
    int minBodyRate = 1024;   // bytes per second a body must keep up after 5 seconds; 0: none
    // A reverse proxy's address: its connections are not limited by address, and their
    // X-Real-IP header names the client. "": no proxy is trusted.
    std::string trustedProxy;
    int passwordIterations = kDefaultPasswordIterations;
    int sessionMinutes = 120;                  // a session ends after this long without a request
    int sessionLifetimeMinutes = 7 * 24 * 60;  // and this long after its login, however used
    int heartbeatSeconds = 60;                 // the period the heartbeat answers with
    int timestampTolerance = 300;
    int codeMinutes = 10;    // a mailed code works this long
    int resendSeconds = 60;  // before another code may be mailed
    int resetMinutes = 15;   // a reset token works this long
    // Wrong mail codes: so many per client address (IPv6: per /64) within the window, then
    // refused for the rest of it; more than the budget from all addresses together within its
    // window voids every outstanding code.
    int codeGuessLimit = 20;
    int codeGuessWindowSeconds = 600;
    int codeFailureBudget = 200;
    int codeBudgetSeconds = 600;
    // Naming an account for recovery (password/find): so many per client address (IPv6: per
    // /64) within the window, then refused for the rest of it.
    int findLimit = 20;
    int findWindowSeconds = 600;

    // Password hashes (login, registration, password change and reset, top-up by password):
    // at most this many at once (0: one per processor core); a request that finds no free slot
    // within the wait is answered "busy".
    int passwordSlots = 0;
    int passwordWaitMilliseconds = 2000;
    // Failed password checks: after so many for one account from one client address (IPv6:
    // per /64), or from one client address for any accounts, each further failure refuses that
    // pair or address at once, without a hash, for a window that starts at backoffSeconds and
    // doubles up to backoffMaxSeconds. Failures from other addresses never refuse an address
    // that has not failed, up to the account's ceiling: after that many failures from all
    // addresses together the account is refused to everyone the same way (0: ten times
    // accountFreeFailures), a brake on guessing spread over many addresses. A correct password
    // clears its pair's count; other counts are forgotten after a quiet backoffMaxSeconds.
    int accountFreeFailures = 5;
    int addressFreeFailures = 20;
    int accountFailureCeiling = 0;
    int backoffSeconds = 2;
    int backoffMaxSeconds = 900;

    // Filled once the port is bound: "http://127.0.0.1:8640" (no trailing "/").
    std::string publicRoot;
};

}  // namespace kelvari::service
