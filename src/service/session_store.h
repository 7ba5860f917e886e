#pragma once
// Sessions, by the digest of their token (the token itself is never stored). A session ends
// after its idle time, at its lifetime, or when it is deleted.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "service/database.h"

namespace kelvari::service {

class SessionStore : SqlStore {
public:
    explicit SessionStore(Database& database) : SqlStore(database) {}

    bool CreateSession(std::string_view tokenDigest, std::int64_t userId, std::time_t now,
                       std::time_t expiresAt);
    // The user of a live session made after `createdAfter` (so a session ends at its lifetime
    // however it is used), sliding its expiry to `newExpiry`.
    std::optional<std::int64_t> TouchSession(std::string_view tokenDigest, std::time_t now,
                                             std::time_t newExpiry, std::time_t createdAfter);
    void DeleteSession(std::string_view tokenDigest);
    // Every session of the user except `keepDigest` (empty: all).
    void DeleteSessionsOfUser(std::int64_t userId, std::string_view keepDigest);
};

}  // namespace kelvari::service
