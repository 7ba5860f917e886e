/*
 * Keeps the service's accounts, sessions and password-recovery data in one SQLite database,
 * reached through one Database connection guarded by mutex_. Open takes the lock, opens the file
 * and runs Migrate, which applies the pending schema entries and records the new version in
 * user_version within one transaction. Public methods lock mutex_ (UserByLogin through the two
 * lookups it calls) and run bound statements. Writes that must agree run inside a Transaction and
 * return a failure result before Commit when any step fails: account creation, credits, recovery
 * start, code storage and code checks. ReadUser and CreditLocked take no lock and rely on their
 * callers holding it.
 */
#include "service/store.h"

namespace kelvari::service {
namespace {

// Each entry brings the database from version i to i + 1; a database records its version in
// user_version, so later parts of the service append entries and never edit old ones.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE users(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    qq TEXT NOT NULL DEFAULT '',
    balance_cents INTEGER NOT NULL DEFAULT 0 CHECK (balance_cents >= 0),
    tier INTEGER NOT NULL DEFAULT 1,
    agent TEXT NOT NULL DEFAULT '',
    product TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE TABLE sessions(
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE recoveries(
    masked TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL);
CREATE TABLE mail_codes(
    id INTEGER PRIMARY KEY,
    code_digest TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX mail_codes_digest ON mail_codes(code_digest);
CREATE INDEX mail_codes_user ON mail_codes(user_id);
CREATE TABLE reset_tokens(
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE images(
    id INTEGER PRIMARY KEY,
    file TEXT NOT NULL,
    mime TEXT NOT NULL);
CREATE TABLE agents(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    url TEXT NOT NULL DEFAULT '',
    qq TEXT NOT NULL DEFAULT '',
    logo_image INTEGER REFERENCES images(id),
    icon_image INTEGER REFERENCES images(id),
    is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE notices(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL DEFAULT '',
    agent TEXT NOT NULL DEFAULT '',
    message TEXT NOT NULL,
    description TEXT NOT NULL,
    created_at INTEGER NOT NULL);
CREATE TABLE plugins(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    name TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    version INTEGER NOT NULL,
    price_cents INTEGER NOT NULL DEFAULT 0,
    file TEXT NOT NULL,
    file_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    logo_image INTEGER REFERENCES images(id),
    published_at INTEGER NOT NULL,
    UNIQUE (product, name));
CREATE TABLE releases(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    version TEXT NOT NULL,
    package TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    published_at INTEGER NOT NULL,
    UNIQUE (product, version));
CREATE TABLE payment_orders(
    id INTEGER PRIMARY KEY,
    user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
    agent TEXT NOT NULL,
    product TEXT NOT NULL,
    type INTEGER NOT NULL,
    item INTEGER NOT NULL,
    period INTEGER NOT NULL,
    channel TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    qrcode_image INTEGER REFERENCES images(id),
    status INTEGER NOT NULL DEFAULT 0,
    trade_no TEXT UNIQUE,
    created_at INTEGER NOT NULL,
    paid_at INTEGER,
    used_at INTEGER,
    used_by INTEGER REFERENCES users(id));
CREATE TABLE consume(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    onumber TEXT NOT NULL,
    money_cents INTEGER NOT NULL,
    remark TEXT NOT NULL DEFAULT '',
    type INTEGER NOT NULL,
    time INTEGER NOT NULL);
CREATE INDEX consume_user_time ON consume(user_id, time);
CREATE TABLE companies(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    vip_cents INTEGER NOT NULL,
    svip_cents INTEGER NOT NULL,
    stock INTEGER NOT NULL DEFAULT 0,
    waybill_prefix TEXT NOT NULL DEFAULT '',
    waybill_digits INTEGER NOT NULL DEFAULT 12,
    next_serial INTEGER NOT NULL DEFAULT 1);
)sql",
    // Sender addresses and parcel orders.
    R"sql(
CREATE TABLE addresses(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    linkman TEXT NOT NULL,
    phone TEXT NOT NULL,
    address TEXT NOT NULL,
    zipcode TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE INDEX addresses_user ON addresses(user_id);
CREATE TABLE parcels(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    waybill TEXT NOT NULL UNIQUE,
    company TEXT NOT NULL,
    sender TEXT NOT NULL,
    sender_phone TEXT NOT NULL,
    sender_address TEXT NOT NULL,
    sender_zipcode TEXT NOT NULL,
    receiver TEXT NOT NULL,
    receiver_phone TEXT NOT NULL,
    receiver_address TEXT NOT NULL,
    receiver_zipcode TEXT NOT NULL,
    goods TEXT NOT NULL,
    weight INTEGER NOT NULL,
    price_cents INTEGER NOT NULL CHECK (price_cents >= 0),
    status INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    cancelled_at INTEGER);
CREATE INDEX parcels_user_time ON parcels(user_id, created_at);
CREATE INDEX consume_user_onumber ON consume(user_id, onumber);
)sql",
    // Recovery requests bound to the client that made them; codes bound to their request; wrong
    // codes counted per client address group and in total.
    R"sql(
DROP TABLE recoveries;
CREATE TABLE recovery_requests(
    id INTEGER PRIMARY KEY,
    client TEXT NOT NULL,
    masked TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL);
CREATE INDEX recovery_requests_client ON recovery_requests(client, id);
ALTER TABLE mail_codes ADD COLUMN recovery_id INTEGER NOT NULL DEFAULT 0;
CREATE TABLE code_failures(
    client TEXT PRIMARY KEY,
    window_start INTEGER NOT NULL,
    failures INTEGER NOT NULL);
)sql",
    // Refunds get a type of their own (3). Earlier ones were written as top-ups (1); each is
    // known by the cancelled order it gave back: same account, its waybill as the order number,
    // its price, and the remark a refund was given. Top-ups carry "admin" or a payment order's
    // id, never a waybill, so none of them is taken along.
    R"sql(
UPDATE consume SET type = 3
WHERE type = 1 AND remark LIKE '%退单' AND EXISTS (
    SELECT 1 FROM parcels
    WHERE parcels.user_id = consume.user_id AND parcels.waybill = consume.onumber
      AND parcels.status = 2 AND parcels.price_cents = consume.money_cents);
)sql",
};

// The code_failures row that counts the wrong codes of all clients together.
constexpr std::string_view kAllClients = "*";

}  // namespace

bool Store::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!db_.Open(path, error))
        return false;
    // Migrate runs under the lock taken above. On failure the connection is closed, so no method
    // works on a schema that is not up to date.
    if (!Migrate(error)) {
        db_.Close();
        return false;
    }
    return true;
}

