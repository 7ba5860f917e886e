/*
 * Persists password recovery state: recovery requests, mail codes stored by digest, wrong-code
 * counters per client plus one shared total row, and reset tokens. StartRecovery creates a
 * request, StoreCode ties a code to that request's id, and UseCode accepts only a live code of the
 * client's newest live request, counting every other attempt. Writes spanning several statements
 * run in one transaction on the locked connection, and stale rows are purged as a side effect of
 * writing.
 */
#include "service/recovery_store.h"

namespace kelvari::service {
namespace {

// The code_failures row that counts the wrong codes of all clients together.
constexpr std::string_view kAllClients = "*";

}  // namespace

std::int64_t RecoveryStore::StartRecovery(std::string_view client, std::string_view masked,
                                          std::int64_t userId, std::time_t now,
                                          std::time_t expiresAt) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return 0;
    // Requests are not deleted when superseded; lookups simply take the highest live id, and only
    // expired rows are removed here.
    Statement purge(c, "DELETE FROM recovery_requests WHERE expires_at <= ?");
    purge.Bind(1, static_cast<std::int64_t>(now));
    Statement insert(c,
                     "INSERT INTO recovery_requests(client, masked, user_id, expires_at) "
                     "VALUES (?, ?, ?, ?)");
    insert.Bind(1, client).Bind(2, masked).Bind(3, userId).Bind(
        4, static_cast<std::int64_t>(expiresAt));
    // Either statement failing returns 0 before Commit is reached.
    if (!purge.Run() || !insert.Run())
        return 0;
    std::int64_t id = c.LastInsertId();
    return tx.Commit() ? id : 0;
}

std::optional<Recovery> RecoveryStore::NewestRecovery(std::string_view client, std::time_t now) {
    Connection c = Lock();
    Statement st(c,
                 "SELECT id, user_id, masked FROM recovery_requests WHERE client = ? "
                 "AND expires_at > ? ORDER BY id DESC LIMIT 1");
    st.Bind(1, client).Bind(2, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    return Recovery{st.Int(0), st.Int(1), st.Text(2)};
}

std::time_t RecoveryStore::LastCodeSentAt(std::int64_t userId) {
    Connection c = Lock();
    Statement st(c, "SELECT MAX(sent_at) FROM mail_codes WHERE user_id = ?");
    st.Bind(1, userId);
    // MAX over no rows still yields one row holding NULL, which maps to 0.
    return st.Next() && !st.IsNull(0) ? static_cast<std::time_t>(st.Int(0)) : 0;
}

bool RecoveryStore::StoreCode(std::string_view codeDigest, std::int64_t userId,
                              std::int64_t recoveryId, std::time_t now, std::time_t expiresAt) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return false;
    Statement clash(
        c, "SELECT 1 FROM mail_codes WHERE code_digest = ? AND used = 0 AND expires_at > ?");
    clash.Bind(1, codeDigest).Bind(2, static_cast<std::int64_t>(now));
    if (clash.Next())
        return false;
    // Only the newest code of an account works.
    Statement retire(c, "UPDATE mail_codes SET used = 1 WHERE user_id = ? AND used = 0");
    retire.Bind(1, userId);
    Statement purge(c, "DELETE FROM mail_codes WHERE expires_at <= ? AND sent_at < ?");
    // Expired codes are kept for a day after sending, so LastCodeSentAt still sees them: at now
    // 100000 the cutoff is 13600, so an expired code sent at 10000 goes and one sent at 20000
    // stays.
    purge.Bind(1, static_cast<std::int64_t>(now)).Bind(2, static_cast<std::int64_t>(now - 86400));
    Statement insert(c,
                     "INSERT INTO mail_codes(code_digest, user_id, sent_at, expires_at, "
                     "recovery_id) VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, codeDigest)
        .Bind(2, userId)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, static_cast<std::int64_t>(expiresAt))
        .Bind(5, recoveryId);
    // Retiring runs before the insert, so the new code itself is never retired.
    return retire.Run() && purge.Run() && insert.Run() && tx.Commit();
}

