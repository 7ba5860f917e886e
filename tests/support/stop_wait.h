#pragma once
// For tests of jobs that must end when they are asked to stop, and not before.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace kelvari::testing {

// Blocks until a stop is requested through the token.
inline void WaitForStop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::unique_lock lock(mutex);
    changed.wait(lock, stop, [] { return false; });
}

}  // namespace kelvari::testing