void Store::Close() {
    // Takes the lock so the connection is not closed while another method's statement is running
    // on it.
    std::lock_guard lock(mutex_);
    db_.Close();
}

bool Store::Migrate(std::string& error) {
    // All pending entries and the new user_version share this transaction. Commit is reached only
    // after every step succeeded, so user_version moves only when every pending entry ran.
    Transaction tx(db_);
    if (!tx.Began()) {
        error = db_.Error();
        return false;
    }
    int current = 0;
    {
        // Finished before the migrations run: a pending statement would lock a dropped table.
        Statement version(db_.Handle(), "PRAGMA user_version");
        // A new database reports 0, so every entry runs. For example, version 2 with four entries
        // runs entries 2 and 3 and then sets user_version to 4.
        current = version.Next() ? static_cast<int>(version.Int(0)) : 0;
    }
    constexpr int latest = static_cast<int>(std::size(kMigrations));
    // A version above the number of entries is a schema this code does not know, e.g. 5 against 4
    // entries. It is refused rather than used.
    if (current > latest) {
        error = "the database was made by a newer kelvari-service (version " +
                std::to_string(current) + ")";
        return false;
    }
    for (int i = current; i < latest; ++i) {
        if (!db_.Exec(kMigrations[i])) {
            error = db_.Error();
            return false;
        }
    }
    // Written inside the same transaction as the entries. An already current database runs no
    // entry and just rewrites the same version.
    if (!db_.Exec("PRAGMA user_version = " + std::to_string(latest)) || !tx.Commit()) {
        error = db_.Error();
        return false;
    }
    return true;
}