CodeUse RecoveryStore::UseCode(std::string_view client, std::string_view codeDigest,
                               std::time_t now, const CodeLimits& limits) {
    const auto at = static_cast<std::int64_t>(now);
    Connection c = Lock();
    // The limit's check, the code's use and the failure's count are one transaction under the
    // database's lock, so parallel guesses are counted one after the other.
    Transaction tx(c);
    // A failed begin reports Wrong without counting anything.
    if (!tx.Began())
        return {CodeCheck::Wrong};
    {
        // With perClient 20 and a 600-second window at now 1000, a row started at 500 with 20
        // failures gives TooMany; one started at 400 is past the window. The check runs before the
        // code is looked at, so even a right code is refused while locked.
        Statement count(c,
                        "SELECT 1 FROM code_failures WHERE client = ? AND window_start > ? "
                        "AND failures >= ?");
        count.Bind(1, client).Bind(2, at - limits.clientWindowSeconds).Bind(3, limits.perClient);
        if (count.Next())
            return {CodeCheck::TooMany};
    }
    // An empty digest skips the lookup and is counted as a failure.
    if (!codeDigest.empty()) {
        // Only a code sent for the client's newest recovery request, to that request's account.
        Statement use(c,
                      "UPDATE mail_codes SET used = 1 WHERE id = (SELECT c.id FROM mail_codes c "
                      "JOIN recovery_requests r ON r.id = c.recovery_id AND r.user_id = c.user_id "
                      "WHERE r.id = (SELECT id FROM recovery_requests WHERE client = ?1 "
                      "AND expires_at > ?3 ORDER BY id DESC LIMIT 1) "
                      "AND c.code_digest = ?2 AND c.used = 0 AND c.expires_at > ?3 "
                      "ORDER BY c.id DESC LIMIT 1) RETURNING user_id");
        use.Bind(1, client).Bind(2, codeDigest).Bind(3, at);
        if (use.Next()) {
            CodeUse done{CodeCheck::Accepted, use.Int(0)};
            // The statement is run to its end and reset before Commit, so it is finished when the
            // transaction closes.
            use.Next();
            use.Reset();
            if (tx.Commit())
                return done;
            return {CodeCheck::Wrong};
        }
        // No row without an error means no matching code; an error ends the call without counting.
        if (!use.Ok())
            return {CodeCheck::Wrong};
    }
    // Upserts the counter row of a key: inside the window it adds one, otherwise it restarts at 1
    // from now. With window 600 at 1000, a row started at 500 with 3 failures becomes 4; one
    // started at 300 becomes 1 started at 1000. Returns the new count, or -1 on failure.
    auto countFailure = [&](std::string_view key, int windowSeconds) -> std::int64_t {
        Statement st(
            c,
            "INSERT INTO code_failures(client, window_start, failures) VALUES (?1, ?2, 1) "
            "ON CONFLICT(client) DO UPDATE SET "
            "failures = CASE WHEN window_start > ?2 - ?3 THEN failures + 1 ELSE 1 END, "
            "window_start = CASE WHEN window_start > ?2 - ?3 THEN window_start ELSE ?2 END "
            "RETURNING failures");
        st.Bind(1, key).Bind(2, at).Bind(3, windowSeconds);
        if (!st.Next())
            return -1;
        std::int64_t failures = st.Int(0);
        st.Next();
        return failures;
    };
    // Drops lapsed per-client rows; the total row is kept because it runs on its own window and
    // the upsert restarts it.
    Statement purge(c, "DELETE FROM code_failures WHERE client <> ? AND window_start <= ?");
    purge.Bind(1, kAllClients).Bind(2, at - limits.clientWindowSeconds);
    if (!purge.Run() || countFailure(client, limits.clientWindowSeconds) < 0)
        return {CodeCheck::Wrong};
    std::int64_t total = countFailure(kAllClients, limits.budgetWindowSeconds);
    if (total < 0)
        return {CodeCheck::Wrong};
    // With failureBudget 200, the 201st wrong code within the budget window marks every unused
    // code used, and each further one does the same until the window restarts.
    if (total > limits.failureBudget) {
        // Too many wrong codes from everywhere: no outstanding code is trusted any more.
        Statement voidAll(c, "UPDATE mail_codes SET used = 1 WHERE used = 0");
        if (!voidAll.Run())
            return {CodeCheck::Wrong};
    }
    // Whatever Commit returns, the answer stays Wrong.
    tx.Commit();
    return {CodeCheck::Wrong};
}

bool RecoveryStore::StoreResetToken(std::string_view tokenDigest, std::int64_t userId,
                                    std::time_t expiresAt) {
    Connection c = Lock();
    Statement st(c, "INSERT INTO reset_tokens(token_digest, user_id, expires_at) VALUES (?, ?, ?)");
    st.Bind(1, tokenDigest).Bind(2, userId).Bind(3, static_cast<std::int64_t>(expiresAt));
    return st.Run();
}

std::optional<std::int64_t> RecoveryStore::ResetTokenUser(std::string_view tokenDigest,
                                                          std::time_t now) {
    Connection c = Lock();
    Statement st(c,
                 "SELECT user_id FROM reset_tokens WHERE token_digest = ? AND used = 0 "
                 "AND expires_at > ?");
    st.Bind(1, tokenDigest).Bind(2, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    return st.Int(0);
}

std::optional<std::int64_t> RecoveryStore::UseResetToken(std::string_view tokenDigest,
                                                         std::time_t now) {
    Connection c = Lock();
    // The guarded UPDATE makes use single: of two calls with the same token only one gets a row
    // back.
    Statement st(c,
                 "UPDATE reset_tokens SET used = 1 WHERE token_digest = ? AND used = 0 "
                 "AND expires_at > ? RETURNING user_id");
    st.Bind(1, tokenDigest).Bind(2, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    std::int64_t user = st.Int(0);
    st.Next();
    return user;
}
}  // namespace kelvari::service
