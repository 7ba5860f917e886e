#pragma once
// A loopback port that nothing listens on, for tests of a service that cannot be reached.

namespace kelvari::testing {

// The number of a TCP port on 127.0.0.1 that was free a moment ago: bound by the system's
// choice, then closed again.
int ClosedPort();

}  // namespace kelvari::testing