bool Store::IsEmpty() {
    std::lock_guard lock(mutex_);
    // The four counts are summed in one query. A failing query also gives false, so an unreadable
    // database is treated as not empty.
    Statement st(db_.Handle(),
                 "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM agents) + "
                 "(SELECT COUNT(*) FROM plugins) + (SELECT COUNT(*) FROM notices)");
    return st.Next() && st.Int(0) == 0;
}

CreateUserResult Store::CreateUser(const NewUser& user, std::time_t now) {
    std::lock_guard lock(mutex_);
    // Both lookups and the insert share one transaction under the lock, so two concurrent sign-ups
    // cannot both pass the checks.
    Transaction tx(db_);
    if (!tx.Began())
        return CreateUserResult::Failed;
    // A user name may not be another account's e-mail (or the reverse): login accepts either.
    Statement name(db_.Handle(), "SELECT 1 FROM users WHERE username = ?1 OR email = ?1");
    // Comparisons follow the columns' COLLATE NOCASE, so 'Bob' is taken when 'bob' already exists
    // as a user name or as an e-mail.
    name.Bind(1, user.userName);
    if (name.Next())
        return CreateUserResult::NameTaken;
    // If both the name and the e-mail are taken, NameTaken is reported, because the name is
    // checked first.
    Statement email(db_.Handle(), "SELECT 1 FROM users WHERE email = ?1 OR username = ?1");
    email.Bind(1, user.email);
    if (email.Next())
        return CreateUserResult::EmailTaken;
    Statement insert(db_.Handle(),
                     "INSERT INTO users(username, email, password_hash, qq, balance_cents, tier, "
                     "agent, product, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, user.userName)
        .Bind(2, user.email)
        .Bind(3, user.passwordHash)
        .Bind(4, user.qq)
        .Bind(5, user.balanceCents)
        .Bind(6, user.tier)
        .Bind(7, user.agent)
        .Bind(8, user.product)
        .Bind(9, static_cast<std::int64_t>(now));
    // A constraint violation, such as a negative balanceCents against the CHECK, makes Run fail
    // and gives Failed rather than a Taken result.
    if (!insert.Run() || !tx.Commit())
        return CreateUserResult::Failed;
    return CreateUserResult::Created;
}

std::optional<User> Store::ReadUser(Statement& st) {
    // Reads only the first row. The caller has already bound the statement, and its columns must
    // follow the order of KELVARI_USER_COLUMNS. The product column is not selected, so it is never
    // filled in.
    if (!st.Next())
        return std::nullopt;
    User user;
    user.id = st.Int(0);
    user.userName = st.Text(1);
    user.email = st.Text(2);
    user.passwordHash = st.Text(3);
    user.qq = st.Text(4);
    user.balanceCents = st.Int(5);
    user.tier = static_cast<int>(st.Int(6));
    user.agent = st.Text(7);
    return user;
}

// The shared column list for the lookups read by ReadUser. Its trailing space lets a WHERE clause
// be joined on by string literal concatenation.
#define KELVARI_USER_COLUMNS \
    "SELECT id, username, email, password_hash, qq, balance_cents, tier, agent FROM users "

std::optional<User> Store::UserById(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), KELVARI_USER_COLUMNS "WHERE id = ?");
    st.Bind(1, id);
    return ReadUser(st);
}

std::optional<User> Store::UserByName(std::string_view userName) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), KELVARI_USER_COLUMNS "WHERE username = ?");
    st.Bind(1, userName);
    return ReadUser(st);
}

std::optional<User> Store::UserByEmail(std::string_view email) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), KELVARI_USER_COLUMNS "WHERE email = ?");
    st.Bind(1, email);
    return ReadUser(st);
}

std::optional<User> Store::UserByLogin(std::string_view login) {
    // Takes no lock of its own: each lookup locks mutex_, and std::mutex is not recursive, so
    // locking here would deadlock. The name lookup runs first, so a name match always wins over an
    // e-mail match.
    if (auto user = UserByName(login))
        return user;
    return UserByEmail(login);
}

bool Store::SetPasswordHash(std::int64_t userId, std::string_view hash) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "UPDATE users SET password_hash = ? WHERE id = ?");
    st.Bind(1, hash).Bind(2, userId);
    // Changes() must be 1, so an unknown user id gives false even though the statement ran.
    return st.Run() && db_.Changes() == 1;
}

