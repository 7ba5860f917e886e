#include "service/database.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelvari::service {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db_ || sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                   nullptr) != SQLITE_OK)
        ok_ = false;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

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

bool Statement::Run() {
    Next();
    return ok_;
}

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

Database::~Database() {
    Close();
}

bool Database::Open(const std::string& path, std::string& error) {
    Close();
    // A new database is its owner's alone (password hashes, addresses, balances); SQLite gives
    // its journal files the same permissions.
    if (path != ":memory:" && !path.empty()) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    // WAL lets the admin commands read and write while the service runs; NORMAL keeps every
    // committed transaction across a crash of the process (only a power loss may lose the last).
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("PRAGMA foreign_keys=ON")) {
        error = Error();
        Close();
        return false;
    }
    return true;
}

void Database::Close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool Database::Exec(std::string_view sql) {
    std::string text(sql);
    return db_ && sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

std::string Database::Error() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

Transaction::Transaction(Database& db) : db_(db) {
    began_ = db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (began_ && !done_)
        db_.Exec("ROLLBACK");
}

bool Transaction::Commit() {
    if (!began_ || done_)
        return false;
    done_ = db_.Exec("COMMIT");
    return done_;
}

}  // namespace kelvari::service
