#pragma once
// What keeps costly or guessable requests in bounds: the client address group that limits are
// counted by, the slots that bound how many password hashes run at once, the growing back-off
// after failed password checks, and plain request counts per window.

#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvari::service {

// The group a client address is counted under: an IPv4 address itself ("::ffff:192.0.2.1"
// too, as "192.0.2.1"), an IPv6 address by its /64 ("2001:db8:1:2::/64"), since one host
// commonly holds a whole /64. Anything else stays as it is.
std::string ClientGroup(std::string_view address);

// A counting semaphore with a bounded wait.
//
//   HashSlots::Lease lease = slots.Take();
//   if (!lease) return busy;
//   ... hash ...            // the slot is given back when the lease goes
class HashSlots {
public:
    // `slots` < 1: one per processor core.
    HashSlots(int slots, int waitMilliseconds);
    HashSlots(const HashSlots&) = delete;
    HashSlots& operator=(const HashSlots&) = delete;

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class HashSlots;
        explicit Lease(HashSlots* owner) : owner_(owner) {}
        HashSlots* owner_ = nullptr;
    };

    // A slot, waiting for one at most the wait; an empty lease when none came free.
    Lease Take();
    int Slots() const { return slots_; }

private:
    void Give();

    std::mutex mutex_;
    std::condition_variable freed_;
    int slots_;
    int free_;
    int waitMilliseconds_;
};

// Failed attempts per key (an account, a client address group). After `freeFailures` failures
// each further one starts a refusal window, `firstSeconds` long and twice as long each time,
// up to `maxSeconds`. A key quiet for `maxSeconds` after its window starts afresh.
class FailureBackoff {
public:
    FailureBackoff(int freeFailures, int firstSeconds, int maxSeconds);

    // Seconds until the key may try again; 0: now.
    std::time_t Wait(const std::string& key, std::time_t now);
    void Failed(const std::string& key, std::time_t now);
    void Clear(const std::string& key);

private:
    struct Entry {
        int failures = 0;
        std::time_t last = 0;
        std::time_t until = 0;
    };
    bool Stale(const Entry& entry, std::time_t now) const;

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    int freeFailures_;
    int firstSeconds_;
    int maxSeconds_;
};

// Requests per key (a client address group): at most `limit` within `windowSeconds` of the
// key's first request, then refused until that window ends.
class RequestWindow {
public:
    RequestWindow(int limit, int windowSeconds);

    // 0: the request is taken (and counted); else the seconds until the key's window ends.
    std::time_t Take(const std::string& key, std::time_t now);

private:
    struct Entry {
        int count = 0;
        std::time_t start = 0;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    int limit_;
    int windowSeconds_;
};

}  // namespace kelvari::service
