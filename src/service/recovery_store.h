#pragma once
// Password recovery: a client's recovery requests, the mail codes sent for them, the wrong codes
// counted per client and in total, and the reset tokens a right code earns. Codes and tokens are
// kept only as digests.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "service/database.h"

namespace kelvari::service {

// A password recovery request: one client's (by address group), for one account, shown the
// masked address.
struct Recovery {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string masked;
};

// How wrong mail codes are limited: per client address group within its window, and in total
// within the budget's window (more voids every outstanding code).
struct CodeLimits {
    int perClient = 20;
    int clientWindowSeconds = 600;
    int failureBudget = 200;
    int budgetWindowSeconds = 600;
};

enum class CodeCheck { Accepted, Wrong, TooMany };

struct CodeUse {
    CodeCheck result = CodeCheck::Wrong;
    std::int64_t userId = 0;  // Accepted: the code's account
};

class RecoveryStore : SqlStore {
public:
    explicit RecoveryStore(Database& database) : SqlStore(database) {}

    // A client's new request supersedes its earlier ones; its id, 0 when the database fails.
    std::int64_t StartRecovery(std::string_view client, std::string_view masked,
                               std::int64_t userId, std::time_t now, std::time_t expiresAt);
    // The client's newest live request.
    std::optional<Recovery> NewestRecovery(std::string_view client, std::time_t now);
    // When the user was last sent a code; 0 when never.
    std::time_t LastCodeSentAt(std::int64_t userId);
    // Stores a new code (by digest) for the recovery request and retires the user's earlier
    // ones. False when another live code has the same digest (the caller draws again) or the
    // database fails.
    bool StoreCode(std::string_view codeDigest, std::int64_t userId, std::int64_t recoveryId,
                   std::time_t now, std::time_t expiresAt);
    // Checks a code from a client (address group) and counts it when wrong, in one transaction:
    // TooMany while the client is over its limit; Accepted (once) for the live code sent for
    // the client's newest recovery request; else Wrong. An empty digest is a wrong code.
    CodeUse UseCode(std::string_view client, std::string_view codeDigest, std::time_t now,
                    const CodeLimits& limits);
    bool StoreResetToken(std::string_view tokenDigest, std::int64_t userId, std::time_t expiresAt);
    // The user of a live reset token, leaving it unused.
    std::optional<std::int64_t> ResetTokenUser(std::string_view tokenDigest, std::time_t now);
    std::optional<std::int64_t> UseResetToken(std::string_view tokenDigest, std::time_t now);
};

}  // namespace kelvari::service