std::optional<std::int64_t> Store::CreditLocked(std::int64_t userId, std::int64_t cents, int type,
                                                std::string_view onumber, std::string_view remark,
                                                std::time_t now) {
    // Expects mutex_ held and a transaction open, as Credit provides. It locks nothing itself.
    Statement update(db_.Handle(),
                     "UPDATE users SET balance_cents = balance_cents + ?1 "
                     "WHERE id = ?2 AND balance_cents + ?1 >= 0");
    update.Bind(1, cents).Bind(2, userId);
    // The guard in WHERE makes a debit that would go negative match no row. With balance 300 and
    // cents -500 the sum is -200, Changes() is 0 and nullopt results, just as for an unknown user.
    if (!update.Run() || db_.Changes() != 1)
        return std::nullopt;
    Statement record(db_.Handle(),
                     "INSERT INTO consume(user_id, onumber, money_cents, remark, type, time) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    // The record keeps the amount's magnitude, e.g. 500 for -500. The direction comes from type.
    record.Bind(1, userId)
        .Bind(2, onumber)
        .Bind(3, cents < 0 ? -cents : cents)
        .Bind(4, remark)
        .Bind(5, type)
        .Bind(6, static_cast<std::int64_t>(now));
    if (!record.Run())
        return std::nullopt;
    // Read back inside the same transaction, so the returned balance includes this change.
    Statement balance(db_.Handle(), "SELECT balance_cents FROM users WHERE id = ?");
    balance.Bind(1, userId);
    if (!balance.Next())
        return std::nullopt;
    return balance.Int(0);
}

std::optional<std::int64_t> Store::Credit(std::int64_t userId, std::int64_t cents, int type,
                                          std::string_view onumber, std::string_view remark,
                                          std::time_t now) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.Began())
        return std::nullopt;
    // The balance change and its record commit together. If either fails, Commit is not reached.
    auto balance = CreditLocked(userId, cents, type, onumber, remark, now);
    if (!balance || !tx.Commit())
        return std::nullopt;
    return balance;
}

bool Store::CreateSession(std::string_view tokenDigest, std::int64_t userId, std::time_t now,
                          std::time_t expiresAt) {
    std::lock_guard lock(mutex_);
    // Expired sessions go when new ones come, so the table does not grow without bound.
    Statement purge(db_.Handle(), "DELETE FROM sessions WHERE expires_at <= ?");
    // The purge's result is ignored, so a failed purge does not stop the new session.
    purge.Bind(1, static_cast<std::int64_t>(now)).Run();
    Statement st(db_.Handle(),
                 "INSERT INTO sessions(token_digest, user_id, created_at, expires_at) "
                 "VALUES (?, ?, ?, ?)");
    st.Bind(1, tokenDigest)
        .Bind(2, userId)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, static_cast<std::int64_t>(expiresAt));
    return st.Run();
}

std::optional<std::int64_t> Store::TouchSession(std::string_view tokenDigest, std::time_t now,
                                                std::time_t newExpiry, std::time_t createdAfter) {
    std::lock_guard lock(mutex_);
    // One UPDATE both checks and slides the session. A session with expires_at <= now, or one
    // created at or before createdAfter, matches no row and yields nullopt.
    Statement st(db_.Handle(),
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

void Store::DeleteSession(std::string_view tokenDigest) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "DELETE FROM sessions WHERE token_digest = ?");
    st.Bind(1, tokenDigest).Run();
}

void Store::DeleteSessionsOfUser(std::int64_t userId, std::string_view keepDigest) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "DELETE FROM sessions WHERE user_id = ? AND token_digest <> ?");
    st.Bind(1, userId).Bind(2, keepDigest).Run();
}

