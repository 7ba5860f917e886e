/*
 * Keeps sessions in the sessions table, keyed by the digest of each token. CreateSession clears
 * expired rows before it inserts. TouchSession checks a session and extends it in one UPDATE, so
 * any request that finds its session also renews it. The two delete methods end one session, or
 * all of a user's sessions except one.
 */
#include "service/session_store.h"

namespace kelvari::service {

bool SessionStore::CreateSession(std::string_view tokenDigest, std::int64_t userId, std::time_t now,
                                 std::time_t expiresAt) {
    Connection c = Lock();
    // Expired sessions go when new ones come, so the table does not grow without bound.
    Statement purge(c, "DELETE FROM sessions WHERE expires_at <= ?");
    // An expiry equal to now counts as expired, which matches TouchSession's test of expires_at >
    // now. The insert runs whatever the purge returns.
    purge.Bind(1, static_cast<std::int64_t>(now)).Run();
    Statement st(c,
                 "INSERT INTO sessions(token_digest, user_id, created_at, expires_at) "
                 "VALUES (?, ?, ?, ?)");
    st.Bind(1, tokenDigest)
        .Bind(2, userId)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, static_cast<std::int64_t>(expiresAt));
    return st.Run();
}

std::optional<std::int64_t> SessionStore::TouchSession(std::string_view tokenDigest,
                                                       std::time_t now, std::time_t newExpiry,
                                                       std::time_t createdAfter) {
    Connection c = Lock();
    // A row comes back only when the digest matches, the session has not expired and it was made
    // after createdAfter. No row therefore means the session is unknown, idle too long or past its
    // lifetime.
    Statement st(c,
                 "UPDATE sessions SET expires_at = ?1 WHERE token_digest = ?2 AND expires_at > ?3 "
                 "AND created_at > ?4 RETURNING user_id");
    st.Bind(1, static_cast<std::int64_t>(newExpiry))
        .Bind(2, tokenDigest)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, static_cast<std::int64_t>(createdAfter));
    if (!st.Next())
        return std::nullopt;
    std::int64_t user = st.Int(0);
    st.Next();  // finish the statement so the update is complete
    return user;
}

void SessionStore::DeleteSession(std::string_view tokenDigest) {
    Connection c = Lock();
    Statement st(c, "DELETE FROM sessions WHERE token_digest = ?");
    st.Bind(1, tokenDigest).Run();
}

void SessionStore::DeleteSessionsOfUser(std::int64_t userId, std::string_view keepDigest) {
    Connection c = Lock();
    Statement st(c, "DELETE FROM sessions WHERE user_id = ? AND token_digest <> ?");
    st.Bind(1, userId).Bind(2, keepDigest).Run();
}

}  // namespace kelvari::service
