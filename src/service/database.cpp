#include "service/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <span>

#include "service/migrations.h"
#include "service/user_names.h"

namespace kelvari::service {
namespace {

// SQL's user_name_skeleton(name): the look-alike key of a user name, for the migration that
// gives the names kept before it their keys.
void UserNameSkeletonFunction(sqlite3_context* context, int, sqlite3_value** args) {
    // The text is fetched before the byte count so that the count measures the UTF-8 form. A NULL
    // argument gives a null pointer, which is passed on as an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int length = sqlite3_value_bytes(args[0]);
    const std::string key = UserNameSkeleton(
        text ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view());
    // SQLITE_TRANSIENT makes SQLite copy the key before the local string is destroyed.
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Only the first SQL statement in the text is compiled. If there is no handle or preparing fails,
// stmt_ stays null and ok_ is false, so every Bind and Next that follows does nothing.
Statement::Statement(const Connection& connection, std::string_view sql) : db_(connection.db_) {
    if (!db_ || sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                   nullptr) != SQLITE_OK)
        ok_ = false;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// A failed bind sets ok_ to false, and it stays false until Reset. A whole chain of binds can
// therefore be checked once, through Next, Run or Ok.
Statement& Statement::Bind(int index, std::int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        ok_ = false;
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK)
        ok_ = false;
    return *this;
}

// SQLITE_TRANSIENT copies the bytes, so the view only has to live until this call returns.
Statement& Statement::Bind(int index, std::string_view text) {
    if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK)
        ok_ = false;
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    if (stmt_ && sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK)
        ok_ = false;
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        ok_ = false;
    return *this;
}

// For example, BindId(2, 0) and BindId(2, -5) both bind NULL, and BindId(2, 7) binds 7. Id() reads
// the value back the same way.
Statement& Statement::BindId(int index, std::int64_t id) {
    return id > 0 ? Bind(index, id) : BindNull(index);
}

// This returns false without stepping once an earlier bind or step has failed. SQLITE_DONE means
// the rows have ended, not that an error happened, so only other codes clear ok_.
bool Statement::Next() {
    if (!stmt_ || !ok_)
        return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        ok_ = false;
    return false;
}

// Only one step is taken. A statement that yields rows still counts as a success here.
bool Statement::Run() {
    Next();
    return ok_;
}

// Bindings are cleared to NULL so the statement can be reused with fresh values. ok_ comes back
// only if the statement was actually prepared.
void Statement::Reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    ok_ = stmt_ != nullptr;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::Real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
    // The column is read as a blob so its bytes come back exactly as stored. The size is read
    // after that call, and a NULL column gives an empty string.
    const auto* text = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(static_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::Error() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

bool Connection::Exec(std::string_view sql) {
    // The text is copied because sqlite3_exec needs a NUL-terminated string. It runs each
    // statement in the text in turn.
    std::string text(sql);
    return db_ && sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t Connection::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::Changes() const {
    return sqlite3_changes(db_);
}

std::string Connection::Error() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

// The extended code separates a UNIQUE failure from other constraint failures, such as a foreign
// key.
bool Connection::UniqueClash() const {
    return db_ && sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE;
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock at once. Another writer then waits under the busy timeout
    // instead of failing halfway through. If BEGIN fails, Commit returns false and the destructor
    // does nothing.
    began_ = connection_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // This also covers every early return in Migrate, which leaves the database as it was.
    if (began_ && !done_)
        connection_.Exec("ROLLBACK");
}

bool Transaction::Commit() {
    if (!began_ || done_)
        return false;
    // A failed COMMIT leaves done_ false, so the destructor still issues ROLLBACK.
    done_ = connection_.Exec("COMMIT");
    return done_;
}

Database::~Database() {
    Close();
}

Connection Database::Lock() {
    // The mutex is not recursive: a holder of a Connection that calls Lock again would deadlock.
    return Connection(db_, std::unique_lock(mutex_));
}

bool Database::Open(const std::string& path, std::string& error) {
    // Close takes the mutex and releases it first, so it cannot be called under the lock_guard
    // below.
    Close();
    std::lock_guard lock(mutex_);
    // A new database is its owner's alone (password hashes, addresses, balances); SQLite gives
    // its journal files the same permissions.
    if (path != ":memory:" && !path.empty()) {
        // The file is created with mode 0600 before SQLite opens it. An existing file keeps its
        // own permissions.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A handle can exist even when opening fails, so its message is used and it is closed.
        error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    // Waits up to 5000 ms for another writer, such as an admin command, before reporting the
    // database as busy.
    sqlite3_busy_timeout(db_, 5000);
    // DETERMINISTIC lets SQLite treat equal inputs as giving equal results. DIRECTONLY keeps the
    // function out of triggers and views.
    if (sqlite3_create_function_v2(
            db_, "user_name_skeleton", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
            nullptr, UserNameSkeletonFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    if (!Migrate(error)) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

void Database::Close() {
    std::lock_guard lock(mutex_);
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Runs with the lock held (by Open).
bool Database::Migrate(std::string& error) {
    // An empty unique_lock owns nothing, because Open already holds mutex_; locking it again here
    // would deadlock.
    Connection c(db_, std::unique_lock<std::mutex>());
    // WAL lets the admin commands read and write while the service runs; NORMAL keeps every
    // committed transaction across a crash of the process (only a power loss may lose the last).
    if (!c.Exec("PRAGMA journal_mode=WAL") || !c.Exec("PRAGMA synchronous=NORMAL") ||
        !c.Exec("PRAGMA foreign_keys=ON")) {
        error = c.Error();
        return false;
    }
    Transaction tx(c);
    if (!tx.Began()) {
        error = c.Error();
        return false;
    }
    int current = 0;
    {
        // Finished before the migrations run: a pending statement would lock a dropped table.
        Statement version(c, "PRAGMA user_version");
        // A new database reports 0. For example, with current 3 and five steps, steps[3] and
        // steps[4] run and the version becomes 5.
        current = version.Next() ? static_cast<int>(version.Int(0)) : 0;
    }
    const std::span<const std::string_view> steps = Migrations();
    const int latest = static_cast<int>(steps.size());
    if (current > latest) {
        error = "the database was made by a newer kelvari-service (version " +
                std::to_string(current) + ")";
        return false;
    }
    for (int i = current; i < latest; ++i) {
        if (!c.Exec(steps[static_cast<std::size_t>(i)])) {
            error = c.Error();
            return false;
        }
    }
    // The version is written inside the same transaction, so the steps and the new number are
    // committed together or not at all.
    if (!c.Exec("PRAGMA user_version = " + std::to_string(latest)) || !tx.Commit()) {
        error = c.Error();
        return false;
    }
    return true;
}

bool Database::IsEmpty() {
    Connection c = Lock();
    Statement st(c,
                 "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM agents) + "
                 "(SELECT COUNT(*) FROM plugins) + (SELECT COUNT(*) FROM notices)");
    // A failed query also gives false, so an unreadable database is never taken as empty.
    return st.Next() && st.Int(0) == 0;
}

}  // namespace kelvari::service