std::int64_t Store::StartRecovery(std::string_view client, std::string_view masked,
                                  std::int64_t userId, std::time_t now, std::time_t expiresAt) {
    std::lock_guard lock(mutex_);
    // The purge and the insert share one transaction. Any failure returns 0, which SQLite does not
    // pick as an automatically assigned INTEGER PRIMARY KEY.
    Transaction tx(db_);
    if (!tx.Began())
        return 0;
    Statement purge(db_.Handle(), "DELETE FROM recovery_requests WHERE expires_at <= ?");
    purge.Bind(1, static_cast<std::int64_t>(now));
    Statement insert(db_.Handle(),
                     "INSERT INTO recovery_requests(client, masked, user_id, expires_at) "
                     "VALUES (?, ?, ?, ?)");
    insert.Bind(1, client).Bind(2, masked).Bind(3, userId).Bind(
        4, static_cast<std::int64_t>(expiresAt));
    if (!purge.Run() || !insert.Run())
        return 0;
    // Read before Commit and under the lock, so it is this insert's id.
    std::int64_t id = db_.LastInsertId();
    return tx.Commit() ? id : 0;
}

std::optional<Recovery> Store::NewestRecovery(std::string_view client, std::time_t now) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "SELECT id, user_id, masked FROM recovery_requests WHERE client = ? "
                 "AND expires_at > ? ORDER BY id DESC LIMIT 1");
    st.Bind(1, client).Bind(2, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    return Recovery{st.Int(0), st.Int(1), st.Text(2)};
}

std::time_t Store::LastCodeSentAt(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "SELECT MAX(sent_at) FROM mail_codes WHERE user_id = ?");
    st.Bind(1, userId);
    // MAX over no rows is NULL, which gives 0.
    return st.Next() && !st.IsNull(0) ? static_cast<std::time_t>(st.Int(0)) : 0;
}

bool Store::StoreCode(std::string_view codeDigest, std::int64_t userId, std::int64_t recoveryId,
                      std::time_t now, std::time_t expiresAt) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (!tx.Began())
        return false;
    Statement clash(
        db_.Handle(),
        "SELECT 1 FROM mail_codes WHERE code_digest = ? AND used = 0 AND expires_at > ?");
    clash.Bind(1, codeDigest).Bind(2, static_cast<std::int64_t>(now));
    if (clash.Next())
        return false;
    // Only the newest code of an account works.
    Statement retire(db_.Handle(), "UPDATE mail_codes SET used = 1 WHERE user_id = ? AND used = 0");
    retire.Bind(1, userId);
    // Expired codes are deleted only after a day. Rows sent within the last 86400 seconds stay, so
    // LastCodeSentAt still sees them.
    Statement purge(db_.Handle(), "DELETE FROM mail_codes WHERE expires_at <= ? AND sent_at < ?");
    purge.Bind(1, static_cast<std::int64_t>(now)).Bind(2, static_cast<std::int64_t>(now - 86400));
    Statement insert(db_.Handle(),
                     "INSERT INTO mail_codes(code_digest, user_id, sent_at, expires_at, "
                     "recovery_id) VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, codeDigest)
        .Bind(2, userId)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, static_cast<std::int64_t>(expiresAt))
        .Bind(5, recoveryId);
    // The earlier codes are retired before the insert, so the new row is the account's only unused
    // code. The && chain stops at the first failing step, and Commit is then not reached.
    return retire.Run() && purge.Run() && insert.Run() && tx.Commit();
}

