/*
 * Keeps costly or repeated requests in bounds. ClientGroup gives the key that limits are counted
 * under, and HashSlots caps concurrent password hashing with leases that return their slot when
 * destroyed. FailureBackoff turns repeated failures per key into growing refusal windows, and
 * RequestWindow counts requests per key in fixed windows. Each class guards its state with its own
 * mutex; the two per-key tables take the time from the caller and drop expired entries on every
 * write.
 */
#include "service/throttle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kelvari::service {

std::string ClientGroup(std::string_view address) {
    std::string text(address);
    unsigned char bytes[16];
    // Plain IPv4 text does not parse as IPv6 and comes back unchanged, as does any other text that
    // is not an address.
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return text;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char out[INET6_ADDRSTRLEN];
    if (std::memcmp(bytes, mapped, sizeof mapped) == 0) {
        if (inet_ntop(AF_INET, bytes + 12, out, sizeof out) == nullptr)
            return text;
        return out;
    }
    // Zeroing the low 8 bytes keeps only the /64 prefix; for example, 2001:db8:1:2:3:4:5:6 becomes
    // "2001:db8:1:2::/64".
    std::memset(bytes + 8, 0, 8);
    if (inet_ntop(AF_INET6, bytes, out, sizeof out) == nullptr)
        return text;
    return std::string(out) + "/64";
}

HashSlots::HashSlots(int slots, int waitMilliseconds)
    : slots_(slots > 0 ? slots
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      free_(slots_),
      waitMilliseconds_(std::max(0, waitMilliseconds)) {}

// The slot this lease already holds is given back before it takes over the other lease's slot, so
// no slot is leaked.
HashSlots::Lease& HashSlots::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        if (owner_)
            owner_->Give();
        owner_ = other.owner_;
        other.owner_ = nullptr;
    }
    return *this;
}

HashSlots::Lease::~Lease() {
    if (owner_)
        owner_->Give();
}

HashSlots::Lease HashSlots::Take() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before any waiting, so a wait of 0 still succeeds when a slot is
    // free. On timeout with none free, the returned lease is empty.
    if (!freed_.wait_for(lock, std::chrono::milliseconds(waitMilliseconds_),
                         [this] { return free_ > 0; }))
        return Lease();
    --free_;
    return Lease(this);
}

void HashSlots::Give() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

FailureBackoff::FailureBackoff(int freeFailures, int firstSeconds, int maxSeconds)
    : freeFailures_(std::max(1, freeFailures)),
      firstSeconds_(std::max(1, firstSeconds)),
      maxSeconds_(std::max(firstSeconds_, maxSeconds)) {}

bool FailureBackoff::Stale(const Entry& entry, std::time_t now) const {
    return now >= entry.until && now - entry.last >= maxSeconds_;
}

std::time_t FailureBackoff::Wait(const std::string& key, std::time_t now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || now >= it->second.until)
        return 0;
    return it->second.until - now;
}

void FailureBackoff::Failed(const std::string& key, std::time_t now) {
    std::lock_guard lock(mutex_);
    // Old entries go first, so the table stays as small as the number of recent failers.
    std::erase_if(entries_, [&](const auto& item) { return Stale(item.second, now); });
    Entry& entry = entries_[key];
    ++entry.failures;
    entry.last = now;
    if (entry.failures < freeFailures_)
        return;
    // Worked case with 3 free failures, 2 first seconds and 60 max: failures 1 and 2 set no
    // window, the 3rd refuses for 2 s, the 4th for 4, the 7th for 32, and from the 8th on the
    // doubling passes 60 and is capped at 60.
    std::time_t window = firstSeconds_;
    for (int i = freeFailures_; i < entry.failures && window < maxSeconds_; ++i)
        window *= 2;
    entry.until = now + std::min<std::time_t>(window, maxSeconds_);
}

void FailureBackoff::Clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

RequestWindow::RequestWindow(int limit, int windowSeconds)
    : limit_(std::max(1, limit)), windowSeconds_(std::max(1, windowSeconds)) {}

std::time_t RequestWindow::Take(const std::string& key, std::time_t now) {
    std::lock_guard lock(mutex_);
    // Ended windows go first, so the table stays as small as the number of recent clients.
    std::erase_if(entries_,
                  [&](const auto& item) { return now - item.second.start >= windowSeconds_; });
    Entry& entry = entries_[key];
    if (entry.count == 0)
        entry.start = now;
    // Never returns less than 1, so a refusal cannot be mistaken for the 0 that means taken.
    if (entry.count >= limit_)
        return std::max<std::time_t>(1, entry.start + windowSeconds_ - now);
    ++entry.count;
    return 0;
}

}  // namespace kelvari::service