CodeUse Store::UseCode(std::string_view client, std::string_view codeDigest, std::time_t now,
                       const CodeLimits& limits) {
    const auto at = static_cast<std::int64_t>(now);
    std::lock_guard lock(mutex_);
    // The limit's check, the code's use and the failure's count are one transaction under the
    // store's lock, so parallel guesses are counted one after the other.
    Transaction tx(db_);
    if (!tx.Began())
        return {CodeCheck::Wrong};
    {
        // TooMany holds only while the client's row is inside its window. With a 600-second window
        // at now 1500, window_start 1000 still counts (1000 > 900), and 20 failures reach a
        // perClient of 20. An older row passes the check and is restarted when counted below.
        Statement count(db_.Handle(),
                        "SELECT 1 FROM code_failures WHERE client = ? AND window_start > ? "
                        "AND failures >= ?");
        count.Bind(1, client).Bind(2, at - limits.clientWindowSeconds).Bind(3, limits.perClient);
        if (count.Next())
            return {CodeCheck::TooMany};
    }
    // An empty digest skips the lookup and goes straight to counting a failure.
    if (!codeDigest.empty()) {
        // Only a code sent for the client's newest recovery request, to that request's account.
        Statement use(db_.Handle(),
                      "UPDATE mail_codes SET used = 1 WHERE id = (SELECT c.id FROM mail_codes c "
                      "JOIN recovery_requests r ON r.id = c.recovery_id AND r.user_id = c.user_id "
                      "WHERE r.id = (SELECT id FROM recovery_requests WHERE client = ?1 "
                      "AND expires_at > ?3 ORDER BY id DESC LIMIT 1) "
                      "AND c.code_digest = ?2 AND c.used = 0 AND c.expires_at > ?3 "
                      "ORDER BY c.id DESC LIMIT 1) RETURNING user_id");
        use.Bind(1, client).Bind(2, codeDigest).Bind(3, at);
        // Next yields the user id of the code just marked used. The second Next and the Reset
        // finish the statement before Commit.
        if (use.Next()) {
            CodeUse done{CodeCheck::Accepted, use.Int(0)};
            use.Next();
            use.Reset();
            if (tx.Commit())
                return done;
            // A failed Commit is reported as Wrong, and nothing is counted.
            return {CodeCheck::Wrong};
        }
        // A database error is reported as Wrong without counting. Only a clean miss goes on to
        // count a failure.
        if (!use.Ok())
            return {CodeCheck::Wrong};
    }
    // Adds one failure to the key's row and returns the new count, or -1 on error. Inside the
    // window the count grows and window_start stays; after it, both restart. With start 1000 and
    // window 600, now 1500 gives failures + 1, while now 1700 gives failures 1 with start 1700.
    auto countFailure = [&](std::string_view key, int windowSeconds) -> std::int64_t {
        Statement st(
            db_.Handle(),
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
    Statement purge(db_.Handle(),
                    "DELETE FROM code_failures WHERE client <> ? AND window_start <= ?");
    purge.Bind(1, kAllClients).Bind(2, at - limits.clientWindowSeconds);
    if (!purge.Run() || countFailure(client, limits.clientWindowSeconds) < 0)
        return {CodeCheck::Wrong};
    // Every wrong code, from any client, also adds to the all-clients row.
    std::int64_t total = countFailure(kAllClients, limits.budgetWindowSeconds);
    if (total < 0)
        return {CodeCheck::Wrong};
    // With failureBudget 200, the 201st wrong code within the budget window voids every unused
    // code, including those of other accounts and clients.
    if (total > limits.failureBudget) {
        // Too many wrong codes from everywhere: no outstanding code is trusted any more.
        Statement voidAll(db_.Handle(), "UPDATE mail_codes SET used = 1 WHERE used = 0");
        if (!voidAll.Run())
            return {CodeCheck::Wrong};
    }
    // Committed so the failure counts persist, while the caller still gets Wrong.
    tx.Commit();
    return {CodeCheck::Wrong};
}

bool Store::StoreResetToken(std::string_view tokenDigest, std::int64_t userId,
                            std::time_t expiresAt) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "INSERT INTO reset_tokens(token_digest, user_id, expires_at) VALUES (?, ?, ?)");
    st.Bind(1, tokenDigest).Bind(2, userId).Bind(3, static_cast<std::int64_t>(expiresAt));
    // token_digest is the PRIMARY KEY, so storing the same digest twice makes the insert fail and
    // gives false.
    return st.Run();
}

std::optional<std::int64_t> Store::ResetTokenUser(std::string_view tokenDigest, std::time_t now) {
    std::lock_guard lock(mutex_);
    // Reads without marking the token used, so a later UseResetToken can still consume it.
    Statement st(db_.Handle(),
                 "SELECT user_id FROM reset_tokens WHERE token_digest = ? AND used = 0 "
                 "AND expires_at > ?");
    st.Bind(1, tokenDigest).Bind(2, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    return st.Int(0);
}

std::optional<std::int64_t> Store::UseResetToken(std::string_view tokenDigest, std::time_t now) {
    std::lock_guard lock(mutex_);
    // The check and the marking are one UPDATE under the lock. Of two uses of the same token, only
    // the first gets the user id; the second finds used = 1 and gets nullopt.
    Statement st(db_.Handle(),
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
